"""corrkit on a Dask cluster: the pairs of one request split into blocks,
each block computed as one task by the compiled engines with the worker's
threads, and the blocks gathered into the same result as the local call;
and many sessions, each a task of its own.

A block is a set of whole pairs, never a part of one pair's sums, and every
pair's correlogram depends only on its own data and parameters: the result
is the same to the last bit for every number of workers and every block
size, and a block that Dask recomputes (after a worker died) gives the same
bits again.
"""

from __future__ import annotations

import json
import logging
import math
import time
import uuid
from typing import Any, Callable, Dict, Iterable, Iterator, List, Optional, Sequence, Tuple

import numpy as np

from . import _batch, _store

__all__ = ["compute", "map_sessions"]

_log = logging.getLogger("corrkit.distributed")

# Arrays of a result whose first axis (or first two, for every pair of
# A x B) runs over the pairs; the surrogate arrays under "surrogate.".
_PAIR_ARRAYS = ("r", "sum", "count", "trial_sum", "trial_count", "corrected")


def _block_arrays(result: _batch.Result) -> Dict[str, np.ndarray]:
    """A block result's per-pair arrays (its pairs are listed, so each
    array's first axis runs over them)."""
    arrays: Dict[str, np.ndarray] = {}
    for name in _PAIR_ARRAYS:
        value = getattr(result, name, None)
        if value is not None:
            arrays[name] = np.asarray(value)
    surrogate = getattr(result, "surrogate", None)
    if surrogate is not None:
        for name in _batch.Surrogates.ARRAYS + _batch.Surrogates.PAIR_ARRAYS:
            arrays["surrogate." + name] = np.asarray(getattr(surrogate, name))
    return arrays


def _run_block(a: Any, b: Any, family: str, a_kind: str, b_kind: Optional[str], pairs: Any,
               checked: Dict[str, Any]) -> Dict[str, Any]:
    """One task: the pairs of one block, of data sets and parameters checked
    on the client. A worker runs as many tasks at once as it has threads,
    each with the interpreter lock released, so a task takes one thread
    unless the call asked for more.

    `pairs` is the block's list of pairs, or ("rows", r0, r1): whole rows
    r0 .. r1-1 of A against every member of B, computed as the rows of A
    against B, which lets the library walk the rows' events once (listed
    pairs are counted pair by pair). Every pair's value is its own, so the
    rows' are those of the whole call; within one set (b omitted) the
    diagonal's pairs, where a train meets itself, are computed as listed
    pairs of the one set."""
    if isinstance(pairs, tuple):
        _, r0, r1 = pairs
        whole = a if b is None else b
        result = _batch._call(family, a_kind, a[r0:r1], a_kind if b is None else b_kind, whole,
                              dict(checked, pairs=None), False, None)
        arrays = {name: values.reshape((-1,) + values.shape[2:])
                  for name, values in _block_arrays(result).items()}
        if b is None:
            diagonal = np.stack([np.arange(r0, r1), np.arange(r0, r1)], axis=1).astype(np.int64)
            own = _batch._call(family, a_kind, a, None, None, dict(checked, pairs=diagonal), False,
                               None)
            rows = np.arange(r1 - r0) * len(a) + np.arange(r0, r1)
            for name, values in _block_arrays(own).items():
                arrays[name][rows] = values
    else:
        result = _batch._call(family, a_kind, a, b_kind, b, dict(checked, pairs=pairs), False, None)
        arrays = _block_arrays(result)
    out: Dict[str, Any] = {"arrays": arrays, "method": result.method,
                           "window": result.window, "trials": result.trials,
                           "binning": result._binning, "span": result.span}
    surrogate = getattr(result, "surrogate", None)
    if surrogate is not None:
        out["surrogate"] = {"method": surrogate.method, "n": surrogate.n, "seed": surrogate.seed,
                            "alpha": surrogate.alpha}
    return out


# The share of a worker's memory limit that the call plans to fill: Dask
# itself starts spilling at 60 % and pauses a worker at 80 %.
_MEMORY_SHARE = 0.5


def _nbytes(data: Any) -> int:
    if data is None:
        return 0
    if isinstance(data, list):
        return int(sum(np.asarray(t).nbytes for t in data))
    return int(np.asarray(data).nbytes)


def _pair_bytes(family: str, a_kind: str, a: Any, checked: Dict[str, Any]) -> int:
    """What one pair costs a task: its part of the result (every array the
    call returns, float64 per bin), once in the library's result and once
    more as the block is sent back, and the surrogates' values while their
    quantiles are taken."""
    options = checked["options"]
    if family == "ccg":
        half = int(options["ccg"]["half"])
        bins = 2 * half + (1 if options["ccg"]["convention"] == "centered" else 0)
    else:
        bins = 2 * int(checked["window"]) + 1
    arrays = 3 if family == "scaled" else 1
    trials = checked["trials"]
    if checked["keep_trials"]:
        if trials is None:
            count = 1
        elif isinstance(trials, int):
            if a_kind == "sampled":
                length = a.shape[1]
            else:
                length = max((int(t[-1]) + 1 for t in a if len(t)), default=1)
            count = max(1, -(-length // trials))
        else:
            count = len(trials)
        arrays += 2 * count
    working = 0
    if options.get("surrogate"):
        arrays += 1 + len(_batch.Surrogates.ARRAYS)
        n = int(options.get("surrogates") or 1000)
        working = n * bins * 8
    return 2 * arrays * bins * 8 + working


def _memory_plan(per_pair: int, a: Any, b: Any,
                 workers: Dict[str, Any]) -> Tuple[Optional[int], Optional[List[str]]]:
    """The most pairs a block may hold so that every task a worker runs at
    once fits its memory limit beside the inputs, given the bytes a pair
    takes (_pair_bytes), and the workers that can run a block at all (None:
    no limit, every worker). Raises MemoryError, before anything is sent,
    when no worker can hold the inputs and one pair."""
    inputs = _nbytes(a) + _nbytes(b)
    room: Dict[str, int] = {}
    for address, worker in workers.items():
        limit = int(worker.get("memory_limit") or 0)
        if limit <= 0:
            return None, None
        # Each of the worker's threads runs a task at once.
        threads = max(1, int(worker.get("nthreads", 1)))
        room[address] = int((limit * _MEMORY_SHARE - inputs) // threads)
    if not room:
        return None, None
    eligible = [address for address, free in room.items() if free >= per_pair]
    if not eligible:
        largest = max(int(w.get("memory_limit") or 0) for w in workers.values())
        raise MemoryError(
            f"corrkit: the request cannot fit any Dask worker: its inputs take "
            f"{inputs / 2**20:.1f} MiB on a worker and one pair {per_pair / 2**20:.1f} MiB per "
            f"thread, beyond {_MEMORY_SHARE:.0%} of the largest worker's memory limit "
            f"({largest / 2**20:.1f} MiB); nothing was sent")
    pairs = min(room[address] for address in eligible) // per_pair
    return max(1, int(pairs)), (None if len(eligible) == len(room) else eligible)


def _pair_blocks(n_a: int, n_b: int, pairs: Optional[np.ndarray], block_size: Optional[int],
                 slots: int, most: Optional[int] = None) -> Tuple[List[Tuple[slice, np.ndarray]], int]:
    """The blocks: (positions in the result's list of pairs, the pairs of
    the block), and the pairs per block. Blocks are runs of consecutive
    pairs: of A x B in the order of the result (A's rows, B's columns within
    each), or of a pair list. Without a block size, as many blocks as eight
    times the worker threads, of equal size, so that the threads stay busy
    to the end and none is left with a block more than the others; never
    more pairs than `most` (what fits a worker's memory)."""
    count = n_a * n_b if pairs is None else len(pairs)
    size = block_size or max(1, math.ceil(count / (8 * max(slots, 1))))
    if most is not None:
        size = min(size, most)
    blocks = []
    for p0 in range(0, count, size):
        p1 = min(count, p0 + size)
        if pairs is None:
            flat = np.arange(p0, p1, dtype=np.int64)
            block = np.stack([flat // n_b, flat % n_b], axis=1)
        else:
            block = pairs[p0:p1]
        blocks.append((slice(p0, p1), block))
    return blocks, size


def compute(family: str, a: Any, b: Any, *, client: Any, block_size: Optional[int], out: Any,
            params: Dict[str, Any], pairs: Any, sampling_rate: Any, resume: bool = False,
            overwrite: bool = False) -> _batch.Result:
    """The distributed form of :func:`corrkit.scaled`, :func:`corrkit.classic`
    and :func:`corrkit.ccg`."""
    if block_size is not None and (isinstance(block_size, bool) or not isinstance(block_size, int)
                                   or block_size < 1):
        raise ValueError(f"block_size: must be a positive integer, got {block_size!r}")
    a, b, params, time = _batch._to_sampling_units(a, b, params, sampling_rate)
    # Checked and converted once, here: the local call's errors before any
    # data travels, and every task then reads the arrays as they come (float
    # channels and int64 trains are never copied again).
    a_kind, a = _batch._data_set(a, "a")
    b_kind, b = (None, None) if b is None else _batch._data_set(b, "b")
    checked = _batch._checked(family, a_kind, b_kind, pairs=pairs, **params)
    # The library's rules, before the call is cut into blocks.
    _batch._check(family, a_kind, a, b_kind, b, checked)
    if params.get("threads") is None:
        checked["threads"] = 1
    n_a = len(a)
    n_b = n_a if b is None else len(b)
    if checked["options"].get("upper_pairs"):
        # Blocks list their pairs: the upper triangle, a-major, in the
        # local call's order.
        options = {k: v for k, v in checked["options"].items() if k != "upper_pairs"}
        checked = dict(checked, options=options,
                       pairs=np.stack(np.triu_indices(n_a), axis=1).astype(np.int64))
    pair_array = checked["pairs"]
    workers = _workers(client)
    per_pair = _pair_bytes(family, a_kind, a, checked)
    most, eligible = _memory_plan(per_pair, a, b, workers)
    if eligible is not None:
        workers = {address: workers[address] for address in eligible}
    slots = sum(int(w.get("nthreads", 1)) for w in workers.values()) or 1
    lead: Tuple[int, ...] = (n_a, n_b) if pair_array is None else (len(pair_array),)
    group, attributes = None, {}
    if out is not None:
        # Refused here, before anything is sent: an existing store without
        # resume or overwrite, or one of another request.
        print_ = _store.fingerprint(family, a_kind, a, b_kind, b, checked)
        group, attributes = _store.prepare(out, print_, resume=resume, overwrite=overwrite)
        # A resumed job keeps the blocks it began with.
        if "blocks" in attributes:
            block_size, most = attributes["blocks"]["size"], None
    rows = _by_rows(family, pair_array, checked)
    if rows and n_b and (most is None or most >= n_b) and "blocks" not in attributes:
        # Whole rows of A per block, and by default one block per worker
        # thread: each block builds its own list of B's events, which costs
        # about as much as a few dozen rows.
        first_size = block_size or max(1, math.ceil(n_a * n_b / slots))
        block_size = -(-first_size // n_b) * n_b
        if most is not None:
            block_size = min(block_size, most // n_b * n_b)
    blocks, size = _pair_blocks(n_a, n_b, pair_array, block_size, slots, most)
    if rows and n_b and size % n_b == 0:
        blocks = [(span, ("rows", span.start // n_b, -(-span.stop // n_b))) for span, _ in blocks]
        whole = _whole_span(a, b)
        if checked["trials"] is None and "span" not in checked["options"] and whole is not None:
            # The whole recording of every train, not of a block's rows.
            checked = dict(checked, options=dict(checked["options"], span=whole))
    if group is not None and "blocks" not in attributes:
        attributes["blocks"] = {"size": size, "count": len(blocks)}
        group.attrs["corrkit"] = attributes

    # Zarr chunks of about a block's pairs (whole rows of A for every pair).
    store = _store.BlockStore(group, attributes, lead,
                              max(1, size // n_b) if pair_array is None and n_b else size, len(blocks))
    job = _Job(client, _run_block, [(family, a_kind, b_kind, block, checked) for _, block in blocks],
               {"a": a, "b": b}, workers=eligible)
    job.result_bytes = size * per_pair // 2
    first: Optional[Dict[str, Any]] = None
    for k, block in job.run(np.flatnonzero(~store.done).tolist()):
        store.describe(dict({n: v for n, v in block.items() if n != "arrays"},
                            one_set=b is None), time)
        first = first or block
        for name, values in block["arrays"].items():
            store.put(name, blocks[k][0], values)
        store.mark(k)
    return _assemble(family, first or store.description(), store, n_a, n_b, pair_array, time)


def _by_rows(family: str, pair_array: Optional[np.ndarray], checked: Dict[str, Any]) -> bool:
    """Whether the blocks are whole rows of A: spike-train correlograms of
    every pair (whose rows the library counts far faster than listed
    pairs), without surrogates (drawn per pair of the whole call)."""
    return family == "ccg" and pair_array is None and not checked["options"].get("surrogate")


def _whole_span(a: Any, b: Any) -> Any:
    """The [first, last + 1) of every stamp of a and b, the one trial of a
    ccg call without trials; None without any stamp."""
    trains = [t for t in list(a) + ([] if b is None else list(b)) if len(t)]
    if not trains:
        return None
    return (int(min(t[0] for t in trains)), int(max(t[-1] for t in trains)) + 1)


def _workers(client: Any) -> Dict[str, Any]:
    """The scheduler's workers (address -> their nthreads, memory_limit...)."""
    try:
        return dict(client.scheduler_info().get("workers", {}))
    except (OSError, TimeoutError) as error:
        raise ConnectionError(f"corrkit: cannot reach the Dask scheduler at "
                              f"{_scheduler_address(client)}: {error}") from None


def _scheduler_address(client: Any) -> str:
    try:
        return str(client.scheduler.address)
    except AttributeError:
        return "(unknown address)"


# How often one block may be lost (its worker died, its input went with
# it, its result could not be fetched) before the call gives up: a block
# that keeps failing points at a cause that another try will not mend.
_ATTEMPTS = 5
# The longest wait for finished blocks' results to come back from the
# workers, past which they count as lost and are computed again: a worker
# cut off by a broken link holds its results until the scheduler gives up
# on it, and waiting for them would wait as long.
_GATHER_SECONDS = 30.0
# ... and the rate below which a large block's results count as stuck.
_GATHER_BYTES_PER_SECOND = 10e6
# How many fetches of results run at once.
_FETCHERS = 4
# How long the call waits with no task ending before it asks the scheduler
# whether its tasks still stand (a task whose input was lost for good may
# otherwise wait without end).
_QUIET_SECONDS = 20.0
# How long the call waits with no worker at all before it gives up.
_NO_WORKER_SECONDS = 60.0
# How long a scatter of the inputs may take before it counts as failed.
_SCATTER_SECONDS = 300.0


class JobError(RuntimeError):
    """A distributed job that could not finish: its scheduler is gone, it
    has no workers, or a block was lost too often."""


class _Inputs:
    """The data sets on the cluster: each scattered as one object to one
    worker, from which the workers running its tasks fetch it themselves.

    Nothing is broadcast: a replication to every worker fails as a whole
    when one of them dies while it runs. When every copy of an input is
    lost (its only holder died before another worker fetched it), the
    tasks that needed it are cancelled by the scheduler; the input is then
    scattered again from the client, which still holds it."""

    def __init__(self, client: Any, data: Dict[str, Any]) -> None:
        self._client = client
        self._data = data
        self.futures: Dict[str, Any] = {}
        self.scatter()

    def scatter(self) -> None:
        self.release()
        for name, value in self._data.items():
            if value is None:
                self.futures[name] = None
                continue
            cause: Optional[BaseException] = None
            for _ in range(_ATTEMPTS):
                try:
                    # A list of one item scatters as one object: a list of
                    # event trains is one input, not a future per train.
                    self.futures[name] = self._client.scatter([value], hash=False,
                                                              timeout=_SCATTER_SECONDS)[0]
                    break
                except (OSError, TimeoutError, ValueError, KeyError) as error:
                    # A worker that died while it received the data; the
                    # scheduler picks another one next time.
                    _check_client(self._client)
                    cause = error
            else:
                raise JobError(f"corrkit: could not send {name} to the Dask workers "
                               f"(tried {_ATTEMPTS} times): {cause!r}")

    def lost(self) -> bool:
        return any(f is not None and f.status in ("cancelled", "lost", "error")
                   for f in self.futures.values())

    def release(self) -> None:
        for future in self.futures.values():
            if future is not None:
                future.release()
        self.futures = {}


def _check_client(client: Any) -> None:
    """Raises when the client has lost its scheduler: Dask then cancels
    every future at once, and waiting for them would wait for nothing."""
    status = getattr(client, "status", "running")
    if status not in ("running", "connecting-first"):
        raise JobError(f"corrkit: lost the Dask scheduler at {_scheduler_address(client)} "
                       f"(the client is {status}); the job was stopped")


def _retryable(error: BaseException) -> bool:
    """True for a task that failed because of the cluster (its worker died
    too often, a connection broke), not because of its data."""
    from distributed.comm.core import CommClosedError
    try:
        from distributed.scheduler import KilledWorker
    except ImportError:  # pragma: no cover - newer Dask
        from distributed import KilledWorker
    return isinstance(error, (KilledWorker, CommClosedError, ConnectionError))


class _Job:
    """Runs tasks ``fn(*inputs, *args[k])`` for the indices asked for and
    yields each one's (k, result) as it arrives, whatever happens to the
    workers on the way.

    Every future's end is looked at: a finished one is gathered (with a
    bounded wait), an error raised by the task fails the call with the
    task's own exception, and a task lost to the cluster (cancelled with
    its lost input, killed with its workers, or its result gone before it
    was fetched) is submitted again under a new key, at most `_ATTEMPTS`
    times. Every wait has a bound, so a job ends with its result or with
    an error, never waits forever; a lost scheduler ends it at once."""

    def __init__(self, client: Any, fn: Callable[..., Any], args: Sequence[Tuple[Any, ...]],
                 inputs: Optional[Dict[str, Any]] = None,
                 kwargs: Optional[Dict[str, Any]] = None,
                 workers: Optional[List[str]] = None) -> None:
        self._client = client
        self._fn = fn
        self._kwargs = kwargs or {}
        # Only these workers run the tasks (those whose memory fits one).
        self._where = {} if workers is None else {"workers": workers, "allow_other_workers": False}
        # About what one task's result weighs (0: unknown, small).
        self.result_bytes = 0
        self._args = args
        self._input_data = inputs or {}
        self._token = uuid.uuid4().hex

    def run(self, indices: Iterable[int]) -> Iterator[Tuple[int, Any]]:
        import queue

        client = self._client
        _check_client(client)
        todo = list(indices)
        if not todo:
            return
        inputs = _Inputs(client, self._input_data) if self._input_data else None
        arrived: "queue.Queue[Any]" = queue.Queue()
        live: Dict[str, Tuple[int, Any]] = {}
        attempts = {k: 0 for k in todo}
        causes: Dict[int, str] = {}

        def submit(ks: List[int]) -> None:
            if inputs is not None and inputs.lost():
                inputs.scatter()
            names = [] if inputs is None else [inputs.futures[n] for n in self._input_data]
            keys = []
            for k in ks:
                if attempts[k] >= _ATTEMPTS:
                    raise JobError(f"corrkit: task {k} of the job was lost {attempts[k]} times "
                                   f"(last: {causes.get(k, 'unknown')}); the job was stopped")
                keys.append(f"corrkit-{self._token}-{k}-{attempts[k]}")
                attempts[k] += 1
            columns = [[*names, *self._args[k]] for k in ks]
            # One map rather than a submit per task: Dask records each
            # submission's calling code, which cost milliseconds per task.
            futures = client.map(_apply, [self._fn] * len(ks), columns, [self._kwargs] * len(ks),
                                 pure=False, key=keys, **self._where)
            for k, future in zip(ks, futures):
                live[future.key] = (k, future)
                future.add_done_callback(arrived.put)

        def lose(k: int, future: Any, cause: str) -> None:
            del live[future.key]
            future.release()
            causes[k] = cause
            again.append(k)

        # Results are fetched by a few threads at once, each fetch a round
        # trip through the scheduler: one after the other, the round trips
        # would add up to more than the work of a short job.
        from concurrent.futures import ThreadPoolExecutor

        fetchers = ThreadPoolExecutor(_FETCHERS, thread_name_prefix="corrkit-gather")
        fetching: set = set()

        def fetch(wanted: List[Any]) -> None:
            try:
                arrived.put(("fetched", wanted, self._gather(wanted)))
            except BaseException as error:  # raised by the loop below
                arrived.put(("fetched", wanted, error))

        try:
            submit(todo)
            idle_since: Optional[float] = None
            quiet_since = time.monotonic()
            quiet_rounds = 0
            while live:
                again = []
                try:
                    items = [arrived.get(timeout=1.0)]
                    quiet_since = time.monotonic()
                except queue.Empty:
                    _check_client(client)
                    idle_since = self._check_workers(idle_since)
                    if time.monotonic() - quiet_since > _QUIET_SECONDS:
                        # Nothing came for a while: ask the scheduler about
                        # the tasks it may have dropped without a word, and
                        # after a few such rounds give every task that is
                        # not running a new start (a task may wait on an
                        # input whose loss it never heard of).
                        quiet_since = time.monotonic()
                        quiet_rounds += 1
                        waiting = [key for key in live if key not in fetching]
                        unseen = []
                        states = self._states(waiting)
                        _log.debug("quiet for %.0f s: %d tasks live, %d being fetched, the "
                                   "scheduler's states %s", _QUIET_SECONDS, len(live),
                                   len(fetching), states)
                        for key, state in states.items():
                            if state in ("forgotten", "lost-dependencies") or (
                                    quiet_rounds >= 3 and state not in ("processing", "memory")):
                                lose(live[key][0], live[key][1], f"the scheduler had it {state}")
                            elif state == "memory":
                                unseen.append(live[key][1])
                        if unseen:  # finished without a word: fetched now
                            fetching.update(future.key for future in unseen)
                            fetchers.submit(fetch, unseen)
                        if again:
                            quiet_rounds = 0
                            submit(again)
                    continue
                quiet_rounds = 0
                while True:
                    try:
                        items.append(arrived.get_nowait())
                    except queue.Empty:
                        break
                for item in items:
                    if not isinstance(item, tuple):
                        continue
                    _, fetched, values = item
                    if isinstance(values, BaseException):
                        raise values
                    for future, value in zip(fetched, values):
                        fetching.discard(future.key)
                        if future.key not in live or live[future.key][1] is not future:
                            continue
                        k = live[future.key][0]
                        if value is None:
                            _check_client(client)
                            lose(k, future, "its result could not be fetched")
                            continue
                        del live[future.key]
                        future.release()
                        yield k, value
                # A late callback of a future already being fetched (sent by a
                # quiet round) is no news.
                batch = [f for f in items if not isinstance(f, tuple) and f.key in live
                         and live[f.key][1] is f and f.key not in fetching]
                wanted = []
                for future in batch:
                    k = live[future.key][0]
                    status = future.status
                    if status == "error":
                        error = future.exception()
                        if not _retryable(error):
                            raise error.with_traceback(future.traceback())
                        lose(k, future, repr(error))
                    elif status == "cancelled":
                        _check_client(client)
                        lose(k, future, "cancelled by the scheduler (an input was lost)")
                    elif status == "finished":
                        wanted.append(future)
                    else:  # lost after it finished: computed again under a new key
                        lose(k, future, f"its result was lost ({status})")
                if wanted:
                    fetching.update(future.key for future in wanted)
                    fetchers.submit(fetch, wanted)
                if again:
                    submit(again)
        except BaseException:
            futures = [f for _, f in live.values()]
            if futures and getattr(client, "status", "") == "running":
                try:
                    client.cancel(futures)
                except Exception:  # the scheduler may already be gone
                    pass
            raise
        finally:
            fetchers.shutdown(wait=False, cancel_futures=True)
            # Released, not cancelled: the workers drop the inputs once no
            # task needs them, and the call does not wait for it.
            if inputs is not None:
                inputs.release()

    def _gather(self, futures: List[Any]) -> List[Any]:
        """The results of finished futures, None for those that could not be
        fetched within the bound (lost with their worker, cancelled)."""
        client = self._client
        seconds = _GATHER_SECONDS + self.result_bytes * len(futures) / _GATHER_BYTES_PER_SECOND
        try:
            # By key: a list would come back without the futures that
            # failed, the others' values shifted into their places.
            values = client.sync(client._gather, {f.key: f for f in futures}, errors="skip",
                                 callback_timeout=seconds)
            return [values.get(f.key) for f in futures]
        except (TimeoutError, OSError):
            return [None] * len(futures)
        except Exception as error:
            from distributed.client import CancelledError
            if isinstance(error, CancelledError):
                return [None] * len(futures)
            raise

    def _states(self, keys: List[str]) -> Dict[str, str]:
        """The scheduler's state of each task: its own word, 'forgotten'
        when it no longer knows the task, 'lost-dependencies' when an input
        the task needs is gone for good."""
        try:
            return self._client.run_on_scheduler(_task_states(), keys)
        except Exception as error:  # an older or newer scheduler: nothing to go by
            _log.debug("the scheduler's states of the tasks: %r", error)
            _check_client(self._client)
            return {}

    def _check_workers(self, idle_since: Optional[float]) -> Optional[float]:
        import time as _time

        try:
            count = len(getattr(self._client, "_scheduler_identity", {}).get("workers", {}))
        except AttributeError:
            count = 1
        if count:
            return None
        now = _time.monotonic()
        if idle_since is None:
            return now
        if now - idle_since > _NO_WORKER_SECONDS:
            raise JobError(f"corrkit: the Dask scheduler at {_scheduler_address(self._client)} "
                           f"has had no worker for {_NO_WORKER_SECONDS:.0f} s; the job was stopped")
        return idle_since


def _task_states() -> Callable[..., Dict[str, str]]:
    """A function for the scheduler to run (made here so that it travels by
    value: the scheduler need not have corrkit)."""
    def states(keys: List[str], dask_scheduler: Any = None) -> Dict[str, str]:
        found = {}
        for key in keys:
            task = dask_scheduler.tasks.get(key)
            if task is None:
                found[key] = "forgotten"
            elif getattr(task, "has_lost_dependencies", False):
                found[key] = "lost-dependencies"
            else:
                found[key] = str(task.state)
        return found
    return states


def _apply(fn: Callable[..., Any], args: Sequence[Any], kwargs: Dict[str, Any]) -> Any:
    """A task: `fn` on its inputs (fetched by Dask where they are futures)
    and its own arguments."""
    return fn(*args, **kwargs)


def _assemble(family: str, first: Dict[str, Any], store: _store.BlockStore, n_a: int, n_b: int,
              pair_array: Optional[np.ndarray], time: Any) -> _batch.Result:
    """The gathered blocks as the local call's result."""
    if pair_array is None:
        ii, jj = np.meshgrid(np.arange(n_a), np.arange(n_b), indexing="ij")
        pairs = np.stack([ii.ravel(), jj.ravel()], axis=1).astype(np.int64)
    else:
        pairs = pair_array
    result = _batch.Result.__new__(_batch.Result)
    result._assign(family, first["method"], first["window"], first["trials"], pairs,
                   pair_array is None, store.arrays, first.get("surrogate"), time,
                   binning=first.get("binning"), span=first.get("span"))
    store.finish(_store.attributes_of(result))
    return result


def _description(result: _batch.Result) -> Dict[str, Any]:
    """What a block (or a whole result) says of the result besides its
    arrays."""
    description: Dict[str, Any] = {"method": result.method, "window": result.window,
                                   "trials": result.trials}
    for name in ("binning", "span"):
        value = getattr(result, "_" + name if name == "binning" else name, None)
        if value is not None:
            description[name] = value
    surrogate = getattr(result, "surrogate", None)
    if surrogate is not None:
        description["surrogate"] = {"method": surrogate.method, "n": surrogate.n,
                                    "seed": surrogate.seed, "alpha": surrogate.alpha}
    if getattr(result, "one_set", None) is not None:
        description["one_set"] = bool(result.one_set)
    return description


def write_zarr(result: _batch.Result, out: Any, fingerprint: Optional[Dict[str, Any]] = None,
               *, resume: bool = False, overwrite: bool = False) -> None:
    """Writes a result's arrays and description to a Zarr store at `out`
    (one block: the whole result), with the request's fingerprint when
    known. An existing store is replaced only with `overwrite`."""
    group, attributes = _store.prepare(out, fingerprint, resume=resume, overwrite=overwrite)
    _write_whole(result, group, attributes)


def _write_whole(result: _batch.Result, group: Any, attributes: Dict[str, Any]) -> None:
    lead = result.r.shape[:2] if result.all_pairs else result.r.shape[:1]
    n_pairs = int(np.prod(lead))
    attributes["blocks"] = {"size": n_pairs, "count": 1}
    group.attrs["corrkit"] = attributes
    store = _store.BlockStore(group, attributes, tuple(int(n) for n in lead),
                              int(lead[0]) if lead[0] else 1, 1)
    store.describe(_description(result), _time_base(result))
    for name, values in _block_arrays(result).items():
        flat = values.reshape((n_pairs,) + values.shape[len(lead):])
        store.put(name, slice(0, n_pairs), flat)
    store.mark(0)
    store.finish(_store.attributes_of(result))


def _time_base(result: _batch.Result) -> Any:
    """The result's sampling rate and time origin, as the conversion made
    them."""
    if getattr(result, "sampling_rate", None) is None:
        return None
    from . import _neo

    rate = float(np.asarray(result.sampling_rate.rescale("Hz")))
    origin = 0.0
    if getattr(result, "time_origin", None) is not None:
        origin = float(np.asarray(result.time_origin.rescale("s")))
    return _neo.TimeBase(rate, origin)


def local(family: str, a: Any, b: Any, *, out: Any, resume: bool, overwrite: bool, pairs: Any,
          progress: Any, sampling_rate: Any, **params: Any) -> _batch.Result:
    """The local call with a Zarr store: the store checked (or, resumed
    and complete, read back) before anything is computed, then the whole
    result written to it."""
    a, b, params, time = _batch._to_sampling_units(a, b, params, sampling_rate)
    a_kind, a_data = _batch._data_set(a, "a")
    b_kind, b_data = (None, None) if b is None else _batch._data_set(b, "b")
    checked = _batch._checked(family, a_kind, b_kind, pairs=pairs, **params)
    print_ = _store.fingerprint(family, a_kind, a_data, b_kind, b_data, checked)
    group, attributes = _store.prepare(out, print_, resume=resume, overwrite=overwrite)
    if attributes.get("complete"):
        return _store.read(out)
    result = _batch._call(family, a_kind, a_data, b_kind, b_data, checked, progress, time)
    _write_whole(result, group, attributes)
    return result


def map_sessions(sessions: Iterable[Any], fn: Callable[..., Any], *, client: Any, out: Any = None,
                 resume: bool = False, overwrite: bool = False,
                 **kwargs: Any) -> Iterator[Tuple[int, Any]]:
    """Run ``fn(session, **kwargs)`` for every session as a task of its own.

    Yields ``(index, result)`` as the tasks finish (not in session order),
    so that a long list of recordings streams back without the client
    holding every result at once. ``fn`` typically loads one recording and
    calls :func:`corrkit.scaled` or :func:`corrkit.classic` on it, which on
    a worker uses the worker's threads.

    Parameters
    ----------
    sessions : iterable
        One item per recording (a path, or the data itself).
    fn : callable
        Called on a worker as ``fn(session, **kwargs)``.
    client : distributed.Client
        The cluster to run on.
    out : str or path, optional
        A Zarr store that keeps every session's result as it arrives
        (`fn` must then return a :class:`corrkit.Result` or a NumPy array),
        with a fingerprint of the sessions, `fn`'s name and `kwargs`.
    resume : bool, optional
        With `out`: continue the store a run of the same sessions began
        (its client died, say): the sessions already in it are read back
        and yielded first, and only the others are computed.
    overwrite : bool, optional
        With `out`: replace an existing store (never replaced otherwise).
    **kwargs
        Passed on to every call of `fn`.

    Returns
    -------
    iterator of (int, object)
        The session's position in `sessions` and what `fn` returned, as the
        tasks finish. An exception raised by `fn` is raised here, and the
        tasks not yet finished are cancelled.

    Examples
    --------
    Every session's all-pairs correlograms, saved as they arrive::

        def job(path):
            lfp = numpy.load(path)
            return corrkit.scaled(lfp, segment=25, window=100, trials=2000).r

        for k, r in corrkit.map_sessions(paths, job, client=client):
            numpy.save(f"session{k}_r.npy", r)
    """
    sessions = list(sessions)
    job = _Job(client, fn, [(session,) for session in sessions], kwargs=kwargs)
    if out is None:
        yield from job.run(range(len(sessions)))
        return
    print_ = {"function": f"{getattr(fn, '__module__', '')}.{getattr(fn, '__qualname__', repr(fn))}",
              "sessions": [_store.describe(session) for session in sessions],
              "kwargs": _store.describe(kwargs)}
    group, attributes = _store.prepare(out, json.loads(json.dumps(print_, default=str)),
                                       resume=resume, overwrite=overwrite)
    if "_sessions" not in group:
        group.create_dataset("_sessions", shape=(len(sessions),), dtype="u1", fill_value=0,
                             chunks=(min(max(len(sessions), 1), 4096),))
    done = group["_sessions"][:].astype(bool)
    for k in np.flatnonzero(done).tolist():
        yield k, _store.read_session(out, k)
    for k, value in job.run(np.flatnonzero(~done).tolist()):
        _store.write_session(out, group, k, value)
        yield k, value
    attributes["complete"] = True
    group.attrs["corrkit"] = attributes
