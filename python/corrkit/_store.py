"""Zarr stores of results: the arrays, block by block as a cluster's tasks
finish, beside everything needed to read the result back alone, and the
request's fingerprint, so that a job whose client died resumes with only
the blocks that are missing and a store is never taken for another
request's.

A store is a Zarr group: one array per result array (``r``, ``sum``,
``count``, ``trial_sum``, ``trial_count``, ``corrected``,
``surrogate.<name>``), ``_blocks`` (one byte per block, 1 once all of its
rows are written), and under the attribute ``corrkit``: the format, the
fingerprint, the block layout, the result's description (method, window,
trials, binning, span, surrogates, sampling rate) once a block has given
it, and ``complete`` once every block is in. A block's rows are written
before its byte, and every chunk is replaced whole (Zarr writes a chunk to
a temporary file and renames it), so a client killed at any moment leaves
each block either recorded or computed again on resume, with the same bits.
"""

from __future__ import annotations

import hashlib
import json
import os
import shutil
from pathlib import Path
from typing import Any, Dict, List, Optional, Sequence, Tuple

import numpy as np

FORMAT = 1
_BLOCKS = "_blocks"
# Arrays of up to this many values are kept in the fingerprint as they are
# (trials, pairs lists of a few entries), so a refusal can show them.
_SMALL = 16


# ---------------------------------------------------------------- fingerprints

def _digest(arrays: Sequence[np.ndarray]) -> str:
    h = hashlib.blake2b(digest_size=16)
    for array in arrays:
        array = np.ascontiguousarray(array)
        h.update(f"{array.dtype.str}{array.shape}".encode())
        h.update(memoryview(array).cast("B"))
    return h.hexdigest()


def describe(value: Any) -> Any:
    """A JSON form of a request's part: numbers and strings as they are,
    arrays by shape, dtype and checksum (small ones also by value), event
    trains by count and checksum."""
    if isinstance(value, np.ndarray):
        out = {"shape": list(value.shape), "dtype": value.dtype.str, "checksum": _digest([value])}
        if value.size <= _SMALL:
            out["values"] = value.tolist()
        return out
    if isinstance(value, (list, tuple)) and value and all(isinstance(v, np.ndarray) for v in value):
        return {"trains": len(value), "events": int(sum(v.size for v in value)),
                "checksum": _digest([np.asarray(v, dtype=np.int64) for v in value])}
    if isinstance(value, dict):
        return {str(k): describe(v) for k, v in sorted(value.items())}
    if isinstance(value, (list, tuple)):
        return [describe(v) for v in value]
    if isinstance(value, (np.integer,)):
        return int(value)
    if isinstance(value, (np.floating,)):
        return float(value)
    if isinstance(value, (np.bool_,)):
        return bool(value)
    if isinstance(value, os.PathLike):
        return os.fspath(value)
    if value is None or isinstance(value, (str, int, float, bool)):
        return value
    return repr(value)


def fingerprint(family: str, a_kind: str, a: Any, b_kind: Optional[str], b: Any,
                checked: Dict[str, Any]) -> Dict[str, Any]:
    """What makes a request's result: the data sets (shapes and checksums),
    the family and kinds (hence the method), every parameter, the pairs and
    the surrogates' seed. The thread count is not part of it: the result is
    the same for every thread count."""
    parameters = {k: v for k, v in checked.items() if k not in ("threads", "pairs")}
    return json.loads(json.dumps({
        "family": family, "a_kind": a_kind, "b_kind": b_kind, "a": describe(a),
        "b": None if b is None else describe(b), "parameters": describe(parameters),
        "pairs": None if checked.get("pairs") is None else describe(checked["pairs"])}))


def differences(stored: Any, current: Any, path: str = "") -> List[str]:
    """What differs between two fingerprints, one phrase each."""
    if isinstance(stored, dict) and isinstance(current, dict):
        if "checksum" in stored and "checksum" in current and stored != current:
            shapes = [stored.get(k) for k in ("shape", "trains", "events")]
            now = [current.get(k) for k in ("shape", "trains", "events")]
            if shapes != now or stored.get("dtype") != current.get("dtype"):
                return [f"{path}: {_short(stored)} in the store, {_short(current)} in this call"]
            return [f"{path}: the same shape but other values (checksums differ)"]
        found: List[str] = []
        for key in sorted(set(stored) | set(current)):
            where = f"{path}.{key}" if path else key
            if key not in stored or key not in current:
                found.append(f"{where}: only in {'this call' if key in current else 'the store'}")
            else:
                found.extend(differences(stored[key], current[key], where))
        return found
    if stored != current:
        return [f"{path}: {_short(stored)} in the store, {_short(current)} in this call"]
    return []


def _short(value: Any) -> str:
    if value is None:
        return "none"
    if isinstance(value, dict):
        if "values" in value:
            return json.dumps(value["values"])
        parts = [f"{k} {json.dumps(value[k])}" for k in ("shape", "dtype", "trains", "events")
                 if k in value]
        return ", ".join(parts) or json.dumps(value)
    text = json.dumps(value)
    return text if len(text) <= 80 else text[:77] + "..."


# ---------------------------------------------------------------- descriptions

def _encode(value: Any) -> Any:
    """JSON for a description: arrays tagged with their dtype."""
    if isinstance(value, np.ndarray):
        return {"__array__": value.tolist(), "dtype": value.dtype.str}
    if isinstance(value, dict):
        return {str(k): _encode(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [_encode(v) for v in value]
    if isinstance(value, np.generic):
        return value.item()
    return value


def _decode(value: Any) -> Any:
    if isinstance(value, dict):
        if "__array__" in value:
            return np.asarray(value["__array__"], dtype=np.dtype(value["dtype"]))
        return {k: _decode(v) for k, v in value.items()}
    if isinstance(value, list):
        return [_decode(v) for v in value]
    return value


def _time_of(time: Any) -> Optional[Dict[str, float]]:
    if time is None:
        return None
    return {"rate_hz": float(time.rate_hz), "origin_s": float(time.origin_s)}


# ---------------------------------------------------------------- opening

def _is_store(path: Path) -> bool:
    # A group of either Zarr format: version 2 (.zgroup) or 3 (zarr.json).
    return (path / ".zgroup").exists() or (path / "zarr.json").exists()


def prepare(out: Any, print_: Dict[str, Any], *, resume: bool, overwrite: bool):
    """Opens the store at `out` for a request: a new one, or (resume) the
    one this request began. Returns the Zarr group and its ``corrkit``
    attributes ({} for a new store).

    An existing store is replaced only with `overwrite`, continued only
    with `resume`, and refused, with what differs, when another request
    wrote it."""
    import zarr

    path = Path(os.fspath(out))
    if resume and overwrite:
        raise ValueError("out: resume=True continues a store and overwrite=True replaces it; "
                         "give one of them")
    if path.exists():
        if not _is_store(path):
            raise FileExistsError(f"out: {path} exists and is not a Zarr store; it is not touched")
        if overwrite:
            shutil.rmtree(path)
        elif not resume:
            raise FileExistsError(f"out: {path} already holds a store; pass resume=True to "
                                  f"continue it or overwrite=True to replace it")
        else:
            group = zarr.open_group(str(path), mode="r+")
            attributes = dict(group.attrs.get("corrkit", {}))
            if attributes.get("format") != FORMAT:
                raise ValueError(f"out: {path} is not a corrkit store of format {FORMAT} "
                                 f"(found {attributes.get('format')!r}); it is not resumed")
            found = differences(attributes.get("fingerprint"), print_)
            if found:
                raise ValueError(f"out: {path} holds the result of a different request, not "
                                 f"resumed: " + "; ".join(found))
            return group, attributes
    group = zarr.open_group(str(path), mode="w")
    attributes = {"format": FORMAT, "fingerprint": print_, "complete": False}
    group.attrs["corrkit"] = attributes
    return group, attributes


class BlockStore:
    """The gathered blocks: arrays in memory, or a Zarr group whose blocks
    are recorded one by one."""

    def __init__(self, group: Any, attributes: Dict[str, Any], lead: Tuple[int, ...],
                 chunk_rows: int, blocks: int) -> None:
        self.group = group
        self.attributes = attributes
        self._lead = lead
        self._chunk_rows = max(1, chunk_rows)
        self.arrays: Dict[str, Any] = {}
        self.done = np.zeros(blocks, dtype=bool)
        if group is not None:
            for name in group.array_keys():
                if name != _BLOCKS:
                    self.arrays[name] = group[name]
            if _BLOCKS in group:
                self.done = group[_BLOCKS][:].astype(bool)
            else:
                group.create_dataset(_BLOCKS, shape=(blocks,), chunks=(min(max(blocks, 1), 4096),),
                                     dtype="u1", fill_value=0)

    def describe(self, description: Dict[str, Any], time: Any) -> None:
        """Keeps what the first block said of the result (method, window,
        trials, binning...), before that block counts as recorded."""
        if self.group is None or "description" in self.attributes:
            return
        self.attributes["description"] = _encode(dict(description, time=_time_of(time)))
        self.group.attrs["corrkit"] = self.attributes

    def description(self) -> Optional[Dict[str, Any]]:
        found = self.attributes.get("description")
        return None if found is None else _decode(found)

    def put(self, name: str, pairs: slice, block: np.ndarray) -> None:
        """Writes the rows of the pairs [start, stop) (positions in the
        result's list of pairs, which for every pair of A x B runs over A's
        rows, B's columns within each)."""
        if name not in self.arrays:
            shape = self._lead + block.shape[1:]
            if self.group is None:
                self.arrays[name] = np.full(shape, np.nan, dtype=block.dtype)
            else:
                chunks = (min(self._chunk_rows, self._lead[0]) or 1,) + shape[1:]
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

    def mark(self, k: int) -> None:
        """Block k's rows are all written."""
        self.done[k] = True
        if self.group is not None:
            self.group[_BLOCKS][k] = 1

    def finish(self, attributes: Dict[str, Any]) -> None:
        if self.group is None:
            return
        self.attributes["complete"] = True
        self.group.attrs.update(dict(attributes, corrkit=self.attributes))


# ---------------------------------------------------------------- reading

def read(path: Any):
    """The result a store holds, its arrays read into memory."""
    import zarr

    from . import _batch, _neo

    path = Path(os.fspath(path))
    if not _is_store(path):
        raise FileNotFoundError(f"{path}: not a Zarr store")
    group = zarr.open_group(str(path), mode="r")
    attributes = dict(group.attrs)
    meta = attributes.get("corrkit")
    if meta is None:
        raise ValueError(f"{path}: not a corrkit store (no 'corrkit' attribute)")
    if not meta.get("complete"):
        done = int(np.count_nonzero(group[_BLOCKS][:])) if _BLOCKS in group else 0
        total = group[_BLOCKS].shape[0] if _BLOCKS in group else "?"
        raise ValueError(f"{path}: the job that writes this store has not finished ({done} of "
                         f"{total} blocks); resume it with the same call and resume=True")
    description = _decode(meta["description"])
    arrays = {name: group[name][...] for name in group.array_keys() if name != _BLOCKS}
    all_pairs = bool(attributes["all_pairs"])
    pairs = np.asarray(attributes["pairs"], dtype=np.int64).reshape(-1, 2) if not all_pairs else None
    if pairs is None:
        n_a, n_b = arrays["r"].shape[:2]
        ii, jj = np.meshgrid(np.arange(n_a), np.arange(n_b), indexing="ij")
        pairs = np.stack([ii.ravel(), jj.ravel()], axis=1).astype(np.int64)
    time = description.get("time")
    time = None if time is None else _neo.TimeBase(time["rate_hz"], time["origin_s"])
    extra = {}
    for name in ("binning", "span"):
        if description.get(name) is not None:
            extra[name] = description[name]
    result = _batch.Result.__new__(_batch.Result)
    result._assign(attributes["family"], description["method"], description["window"],
                   np.asarray(description["trials"], dtype=np.int64).reshape(-1, 2), pairs,
                   all_pairs, arrays, description.get("surrogate"), time, **extra)
    if description.get("one_set") is not None:
        result.one_set = bool(description["one_set"])
    return result


def attributes_of(result: Any) -> Dict[str, Any]:
    """The plain description a store keeps beside its arrays (for readers
    other than corrkit)."""
    attributes = {"family": result.family, "method": result.method, "window": result.window,
                  "all_pairs": result.all_pairs, "trials": result.trials.tolist()}
    if not result.all_pairs:
        attributes["pairs"] = np.asarray(result.pairs).tolist()
    for name in ("bin", "convention", "normalize", "self_pairs", "span"):
        value = getattr(result, name, None)
        if value is not None:
            attributes[name] = _encode(value)
    for name in ("bin_edges", "bin_centers", "lag_counts"):
        value = getattr(result, name, None)
        if value is not None:
            attributes[name] = np.asarray(value).tolist()
    rate = getattr(result, "sampling_rate", None)
    if rate is not None:
        rate = rate.rescale("Hz") if hasattr(rate, "rescale") else rate
        attributes["sampling_rate"] = float(np.asarray(rate))
    surrogate = getattr(result, "surrogate", None)
    if surrogate is not None:
        attributes["surrogate"] = {"method": surrogate.method, "n": surrogate.n,
                                   "seed": surrogate.seed, "alpha": surrogate.alpha}
    return attributes


# ---------------------------------------------------------------- sessions

def write_session(out: Any, group: Any, k: int, value: Any) -> None:
    """Keeps session k's result in the store of a map over sessions: a
    Result as a store of its own (session-k), an array as an array; then
    records the session."""
    from . import _batch, _distributed

    name = f"session-{k}"
    if isinstance(value, _batch.Result):
        path = Path(os.fspath(out)) / name
        if path.exists():  # left by a client that died before recording it
            shutil.rmtree(path)
        _distributed.write_zarr(value, path)
    elif isinstance(value, np.ndarray):
        if name in group:
            del group[name]
        group.create_dataset(name, data=value, shape=value.shape, dtype=value.dtype)
    else:
        raise TypeError(f"map_sessions with out=: the function must return a corrkit.Result or a "
                        f"NumPy array to be stored, got {type(value).__name__} (session {k})")
    group["_sessions"][k] = 1


def read_session(out: Any, k: int) -> Any:
    import zarr

    path = Path(os.fspath(out)) / f"session-{k}"
    if _is_store(path):
        return read(path)
    return zarr.open_group(os.fspath(out), mode="r")[f"session-{k}"][...]
