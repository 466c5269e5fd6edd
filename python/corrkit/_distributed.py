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

import math
import uuid
from typing import Any, Callable, Dict, Iterable, Iterator, List, Optional, Sequence, Tuple

import numpy as np

from . import _batch, _neo

__all__ = ["compute", "map_sessions"]

# Arrays of a result whose first axis (or first two, for every pair of
# A x B) runs over the pairs; the surrogate arrays under "surrogate.".
_PAIR_ARRAYS = ("r", "sum", "count", "trial_sum", "trial_count", "corrected")
_SURROGATE_ARRAYS = ("mean", "lower", "upper", "global_lower", "global_upper", "p")


def _set_size(data: Any, name: str) -> int:
    """The number of channels or trains of a set as _batch takes it."""
    if isinstance(data, (list, tuple)):
        return len(data)
    array = np.asarray(data)
    if array.ndim == 1:
        return 1
    if array.ndim == 2:
        return int(array.shape[0])
    raise ValueError(f"{name}: sampled channels must be a 1-D or 2-D array, got {array.ndim} dimensions")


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
        for name in _SURROGATE_ARRAYS:
            arrays["surrogate." + name] = np.asarray(getattr(surrogate, name))
    return arrays


def _run_block(family: str, a: Any, b: Any, pairs: np.ndarray, params: Dict[str, Any]) -> Dict[str, Any]:
    """One task: the pairs of one block. A worker runs as many tasks at once
    as it has threads, each with the interpreter lock released, so a task
    takes one thread unless the call asked for more."""
    options = dict(params)
    if options.get("threads") is None:
        options["threads"] = 1
    result = _batch._compute(family, a, b, pairs=pairs, progress=False, sampling_rate=None, **options)
    out: Dict[str, Any] = {"arrays": _block_arrays(result), "method": result.method,
                           "window": result.window, "trials": result.trials}
    surrogate = getattr(result, "surrogate", None)
    if surrogate is not None:
        out["surrogate"] = {"method": surrogate.method, "n": surrogate.n, "seed": surrogate.seed,
                            "alpha": surrogate.alpha}
    return out


class _Store:
    """Where the gathered blocks go: arrays in memory, or a Zarr group."""

    def __init__(self, out: Any, lead: Tuple[int, ...], chunk_rows: int) -> None:
        self._out = out
        self._lead = lead
        self._chunk_rows = chunk_rows
        self.group = None
        self.arrays: Dict[str, Any] = {}
        if out is not None:
            import zarr
            self.group = zarr.open_group(str(out), mode="w")

    def put(self, name: str, rows: slice, block: np.ndarray) -> None:
        if name not in self.arrays:
            shape = self._lead + block.shape[1:]
            if self.group is None:
                self.arrays[name] = np.full(shape, np.nan)
            else:
                chunks = (min(self._chunk_rows, self._lead[0]),) + shape[1:]
                self.arrays[name] = self.group.create_dataset(
                    name, shape=shape, chunks=chunks, dtype=block.dtype, fill_value=np.nan)
        if len(self._lead) == 2:
            block = block.reshape((rows.stop - rows.start, self._lead[1]) + block.shape[1:])
        self.arrays[name][rows] = block


def _pair_blocks(n_a: int, n_b: int, pairs: Optional[np.ndarray], block_size: Optional[int],
                 slots: int) -> Tuple[List[Tuple[slice, np.ndarray]], int]:
    """The blocks: (rows of the result, pairs of the block), and the rows per
    block. Every pair of A x B goes in blocks of whole rows of A; a pair list
    in blocks of consecutive pairs. Without a block size, about eight blocks
    per worker thread, so that the threads stay busy to the end."""
    workers = slots
    if pairs is None:
        rows = block_size or max(1, math.ceil(n_a / (8 * max(workers, 1))))
        blocks = []
        for i0 in range(0, n_a, rows):
            i1 = min(n_a, i0 + rows)
            ii, jj = np.meshgrid(np.arange(i0, i1), np.arange(n_b), indexing="ij")
            blocks.append((slice(i0, i1), np.stack([ii.ravel(), jj.ravel()], axis=1).astype(np.int64)))
        return blocks, rows
    rows = block_size or max(1, math.ceil(len(pairs) / (8 * max(workers, 1))))
    return [(slice(p0, min(len(pairs), p0 + rows)), pairs[p0:p0 + rows]) for p0 in range(0, len(pairs), rows)], rows


def compute(family: str, a: Any, b: Any, *, client: Any, block_size: Optional[int], out: Any,
            params: Dict[str, Any], pairs: Any, sampling_rate: Any) -> _batch.Result:
    """The distributed form of :func:`corrkit.scaled` / :func:`corrkit.classic`."""
    from distributed import as_completed

    if block_size is not None and (isinstance(block_size, bool) or not isinstance(block_size, int)
                                   or block_size < 1):
        raise ValueError(f"block_size: must be a positive integer, got {block_size!r}")
    time = None
    trials = params["trials"]
    if _neo.involved(a, b, trials, sampling_rate):
        converted = _neo.convert(a, b, trials, sampling_rate)
        a, b, time = converted.a, converted.b, converted.time
        params = dict(params, trials=converted.trials,
                      segment=time.to_units(params["segment"], "segment") if family == "scaled" else 0,
                      window=time.to_units(params["window"], "window"))
    n_a = _set_size(a, "a")
    n_b = n_a if b is None else _set_size(b, "b")
    pair_array = _batch._pairs(pairs)
    workers = client.scheduler_info().get("workers", {})
    slots = sum(int(w.get("nthreads", 1)) for w in workers.values()) or 1
    blocks, rows = _pair_blocks(n_a, n_b, pair_array, block_size, slots)
    lead: Tuple[int, ...] = (n_a, n_b) if pair_array is None else (len(pair_array),)

    # The inputs travel once, to every worker; each task names them.
    a_future = client.scatter(a, broadcast=True, hash=False)
    b_future = None if b is None else client.scatter(b, broadcast=True, hash=False)
    token = uuid.uuid4().hex
    futures = [client.submit(_run_block, family, a_future, b_future, block, params,
                             key=f"corrkit-block-{token}-{k}", pure=False)
               for k, (_, block) in enumerate(blocks)]
    rows_of = {f.key: blocks[k][0] for k, f in enumerate(futures)}
    store = _Store(out, lead, rows)
    first: Optional[Dict[str, Any]] = None
    try:
        for future, block in as_completed(futures, with_results=True):
            first = first or block
            for name, values in block["arrays"].items():
                store.put(name, rows_of[future.key], values)
            future.release()
    except BaseException:
        client.cancel(futures)
        raise
    finally:
        client.cancel([a_future] + ([b_future] if b_future is not None else []))

    if first is None:  # no pairs at all: the local call gives the empty result
        return _batch._compute(family, a, b, pairs=pair_array, progress=False, sampling_rate=None,
                               **params)
    return _assemble(family, first, store, n_a, n_b, pair_array, time, params.get("keep_trials", False))


def _assemble(family: str, first: Dict[str, Any], store: _Store, n_a: int, n_b: int,
              pair_array: Optional[np.ndarray], time: Any, keep_trials: bool) -> _batch.Result:
    result = _batch.Result.__new__(_batch.Result)
    result.family = family
    result.method = first["method"]
    result.window = int(first["window"])
    result.lags = np.arange(-result.window, result.window + 1, dtype=np.int64)
    result.trials = first["trials"]
    result.all_pairs = pair_array is None
    if pair_array is None:
        ii, jj = np.meshgrid(np.arange(n_a), np.arange(n_b), indexing="ij")
        result.pairs = np.stack([ii.ravel(), jj.ravel()], axis=1).astype(np.int64)
    else:
        result.pairs = pair_array
    arrays = store.arrays
    result.r = arrays["r"]
    result.sum = arrays.get("sum")
    result.count = arrays.get("count")
    result.trial_sum = arrays.get("trial_sum") if keep_trials else None
    result.trial_count = arrays.get("trial_count") if keep_trials else None
    if "surrogate" in first:
        result.surrogate = _batch.Surrogates.from_arrays(
            {name: arrays["surrogate." + name] for name in _SURROGATE_ARRAYS}, **first["surrogate"])
        result.corrected = arrays.get("corrected")
    result.sampling_rate = result.lag_times = result.time_origin = None
    if time is not None:
        result.sampling_rate = time.rate_quantity()
        result.lag_times = time.lag_times(result.lags)
        result.time_origin = time.origin_quantity()
    if store.group is not None:
        attributes = {"family": family, "method": result.method, "window": result.window,
                      "all_pairs": result.all_pairs, "trials": result.trials.tolist()}
        if pair_array is not None:
            attributes["pairs"] = pair_array.tolist()
        store.group.attrs.update(attributes)
    return result


def write_zarr(result: _batch.Result, out: Any) -> None:
    """Writes a result's arrays and description to a Zarr group at `out`."""
    lead = result.r.shape[:2] if result.all_pairs else result.r.shape[:1]
    store = _Store(out, tuple(int(n) for n in lead), int(lead[0]) if lead[0] else 1)
    n_rows = int(lead[0])
    for name, values in _block_arrays(result).items():
        flat = values.reshape((n_rows * (int(lead[1]) if len(lead) == 2 else 1),) + values.shape[len(lead):])
        store.put(name, slice(0, n_rows), flat)
    store.group.attrs.update({"family": result.family, "method": result.method,
                              "window": result.window, "all_pairs": result.all_pairs,
                              "trials": result.trials.tolist()})
    if not result.all_pairs:
        store.group.attrs["pairs"] = result.pairs.tolist()


def map_sessions(sessions: Iterable[Any], fn: Callable[..., Any], *, client: Any,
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
    from distributed import as_completed

    futures = [client.submit(fn, session, pure=False, **kwargs) for session in sessions]
    index = {f.key: k for k, f in enumerate(futures)}
    try:
        for future, value in as_completed(futures, with_results=True):
            yield index[future.key], value
            future.release()
    except BaseException:
        client.cancel(futures)
        raise
