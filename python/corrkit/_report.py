"""A self-contained HTML report of many correlograms: an overview matrix of
every pair, a pair view, and the curation of putative connections.

The page holds its script, its styles and its data: it opens from
``file://`` with no server and fetches nothing (its content security
policy forbids it). The data are packed compactly so that all pairs of a
few hundred units stay small: integer counts as the smallest unsigned
integers that hold them, curves that are only drawn (surrogate means and
bands, a predictor) quantised per pair to 255 levels of the pair's own
range (finer than a pixel of the plot) and stored as differences of
neighbouring bins, the few marked bins by position, each array split into
byte planes and deflated, then base64 inside a non-script element the page decodes
once. Exact values (counts, per-pair p-values, the connections' table)
are never quantised.

The page's script and styles are the files _report.js and _report.css
beside this one.
"""

from __future__ import annotations

import base64
import hashlib
import html
import json
import os
import pathlib
import zlib
from typing import Any, Dict, List, Optional, Sequence, Tuple

import numpy as np

__all__ = ["report", "read_decisions", "DECISION_COLUMNS"]

HERE = pathlib.Path(__file__).resolve().parent

# The columns of an exported decisions file, in order. `lag` is the
# connection's peak lag in milliseconds (in samples when the report has no
# sampling rate); `decision` is accepted, rejected or undecided.
DECISION_COLUMNS = ("pre", "post", "kind", "lag", "p", "decision")
DECISIONS = ("accepted", "rejected", "undecided")

# Defaults of the connection test, used to mark a predictor's significant
# bins when the connections object does not carry its own settings.
_EXCITATORY_WINDOW_MS = (0.8, 2.8)
_INHIBITORY_WINDOW_MS = (0.8, 4.8)
_CONNECTION_ALPHA = 0.001

_CHUNK_BYTES = 1 << 20  # the size of the pieces an array is stored in
_NAN_CODE = 255  # the quantised code of a missing value
_LEVELS = 254    # codes 0 .. 254 span a pair's range


# ------------------------------------------------------------------ packing

class _Blobs:
    """The page's binary arrays: each deflated in byte planes and kept as
    base64 text under a name; the identity hash covers every byte."""

    def __init__(self) -> None:
        self.text: Dict[str, str] = {}
        self.info: Dict[str, Dict[str, Any]] = {}
        self.hash = hashlib.sha256()

    def add(self, name: str, array: np.ndarray, dtype: str) -> str:
        values = np.ascontiguousarray(array, dtype=np.dtype(dtype).newbyteorder("<")).reshape(-1)
        size = values.dtype.itemsize
        chunks = []
        # Pieces of about a MiB each, so that the page inflates one piece at
        # a time into the final array instead of holding the whole
        # compressed and inflated copies at once.
        for start in range(0, max(1, values.size), _CHUNK_BYTES // size):
            planes = values[start:start + _CHUNK_BYTES // size].view(np.uint8)
            if size > 1:
                # Byte planes: the high bytes of small counts are mostly zero
                # and deflate to almost nothing.
                planes = planes.reshape(-1, size).T
            packed = zlib.compress(np.ascontiguousarray(planes).tobytes(), 6)
            self.hash.update(name.encode() + dtype.encode() + packed)
            self.text[f"{name}:{len(chunks)}"] = base64.b64encode(packed).decode("ascii")
            chunks.append(int(planes.size // size))
        self.info[name] = {"dtype": dtype, "count": int(values.size), "chunks": chunks}
        return name

    def integers(self, name: str, array: np.ndarray) -> str:
        """Whole numbers in the smallest integer type that holds them."""
        lo = int(array.min()) if array.size else 0
        hi = int(array.max()) if array.size else 0
        for dtype, low, high in (("u1", 0, 255), ("u2", 0, 65535), ("u4", 0, 2**32 - 1),
                                 ("i1", -128, 127), ("i2", -32768, 32767), ("i4", -2**31, 2**31 - 1)):
            if low <= lo and hi <= high:
                return self.add(name, array, dtype)
        return self.add(name, array, "f4")

    def sparse(self, name: str, rows: np.ndarray) -> Dict[str, Any]:
        """A per-pair, per-bin array that is mostly 0: its other values and
        their flat positions (ascending)."""
        flat = np.asarray(rows).reshape(-1)
        at = np.flatnonzero(flat)
        return {"kind": "sparse", "at": self.add(name + ".at", at, "u4"),
                "values": self.add(name + ".values", flat[at], "i1")}

    def quantised(self, name: str, rows: np.ndarray, plotted: np.ndarray) -> Dict[str, str]:
        """Per row (pair): codes 0 .. 254 over the range the pair's plot
        spans (from 0 or the row's least value to its or `plotted`'s
        largest), 255 for NaN, with the row's lowest value and step (value =
        lo + code step): a step is below a pixel of the plot, and a smooth
        curve moves by few steps from bin to bin."""
        rows = np.asarray(rows, dtype=np.float64)
        finite = np.isfinite(rows)
        with np.errstate(invalid="ignore", divide="ignore"):
            lo = np.minimum(np.where(finite, rows, np.inf).min(axis=-1), 0.0)
            shown = np.asarray(plotted, dtype=np.float64)
            hi = np.maximum(np.where(finite, rows, -np.inf).max(axis=-1),
                            np.where(np.isfinite(shown), shown, -np.inf).max(axis=-1))
            empty = ~np.isfinite(lo)
            lo[empty] = 0.0
            hi[empty] = 0.0
            step = (hi - lo) / _LEVELS
            scale = np.where(step > 0, step, 1.0)
            codes = np.rint((rows - lo[:, None]) / scale[:, None])
        codes = np.where(finite, np.clip(codes, 0, _LEVELS), _NAN_CODE).astype(np.uint8)
        # Stored as the differences of neighbouring bins (mod 256): a smooth
        # curve's are a few small numbers, which deflate far better.
        steps = codes.copy()
        steps[:, 1:] = codes[:, 1:] - codes[:, :-1]
        return {"codes": self.add(name + ".codes", steps, "u1"),
                "lo": self.add(name + ".lo", lo, "f4"),
                "step": self.add(name + ".step", step, "f4")}


def _series(blobs: _Blobs, name: str, rows: np.ndarray) -> Dict[str, Any]:
    """A per-pair, per-bin array: exact when every value is a whole number
    (counts), float32 otherwise."""
    rows = np.asarray(rows, dtype=np.float64)
    finite = np.isfinite(rows)
    if finite.all() and np.array_equal(rows, np.floor(rows)) and \
            (rows.size == 0 or (rows.min() >= -2**31 and rows.max() < 2**32)):
        return {"kind": "exact", "blob": blobs.integers(name, rows.astype(np.int64))}
    return {"kind": "exact", "blob": blobs.add(name, rows, "f4")}


# ------------------------------------------------------------ the inputs

def _load(source: Any) -> Tuple[Any, Any, Dict[str, Any]]:
    """(result, connections or None, the store's attributes) of what
    report() was given: a result, a connections object (its `ccg` is the
    result), or the path of a Zarr store."""
    attrs: Dict[str, Any] = {}
    if isinstance(source, (str, os.PathLike)):
        from ._batch import Result

        path = pathlib.Path(source)
        if not path.exists():
            raise FileNotFoundError(f"{path}: no such result store")
        reader = getattr(Result, "from_zarr", None)
        if reader is None:
            raise ValueError(f"{path}: this corrkit cannot read Zarr stores (Result.from_zarr)")
        result = reader(str(path))
        try:
            import zarr

            attrs = dict(zarr.open_group(str(path), mode="r").attrs)
        except Exception:  # noqa: BLE001 - the labels are optional
            attrs = {}
        return result, None, attrs
    if hasattr(source, "table") and hasattr(source, "ccg"):
        return source.ccg, source, attrs
    if not hasattr(source, "r"):
        raise TypeError(f"result_or_store: expected a corrkit.Result, a corrkit.Connections or the "
                        f"path of a stored result, got {type(source).__name__}")
    return source, None, attrs


def _rate(value: Any) -> Optional[float]:
    if value is None:
        return None
    if hasattr(value, "rescale"):
        value = value.rescale("Hz").magnitude
    rate = float(value)
    return rate if np.isfinite(rate) and rate > 0 else None


class _Layout:
    """Where each pair's row is: every pair of A x B (row i nB + j), or a
    list of pairs, whose mirror (j, i) is the reverse of (i, j) when the
    list is the upper triangle of centred bins."""

    def __init__(self, result: Any) -> None:
        r = np.asarray(result.r)
        if r.ndim == 3:
            self.n_rows, self.n_cols, self.bins = r.shape
            self.rows = r.reshape(-1, self.bins)
            self.pairs = None
            self.mirror = False
        elif r.ndim == 2:
            self.rows = r
            self.bins = r.shape[1]
            pairs = np.asarray(result.pairs, dtype=np.int64).reshape(-1, 2)
            if pairs.shape[0] != r.shape[0]:
                raise ValueError(f"result: {pairs.shape[0]} pairs for {r.shape[0]} correlograms")
            self.pairs = pairs
            self.n_rows = int(pairs[:, 0].max()) + 1 if pairs.size else 0
            self.n_cols = int(pairs[:, 1].max()) + 1 if pairs.size else 0
            n = max(self.n_rows, self.n_cols)
            upper = pairs.size and bool(np.all(pairs[:, 0] <= pairs[:, 1])) and \
                pairs.shape[0] == n * (n + 1) // 2 and \
                len({(int(a), int(b)) for a, b in pairs}) == pairs.shape[0]
            self.mirror = bool(upper) and getattr(result, "convention", None) == "centered"
            if self.mirror:
                self.n_rows = self.n_cols = n
        else:
            raise ValueError(f"result: r must be shaped (nA, nB, bins) or (pairs, bins), got {r.shape}")

    def per_pair(self, array: Any) -> np.ndarray:
        """A per-pair array of the result (shaped (nA, nB) or (P,)) as one
        value per row."""
        values = np.asarray(array, dtype=np.float64)
        return values.reshape(-1)

    def row_of(self, i: int, j: int) -> Tuple[int, bool]:
        """(row, reversed) of pair (i, j), row -1 when absent."""
        if self.pairs is None:
            return i * self.n_cols + j, False
        hits = np.flatnonzero((self.pairs[:, 0] == i) & (self.pairs[:, 1] == j))
        if hits.size:
            return int(hits[0]), False
        if self.mirror:
            hits = np.flatnonzero((self.pairs[:, 0] == j) & (self.pairs[:, 1] == i))
            if hits.size:
                return int(hits[0]), True
        return -1, False


def _labels(units: Any, attrs: Dict[str, Any], n_rows: int, n_cols: int) -> Tuple[List[str], List[str], bool]:
    """(row labels, column labels, whether rows and columns are the same
    units). `units`: None, a sequence of labels, a pair of sequences (rows,
    columns), or an object with `unit_ids` (corrkit.read_phy's)."""
    if units is None and "unit_ids" in attrs:
        units = [str(u) for u in attrs["unit_ids"]]
    if units is not None and hasattr(units, "unit_ids"):
        units = [str(int(u)) for u in units.unit_ids]
    if units is None:
        rows = [str(i) for i in range(n_rows)]
        cols = [str(j) for j in range(n_cols)]
        return rows, cols, n_rows == n_cols
    if isinstance(units, tuple) and len(units) == 2 and not isinstance(units[0], (str, bytes)) \
            and hasattr(units[0], "__len__"):
        rows, cols = [str(u) for u in units[0]], [str(u) for u in units[1]]
        same = rows == cols
    else:
        rows = cols = [str(u) for u in units]
        same = True
    if len(rows) < n_rows or len(cols) < n_cols:
        raise ValueError(f"units: {len(rows)} labels for the rows and {len(cols)} for the columns, "
                         f"but the result has {n_rows} x {n_cols} units")
    return rows[:n_rows], cols[:n_cols], same and n_rows == n_cols


def _x_axis(result: Any, bins: int, rate: Optional[float]) -> Dict[str, Any]:
    """Bin edges and centres in milliseconds (samples without a rate)."""
    edges = getattr(result, "bin_edges", None)
    centres = getattr(result, "bin_centers", None)
    if edges is None or centres is None:
        lags = np.asarray(getattr(result, "lags", np.arange(bins) - bins // 2), dtype=np.float64)
        centres = lags
        edges = np.concatenate([lags - 0.5, lags[-1:] + 0.5])
    edges = np.asarray(edges, dtype=np.float64)
    centres = np.asarray(centres, dtype=np.float64)
    if edges.size != bins + 1 or centres.size != bins:
        raise ValueError(f"result: {edges.size} bin edges and {centres.size} centres for {bins} bins")
    scale = 1000.0 / rate if rate else 1.0
    return {"edges": (edges * scale).tolist(), "centres": (centres * scale).tolist(),
            "unit": "ms" if rate else "samples", "per_sample": scale}


# ----------------------------------------------------------- summaries

def _signed_extreme(values: np.ndarray) -> np.ndarray:
    """Per row, the value of largest magnitude (sign kept); NaN for a row
    without a finite value."""
    magnitude = np.where(np.isfinite(values), np.abs(values), -1.0)
    at = magnitude.argmax(axis=-1)
    out = np.take_along_axis(values, at[:, None], axis=-1)[:, 0]
    out[magnitude.max(axis=-1) < 0] = np.nan
    return out


def _window_bins(centres_ms: np.ndarray, window: Tuple[float, float]) -> np.ndarray:
    return (centres_ms >= window[0]) & (centres_ms <= window[1])


def _connection_windows(connections: Any, centres_ms: np.ndarray, bins: int) -> List[Tuple[str, np.ndarray, float]]:
    """(kind, the window's bins as a mask, alpha before Bonferroni) of the
    connection test: its own settings (``options``, in bins after the
    centre bin) when it has them, else the test's defaults in ms."""
    options = getattr(connections, "options", None) or {}
    out = []
    for kind, default_ms in (("excitatory", _EXCITATORY_WINDOW_MS), ("inhibitory", _INHIBITORY_WINDOW_MS)):
        first, last = options.get(f"{kind}_first"), options.get(f"{kind}_last")
        if first is not None and last is not None:
            centre = bins // 2
            inside = np.zeros(bins, dtype=bool)
            inside[max(0, centre + int(first)):max(0, centre + int(last) + 1)] = True
        else:
            inside = (centres_ms >= default_ms[0]) & (centres_ms <= default_ms[1])
        out.append((kind, inside, float(options.get(f"alpha_{kind}", _CONNECTION_ALPHA))))
    return out


def _prepare(result: Any, connections: Any, layout: _Layout, rate: Optional[float],
             axis: Dict[str, Any], blobs: _Blobs) -> Dict[str, Any]:
    """The pair data and the overview's summaries of the page."""
    rows = np.asarray(layout.rows, dtype=np.float64)
    meta: Dict[str, Any] = {"series": {}, "summaries": [], "pair_values": {}}
    meta["series"]["r"] = _series(blobs, "r", rows)
    centres = np.asarray(axis["centres"])
    summaries: List[Tuple[str, str, np.ndarray, bool]] = []
    surrogate = getattr(result, "surrogate", None)
    band = None
    if surrogate is not None:
        mean = np.asarray(surrogate.mean, dtype=np.float64).reshape(rows.shape)
        lower = np.asarray(surrogate.global_lower, dtype=np.float64).reshape(rows.shape)
        upper = np.asarray(surrogate.global_upper, dtype=np.float64).reshape(rows.shape)
        for name, values in (("mean", mean), ("lower", lower), ("upper", upper)):
            meta["series"][name] = {"kind": "quantised", **blobs.quantised(name, values, rows)}
        with np.errstate(invalid="ignore"):
            sig = np.where(rows > upper, 1, np.where(rows < lower, -1, 0)).astype(np.int8)
        meta["series"]["sig"] = blobs.sparse("sig", sig)
        p = getattr(surrogate, "p", None)
        n = int(surrogate.n)
        if p is not None and n + 1 <= 65535:
            # p = (1 + k) / (1 + n): its numerator is exact in 16 bits.
            numerators = np.rint(np.nan_to_num(np.asarray(p, dtype=np.float64), nan=0.0) * (n + 1))
            meta["series"]["p"] = {"kind": "ratio", "denominator": n + 1,
                                   "blob": blobs.add("p", numerators.reshape(rows.shape), "u2")}
        corrected = getattr(result, "corrected", None)
        deviation = np.asarray(corrected, dtype=np.float64).reshape(rows.shape) if corrected is not None \
            else rows - mean
        half = (upper - lower) / 2
        with np.errstate(invalid="ignore", divide="ignore"):
            in_band = np.where(half > 0, deviation / half, np.nan)
        summaries.append(("peak", "peak of the corrected correlogram (observed - surrogate mean)",
                          _signed_extreme(deviation), True))
        summaries.append(("z", "largest deviation in global band half-widths (>1 leaves the band)",
                          _signed_extreme(in_band), True))
        global_p = getattr(surrogate, "global_p", None)
        if global_p is not None:
            global_p = layout.per_pair(global_p)
            meta["pair_values"]["global_p"] = {"label": "global p (surrogates)", "format": "p",
                                               "blob": blobs.add("global_p", global_p, "f8")}
            with np.errstate(divide="ignore", invalid="ignore"):
                summaries.append(("p", "-log10 of the global p-value (surrogates)",
                                  -np.log10(global_p), False))
        band = {"kind": "surrogates", "method": surrogate.method, "n": n,
                "alpha": float(surrogate.alpha)}
    elif connections is not None:
        predictor = np.asarray(connections.predictor, dtype=np.float64).reshape(rows.shape)
        meta["series"]["predictor"] = {"kind": "quantised", **blobs.quantised("predictor", predictor, rows)}
        excess = np.asarray(connections.p_excess, dtype=np.float64).reshape(rows.shape)
        deficit = np.asarray(connections.p_deficit, dtype=np.float64).reshape(rows.shape)
        sig = np.zeros(rows.shape, dtype=np.int8)
        pair_p = np.full(rows.shape[0], np.nan)
        windows = _connection_windows(connections, centres if axis["unit"] == "ms" else
                                      np.full(rows.shape[1], np.nan), rows.shape[1])
        for (kind, inside, alpha), values, mark in zip(windows, (excess, deficit), (1, -1)):
            count = int(inside.sum())
            if not count:
                continue
            # Bonferroni over the window's bins, as the test does.
            with np.errstate(invalid="ignore"):
                hit = (values < alpha / count) & inside[None, :]
            sig[hit & (sig == 0)] = mark
            smallest = np.nanmin(np.where(inside[None, :], values, np.nan), axis=-1) * count
            pair_p = np.fmin(pair_p, np.minimum(smallest, 1.0))
        meta["series"]["sig"] = blobs.sparse("sig", sig)
        deviation = rows - predictor
        with np.errstate(invalid="ignore", divide="ignore"):
            z = np.where(predictor > 0, deviation / np.sqrt(predictor), np.nan)
        summaries.append(("peak", "peak of the corrected correlogram (count - predictor)",
                          _signed_extreme(deviation), True))
        summaries.append(("z", "largest Poisson z-score against the predictor ((n - predictor) / sqrt(predictor))",
                          _signed_extreme(z), True))
        if np.isfinite(pair_p).any():
            meta["pair_values"]["window_p"] = {
                "label": "window p", "format": "p",
                "blob": blobs.add("window_p", pair_p, "f8")}
            # A p-value of 0 (below the doubles) is drawn as the smallest one.
            summaries.append(("p", "-log10 of the smallest p in the synaptic windows (Bonferroni over their bins)",
                              -np.log10(np.maximum(pair_p, np.finfo(np.float64).tiny)), False))
        for name, label, dtype in (("testable", "testable", "bool"),
                                   ("reference_spikes", "reference spikes", "count"),
                                   ("zero_lag_peak", "zero-lag peak", "bool")):
            values = getattr(connections, name, None)
            if values is not None:
                values = layout.per_pair(values)
                meta["pair_values"][name] = {"label": label, "format": dtype,
                                             "blob": blobs.add(name, values, "u1" if dtype == "bool" else "f8")}
        band = {"kind": "predictor",
                "windows": {kind: [float(centres[inside][0]), float(centres[inside][-1])]
                            for kind, inside, _ in windows if inside.any()} if axis["unit"] == "ms" else {}}
    else:
        with np.errstate(invalid="ignore"):
            baseline = np.nanmean(np.where(np.isfinite(rows), rows, np.nan), axis=-1, keepdims=True) \
                if rows.size else rows
        summaries.append(("peak", "peak of the correlogram minus its mean over the lags",
                          _signed_extreme(rows - baseline), True))
    for key, label, values, diverging in summaries:
        meta["summaries"].append({"key": key, "label": label, "diverging": diverging,
                                  "blob": blobs.add("summary." + key, values, "f4")})
    meta["band"] = band
    return meta


def _connection_rows(connections: Any, rows_labels: List[str], cols_labels: List[str],
                     rate: Optional[float]) -> Optional[Dict[str, Any]]:
    """The connections' table as JSON rows, pre and post as the indices of
    the units: the table names units by their ids, which are the report's
    labels (``units=`` the ids given to the test) or, by default, indices."""
    if connections is None:
        return None
    table = connections.table
    where = [{label: n for n, label in enumerate(labels)} for labels in (rows_labels, cols_labels)]
    rows = []
    for record in table.to_dict("records"):
        ends = []
        for side, value, lookup in (("pre", record["pre"], where[0]), ("post", record["post"], where[1])):
            key = str(int(value)) if isinstance(value, (int, np.integer, float, np.floating)) else str(value)
            if key not in lookup:
                raise ValueError(f"connections: {side} unit {key} is not among the report's units; "
                                 f"give units= the ids the connections name")
            ends.append(lookup[key])
        if "peak_lag_ms" in record and rate:
            lag = float(record["peak_lag_ms"])
        elif rate:
            lag = float(record["peak_lag"]) * 1000.0 / rate
        else:
            lag = float(record["peak_lag"])
        rows.append([ends[0], ends[1], str(record["kind"]), lag, _number(record.get("count")),
                     _number(record.get("predictor")), _number(record.get("transmission")),
                     _number(record.get("p"))])
    return {"columns": ["pre", "post", "kind", "lag", "count", "predictor", "transmission", "p"],
            "rows": rows}


def _number(value: Any) -> Optional[float]:
    if value is None:
        return None
    value = float(value)
    return value if np.isfinite(value) else None


# ----------------------------------------------------------------- page

def _script_text(text: str) -> str:
    """Text safe inside a <script> element, in ASCII (other characters as
    \\u escapes): a page of ASCII alone is held by the browser in one byte
    per character, where a single other character would double its size."""
    return text.replace("</", "<\\/").encode("ascii", "backslashreplace").decode("ascii")


def _ascii_html(text: str) -> str:
    return html.escape(text, quote=False).encode("ascii", "xmlcharrefreplace").decode("ascii")


def _page(meta: Dict[str, Any], blobs: _Blobs) -> str:
    script = (HERE / "_report.js").read_text(encoding="utf-8")
    style = (HERE / "_report.css").read_text(encoding="utf-8")
    parts = [
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n",
        # Nothing may be loaded from anywhere: the page is its own world.
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data: blob:\">\n",
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n",
        f"<title>{_ascii_html(meta['title'])}</title>\n<style>\n{_ascii_html(style)}</style>\n</head>\n<body>\n",
        "<noscript>This report needs JavaScript.</noscript>\n",
        "<script type=\"application/json\" id=\"corrkit-meta\">",
        _script_text(json.dumps(meta, separators=(",", ":"), allow_nan=False)),
        "</script>\n",
    ]
    for name, text in blobs.text.items():
        parts.append(f"<script type=\"application/octet-stream\" id=\"blob:{html.escape(name)}\">")
        parts.append(text)
        parts.append("</script>\n")
    parts.append(f"<script>\n{_script_text(script)}</script>\n</body>\n</html>\n")
    return "".join(parts)


def _finite_json(value: Any) -> Any:
    """NaN and infinities as null: JSON has neither."""
    if isinstance(value, float):
        return value if np.isfinite(value) else None
    if isinstance(value, dict):
        return {k: _finite_json(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [_finite_json(v) for v in value]
    return value


def report(result_or_store: Any, path: Any, *, units: Any = None, title: Optional[str] = None,
           connections: Any = None) -> pathlib.Path:
    """Writes one self-contained HTML report of a result's correlograms.

    The page opens in any browser from the file alone (no server, nothing
    fetched): an overview matrix of every pair coloured by a summary, a
    pair view with the correlogram, its band or predictor and both units'
    autocorrelograms, and, with connections, their table to accept or
    reject each, exported as CSV (see :func:`read_decisions`).

    Parameters
    ----------
    result_or_store : Result, Connections, str or path
        A :func:`ccg` (or :func:`classic`) result, a :func:`connections`
        result (its counts and predictor), or the path of a result stored
        in Zarr (read with ``Result.from_zarr``; its unit ids label the
        units).
    path : str or path
        The HTML file to write. It is written under a temporary name in
        the same folder and renamed into place when complete.
    units : sequence, (rows, columns), or an object with ``unit_ids``
        The units' labels (default: their indices, or the store's unit
        ids). A result of one set of trains is square: its diagonal holds
        the autocorrelograms shown beside each pair.
    title : str, optional
        The page's title.
    connections : Connections, optional
        Putative connections of the same trains to curate (and their
        predictor, drawn in the pair view).

    Returns
    -------
    pathlib.Path
        The written file.

    Notes
    -----
    Choices made in the page are kept in the browser's local storage under
    the report's identity (a hash of its data), so reopening the same file
    shows them again; the CSV export is the record to keep.

    Examples
    --------
    >>> res = corrkit.ccg(trains, bin=30, window=50, sampling_rate=30000.0)  # doctest: +SKIP
    >>> corrkit.report(res, "ccg.html", title="session 3")                   # doctest: +SKIP
    """
    from ._cli import Output

    result, from_source, attrs = _load(result_or_store)
    if connections is None:
        connections = from_source
    if connections is not None and not hasattr(connections, "table"):
        raise TypeError(f"connections: expected a corrkit.Connections, got {type(connections).__name__}")
    layout = _Layout(result)
    rate = _rate(getattr(result, "sampling_rate", None))
    if rate is None and connections is not None:
        rate = _rate(getattr(connections, "sampling_rate", None))
    rows, cols, square = _labels(units, attrs, layout.n_rows, layout.n_cols)
    axis = _x_axis(result, layout.bins, rate)
    blobs = _Blobs()
    data = _prepare(result, connections, layout, rate, axis, blobs)
    if layout.pairs is not None:
        pairs_blob = blobs.integers("pairs", layout.pairs)
    normalize = getattr(result, "normalize", None)
    family = getattr(result, "family", "")
    exact = np.dtype(blobs.info["r"]["dtype"]).kind in "iu"
    value = normalize if normalize is not None else ("count" if exact else "value")
    if title is None:
        title = f"corrkit report: {len(rows)} x {len(cols)} units, {getattr(result, 'method', family)}"
    meta: Dict[str, Any] = {
        "format": 1,
        "title": str(title),
        "rows": rows, "cols": cols, "square": bool(square),
        "bins": int(layout.bins), "axis": axis,
        "value": str(value), "integer": bool(exact),
        "rate": rate,
        "bin": _number(getattr(result, "bin", None)),
        "convention": getattr(result, "convention", None),
        "layout": {"kind": "all"} if layout.pairs is None else
                  {"kind": "listed", "pairs": pairs_blob, "mirror": layout.mirror},
        **data,
        "connections": _connection_rows(connections, rows, cols, rate),
    }
    meta["blobs"] = blobs.info
    meta = _finite_json(meta)
    digest = blobs.hash.copy()
    digest.update(json.dumps(meta, sort_keys=True, separators=(",", ":")).encode())
    meta["identity"] = digest.hexdigest()[:20]
    page = _page(meta, blobs)
    path = pathlib.Path(path)
    with Output(path) as out:
        with open(out.temporary, "w", encoding="utf-8") as handle:
            handle.write(page)
        out.commit()
    return path


def read_decisions(csv: Any) -> Any:
    """Reads the decisions exported from a report back into a table.

    Parameters
    ----------
    csv : str, path or file-like
        A CSV file written by the report's *Export CSV* button.

    Returns
    -------
    pandas.DataFrame
        One row per connection with the columns ``pre``, ``post`` (the
        units' labels: integers when every label is one), ``kind``
        (excitatory, inhibitory or synchrony), ``lag`` (the peak lag in
        ms, or samples for a report without a sampling rate), ``p`` and
        ``decision`` (accepted, rejected or undecided).

    Raises
    ------
    ValueError
        When the file lacks a column or holds an unknown decision.
    """
    import pandas as pd

    # round_trip: the p-values and lags come back to the last bit (pandas'
    # default parser may miss by one unit in the last place).
    table = pd.read_csv(csv, dtype={"pre": str, "post": str, "kind": str, "decision": str},
                        keep_default_na=False, float_precision="round_trip")
    missing = [c for c in DECISION_COLUMNS if c not in table.columns]
    if missing:
        raise ValueError(f"{csv}: not a decisions file of a corrkit report (no column {', '.join(missing)}; "
                         f"expected {', '.join(DECISION_COLUMNS)})")
    table = table[list(DECISION_COLUMNS)].copy()
    unknown = sorted(set(table["decision"]) - set(DECISIONS))
    if unknown:
        raise ValueError(f"{csv}: unknown decision {unknown[0]!r} (expected one of {', '.join(DECISIONS)})")
    for column in ("pre", "post"):
        as_int = pd.to_numeric(table[column], errors="coerce")
        if as_int.notna().all() and (as_int == as_int.round()).all():
            table[column] = as_int.astype("int64")
    for column in ("lag", "p"):
        table[column] = pd.to_numeric(table[column], errors="coerce").astype("float64")
    return table
