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

from . import _batch

__all__ = ["compute", "map_sessions"]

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


def _run_block(family: str, a_kind: str, a: Any, b_kind: Optional[str], b: Any, pairs: np.ndarray,
               checked: Dict[str, Any]) -> Dict[str, Any]:
    """One task: the pairs of one block, of data sets and parameters checked
    on the client. A worker runs as many tasks at once as it has threads,
    each with the interpreter lock released, so a task takes one thread
    unless the call asked for more."""
    result = _batch._call(family, a_kind, a, b_kind, b, dict(checked, pairs=pairs), False, None)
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

    def put(self, name: str, pairs: slice, block: np.ndarray) -> None:
        """Writes the rows of the pairs [start, stop) (positions in the
        result's list of pairs, which for every pair of A x B runs over A's
        rows, B's columns within each)."""
        if name not in self.arrays:
            shape = self._lead + block.shape[1:]
            if self.group is None:
                self.arrays[name] = np.full(shape, np.nan)
            else:
                chunks = (min(self._chunk_rows, self._lead[0]),) + shape[1:]
                self.arrays[name] = self.group.create_dataset(
                    name, shape=shape, chunks=chunks, dtype=block.dtype, fill_value=np.nan)
        target = self.arrays[name]
        if len(self._lead) == 1:
            target[pairs] = block
            return
        # Every pair of A x B: the block's pairs as pieces of rows of A.
        columns = self._lead[1]
        p = pairs.start
        while p < pairs.stop:
            row, column = divmod(p, columns)
            end = min(pairs.stop, (row + 1) * columns)
            if column == 0 and end - p == columns:
                rows = (pairs.stop - p) // columns  # whole rows at once
                end = p + rows * columns
                target[row:row + rows] = block[p - pairs.start:end - pairs.start].reshape(
                    (rows, columns) + block.shape[1:])
            else:
                target[row, column:column + end - p] = block[p - pairs.start:end - pairs.start]
            p = end


def _pair_blocks(n_a: int, n_b: int, pairs: Optional[np.ndarray], block_size: Optional[int],
                 slots: int) -> Tuple[List[Tuple[slice, np.ndarray]], int]:
    """The blocks: (positions in the result's list of pairs, the pairs of
    the block), and the pairs per block. Blocks are runs of consecutive
    pairs: of A x B in the order of the result (A's rows, B's columns within
    each), or of a pair list. Without a block size, as many blocks as eight
    times the worker threads, of equal size, so that the threads stay busy
    to the end and none is left with a block more than the others."""
    count = n_a * n_b if pairs is None else len(pairs)
    size = block_size or max(1, math.ceil(count / (8 * max(slots, 1))))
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
            params: Dict[str, Any], pairs: Any, sampling_rate: Any) -> _batch.Result:
    """The distributed form of :func:`corrkit.scaled` / :func:`corrkit.classic`."""
    from distributed import as_completed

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
    if params.get("threads") is None:
        checked["threads"] = 1
    n_a = len(a)
    n_b = n_a if b is None else len(b)
    pair_array = checked["pairs"]
    workers = client.scheduler_info().get("workers", {})
    slots = sum(int(w.get("nthreads", 1)) for w in workers.values()) or 1
    blocks, size = _pair_blocks(n_a, n_b, pair_array, block_size, slots)
    lead: Tuple[int, ...] = (n_a, n_b) if pair_array is None else (len(pair_array),)

    # The inputs travel once, to every worker; each task names them.
    a_future = client.scatter(a, broadcast=True, hash=False)
    b_future = None if b is None else client.scatter(b, broadcast=True, hash=False)
    token = uuid.uuid4().hex
    # One map rather than a submit per block: Dask records each submission's
    # calling code, which cost milliseconds per task.
    count = len(blocks)
    futures = client.map(_run_block, [family] * count, [a_kind] * count, [a_future] * count,
                         [b_kind] * count, [b_future] * count, [block for _, block in blocks],
                         [checked] * count, pure=False,
                         key=[f"corrkit-block-{token}-{k}" for k in range(count)])
    pairs_of = {f.key: blocks[k][0] for k, f in enumerate(futures)}
    # Zarr chunks of about a block's pairs (whole rows of A for every pair).
    store = _Store(out, lead, max(1, size // n_b) if pair_array is None and n_b else size)
    first: Optional[Dict[str, Any]] = None
    try:
        for future, block in as_completed(futures, with_results=True):
            first = first or block
            for name, values in block["arrays"].items():
                store.put(name, pairs_of[future.key], values)
            future.release()
    except BaseException:
        client.cancel(futures)
        raise
    finally:
        # Released, not cancelled: the workers drop the inputs once no task
        # needs them, and the call does not wait for it (a cancel waited
        # about a second for the scheduler).
        for data in (a_future, b_future):
            # Event trains scatter as a list of futures, one per train.
            for future in (data if isinstance(data, list) else [data] if data is not None else []):
                future.release()

    return _assemble(family, first, store, n_a, n_b, pair_array, time)


def _assemble(family: str, first: Dict[str, Any], store: _Store, n_a: int, n_b: int,
              pair_array: Optional[np.ndarray], time: Any) -> _batch.Result:
    """The gathered blocks as the local call's result."""
    if pair_array is None:
        ii, jj = np.meshgrid(np.arange(n_a), np.arange(n_b), indexing="ij")
        pairs = np.stack([ii.ravel(), jj.ravel()], axis=1).astype(np.int64)
    else:
        pairs = pair_array
    result = _batch.Result.__new__(_batch.Result)
    result._assign(family, first["method"], first["window"], first["trials"], pairs,
                   pair_array is None, store.arrays, first.get("surrogate"), time)
    if store.group is not None:
        store.group.attrs.update(_zarr_attributes(result))
    return result


def _zarr_attributes(result: _batch.Result) -> Dict[str, Any]:
    """The description a Zarr store of a result keeps beside its arrays."""
    attributes = {"family": result.family, "method": result.method, "window": result.window,
                  "all_pairs": result.all_pairs, "trials": result.trials.tolist()}
    if not result.all_pairs:
        attributes["pairs"] = result.pairs.tolist()
    return attributes


def write_zarr(result: _batch.Result, out: Any) -> None:
    """Writes a result's arrays and description to a Zarr group at `out`."""
    lead = result.r.shape[:2] if result.all_pairs else result.r.shape[:1]
    store = _Store(out, tuple(int(n) for n in lead), int(lead[0]) if lead[0] else 1)
    n_pairs = int(np.prod(lead))
    for name, values in _block_arrays(result).items():
        flat = values.reshape((n_pairs,) + values.shape[len(lead):])
        store.put(name, slice(0, n_pairs), flat)
    store.group.attrs.update(_zarr_attributes(result))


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
