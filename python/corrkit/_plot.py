"""corrkit.plot: correlograms of a Result with matplotlib.

Spike-train correlograms (``corrkit.ccg``) are drawn as bars over their
bins' edges, with the surrogate bands shaded behind them; a result of
more pairs than a grid holds is drawn as one units x units overview."""

from __future__ import annotations

import math
import warnings
from typing import Any, Dict, Optional, Sequence, Tuple, Union

import numpy as np

__all__ = ["plot"]

_VALUE_LABELS = {
    "pearson": "Pearson r",
    "phi": "phi",
    "point-biserial": "point-biserial r",
    "lagged-product": "lagged product",
    "coincidence": "coincidences",
    "triggered-average": "mean sample",
}


def _lag_axis(result: Any, lags: str, sampling_rate: Any) -> Tuple[np.ndarray, str]:
    if lags not in ("auto", "samples", "seconds", "ms"):
        raise ValueError(f"lags: must be 'auto', 'samples', 'seconds' or 'ms', got {lags!r}")
    rate = None
    if sampling_rate is not None:
        from ._neo import _hertz
        rate = _hertz(sampling_rate, "sampling_rate")
    else:
        rate = _hertz_of(getattr(result, "sampling_rate", None))
    if lags == "auto":
        lags = "ms" if rate is not None else "samples"
    if lags == "samples":
        return result.lags.astype(float), "lag (samples)"
    if rate is None:
        raise ValueError(f"lags: {lags!r} needs a sampling rate; the result has none, give "
                         f"sampling_rate=")
    seconds = result.lags / rate
    return (seconds * 1000.0, "lag (ms)") if lags == "ms" else (seconds, "lag (s)")


_CCG_LABELS = {
    "count": "count",
    "per_reference": "count per reference spike",
    "rate": "rate (Hz)",
    "expected": "observed / expected",
}

# An overview of up to this many cells draws each cell's correlogram;
# beyond, each pair's peak as one pixel of an image.
_MAX_CELLS = 4096


def _hertz_of(rate: Any) -> Optional[float]:
    """A result's sampling rate in Hz (a float or a quantity), or None."""
    if rate is None:
        return None
    if hasattr(rate, "rescale"):
        return float(rate.rescale("Hz").magnitude)
    return float(rate)


def _bin_axis(result: Any, lags: str, sampling_rate: Any) -> Tuple[np.ndarray, str]:
    """The bins' edges of a ccg result in the unit of the lag axis."""
    if lags not in ("auto", "samples", "seconds", "ms"):
        raise ValueError(f"lags: must be 'auto', 'samples', 'seconds' or 'ms', got {lags!r}")
    rate = None
    if sampling_rate is not None:
        from ._neo import _hertz
        rate = _hertz(sampling_rate, "sampling_rate")
    else:
        rate = _hertz_of(getattr(result, "sampling_rate", None))
    if lags == "auto":
        lags = "ms" if rate is not None else "samples"
    edges = np.asarray(result.bin_edges, dtype=np.float64)
    if lags == "samples":
        return edges, "lag (samples)"
    if rate is None:
        raise ValueError(f"lags: {lags!r} needs a sampling rate; the result has none, give "
                         f"sampling_rate=")
    seconds = edges / rate
    return (seconds * 1000.0, "lag (ms)") if lags == "ms" else (seconds, "lag (s)")


def _bands(result: Any, p: int) -> Optional[Dict[str, np.ndarray]]:
    """Row p of the surrogate mean and bands, or None without surrogates."""
    surrogate = getattr(result, "surrogate", None)
    if surrogate is None:
        return None
    rows = {}
    for name in ("mean", "lower", "upper", "global_lower", "global_upper"):
        array = np.asarray(getattr(surrogate, name))
        rows[name] = array.reshape(-1, array.shape[-1])[p]
    return rows


def _bars(ax: Any, edges: np.ndarray, y: np.ndarray, bands: Optional[Dict[str, np.ndarray]],
          title: Optional[str], label: str, line: dict) -> None:
    """One correlogram as bars over its bins, the global band (lighter) and
    the pointwise band shaded behind them, the surrogate mean dashed."""
    ax.axvline(0.0, color="0.6", linewidth=0.8, zorder=0)
    style = {"fill": True, "color": "tab:blue", "alpha": 0.8, "label": label, "zorder": 1}
    style.update(line)
    ax.stairs(y, edges, **style)
    # The bands over the bars, translucent, so that a bar inside a band
    # still shows where it ends.
    if bands is not None:
        ax.stairs(bands["global_upper"], edges, baseline=bands["global_lower"], fill=True,
                  color="tab:orange", alpha=0.2, linewidth=0, label="global band", zorder=2)
        ax.stairs(bands["upper"], edges, baseline=bands["lower"], fill=True,
                  color="tab:orange", alpha=0.3, linewidth=0, label="pointwise band", zorder=2)
        ax.stairs(bands["mean"], edges, color="tab:red", linestyle="--", linewidth=0.8,
                  label="surrogate mean", zorder=3)
    if title:
        ax.set_title(title, fontsize="small")
    ax.set_xlim(edges[0], edges[-1])


def _panel(ax: Any, x: np.ndarray, y: np.ndarray, label: str, title: Optional[str],
           line: dict) -> None:
    ax.axvline(0.0, color="0.6", linewidth=0.8, zorder=0)
    style = {"linewidth": 1.2, "label": label}
    style.update(line)
    ax.plot(x, y, **style)
    if title:
        ax.set_title(title, fontsize="small")
    ax.set_xlim(x[0], x[-1])


def plot(result: Any, pair: Union[None, int, Tuple[int, int]] = None, *, value: str = "r",
         lags: str = "auto", sampling_rate: Any = None, ax: Any = None,
         max_panels: int = 64, names: Optional[Tuple[Sequence[str], Sequence[str]]] = None,
         overview: str = "auto", bands: bool = True, **line: Any) -> Any:
    """Draw one correlogram of a Result, a grid of them, or an overview.

    Parameters
    ----------
    result : corrkit.Result
        What :func:`corrkit.ccg`, :func:`corrkit.scaled` or
        :func:`corrkit.classic` returned.
    pair : int or (int, int), optional
        The correlogram to draw: ``(i, j)`` of an all-pairs result, or the
        row of a result computed with `pairs`. None draws every pair, in a
        grid (a in rows, b in columns, for an all-pairs result), or the only
        one there is.
    value : {'r', 'sum', 'count'}, optional
        The array to draw; `sum` and `count` exist for the scaled family.
    lags : {'auto', 'samples', 'seconds', 'ms'}, optional
        The unit of the lag axis. 'auto': milliseconds when the result knows
        its sampling rate (Neo inputs or ``sampling_rate=``), otherwise
        sampling units.
    sampling_rate : float or quantities.Quantity, optional
        Hz, for drawing a result without one in seconds or milliseconds.
    ax : matplotlib.axes.Axes, optional
        Axes for a single correlogram (a new figure otherwise).
    max_panels : int, optional
        The largest grid of panels; beyond it, an overview is drawn (see
        `overview`).
    names : (list of str, list of str), optional
        Labels of the members of a and of b for the panel titles and the
        overview's axes.
    overview : {'auto', 'cells', 'peak', 'none'}, optional
        What to draw for more correlograms than `max_panels`, as a units x
        units figure (a in rows, b in columns): 'cells' puts each pair's
        correlogram, scaled from its own smallest to its largest value, in
        its cell; 'peak'
        shows each pair's peak of the corrected correlogram (its largest
        departure, with its sign, from the surrogate mean when the result
        has surrogates, else from its own mean over the bins) as an image.
        'auto': for spike-train correlograms, 'cells' up to 4096 cells and
        'peak' beyond; for scaled and classic results, 'none'. 'none'
        refuses the grid.
    bands : bool, optional
        Shade the surrogate bands (pointwise, and the lighter global band)
        behind a spike-train correlogram when the result has them.
    **line
        Passed to ``Axes.plot`` (to ``Axes.stairs`` for spike-train
        correlograms: color, linewidth, label, ...), so that several results
        can share one axes with a legend.

    Returns
    -------
    matplotlib.axes.Axes or matplotlib.figure.Figure
        The axes of a single correlogram, or the figure of a grid or an
        overview.

    Raises
    ------
    ValueError
        An unknown `value`, `lags` or `overview`, a pair outside the
        result, lags in time without a sampling rate, or a grid larger than
        `max_panels` with ``overview='none'``.

    Notes
    -----
    A spike-train correlogram's bars stand on its bins' half-open edges
    (`bin_edges`), in the unit of the lag axis: with centred bins of even
    width the centre bar is one sampling unit narrower than the others, as
    its bin holds one lag fewer.

    Examples
    --------
    >>> import numpy as np, corrkit, matplotlib
    >>> matplotlib.use("Agg")
    >>> x = np.random.default_rng(0).standard_normal((2, 4000))
    >>> fig = corrkit.plot(corrkit.scaled(x, segment=25, window=20, trials=2000))
    >>> len(fig.axes)
    4
    """
    import matplotlib.pyplot as plt

    if value not in ("r", "sum", "count"):
        raise ValueError(f"value: must be 'r', 'sum' or 'count', got {value!r}")
    if overview not in ("auto", "cells", "peak", "none"):
        raise ValueError(f"overview: must be 'auto', 'cells', 'peak' or 'none', got {overview!r}")
    values = getattr(result, value, None)
    if values is None:
        raise ValueError(f"value: the {result.family} family has no {value!r} array")
    values = np.asarray(values)
    ccg = getattr(result, "family", None) == "ccg"
    if ccg:
        x, xlabel = _bin_axis(result, lags, sampling_rate)
        ylabel = _CCG_LABELS.get(getattr(result, "normalize", "count"), "value")
    else:
        x, xlabel = _lag_axis(result, lags, sampling_rate)
        ylabel = _VALUE_LABELS.get(result.method, "value") if value == "r" else value
    names_a = names[0] if names else None
    names_b = names[1] if names else None
    all_pairs = bool(getattr(result, "all_pairs", values.ndim == 3))

    def title(p: int) -> str:
        i, j = (int(k) for k in result.pairs[p])
        left = names_a[i] if names_a else f"a{i}"
        right = names_b[j] if names_b else f"b{j}"
        return f"{left} x {right}"

    def draw(panel_ax: Any, p: int) -> None:
        if ccg:
            _bars(panel_ax, x, rows[p], _bands(result, p) if bands else None, title(p), title(p), line)
        else:
            _panel(panel_ax, x, rows[p], title(p), title(p), line)

    rows = values.reshape(-1, values.shape[-1])
    if pair is not None:
        if all_pairs:
            if not (isinstance(pair, tuple) and len(pair) == 2):
                raise ValueError("pair: give (i, j) for a result of every pair")
            i, j = pair
            n_a, n_b = values.shape[0], values.shape[1]
            if not (0 <= i < n_a and 0 <= j < n_b):
                raise ValueError(f"pair: ({i}, {j}) lies outside the result ({n_a} x {n_b})")
            p = i * n_b + j
        else:
            if isinstance(pair, tuple) or not 0 <= int(pair) < rows.shape[0]:
                raise ValueError(f"pair: give a row 0 .. {rows.shape[0] - 1} of the result")
            p = int(pair)
        indices = [p]
    else:
        indices = list(range(rows.shape[0]))

    if len(indices) == 1:
        if ax is None:
            _, ax = plt.subplots(figsize=(6, 3.6), constrained_layout=True)
        draw(ax, indices[0])
        ax.set_xlabel(xlabel)
        ax.set_ylabel(ylabel)
        return ax

    if ax is not None:
        raise ValueError("ax: a grid of several correlograms draws its own figure; choose a pair")
    if len(indices) > max_panels:
        grid = _cell_grid(result, values, names)
        mode = overview
        if mode == "auto":
            mode = "none" if not ccg else "cells" if grid[0] * grid[1] <= _MAX_CELLS else "peak"
        if mode == "none":
            raise ValueError(f"the result holds {len(indices)} correlograms, more than max_panels = "
                             f"{max_panels}; choose a pair, raise max_panels or draw an overview "
                             f"(overview='cells' or 'peak')")
        return _overview(result, rows, x, xlabel, ylabel, mode, names_a, names_b, grid)
    if all_pairs:
        n_rows, n_columns = values.shape[0], values.shape[1]
    else:
        n_columns = math.ceil(math.sqrt(len(indices)))
        n_rows = math.ceil(len(indices) / n_columns)
    fig, axes = plt.subplots(n_rows, n_columns, sharex=True, squeeze=False,
                             figsize=(2.6 * n_columns + 0.8, 1.9 * n_rows + 0.8),
                             constrained_layout=True)
    for slot, panel_ax in enumerate(axes.flat):
        if slot >= len(indices):
            panel_ax.set_visible(False)
            continue
        draw(panel_ax, indices[slot])
    for panel_ax in axes[-1, :]:
        panel_ax.set_xlabel(xlabel)
    for panel_ax in axes[:, 0]:
        panel_ax.set_ylabel(ylabel)
    fig.suptitle(_heading(result, ccg))
    return fig


def _heading(result: Any, ccg: bool) -> str:
    if not ccg:
        return f"{result.method} ({result.family}), W = {result.window}"
    return (f"spike-train correlograms, {result.convention} bins of {int(result.bin)} samples, "
            f"K = {result.window}, {getattr(result, 'normalize', 'count')}")


def _cell_grid(result: Any, values: np.ndarray, names: Any) -> Tuple[int, int]:
    """The overview's rows (members of a) and columns (members of b)."""
    if bool(getattr(result, "all_pairs", values.ndim == 3)):
        return int(values.shape[0]), int(values.shape[1])
    pairs = np.asarray(result.pairs)
    n_rows, n_columns = int(pairs[:, 0].max()) + 1, int(pairs[:, 1].max()) + 1
    if names:
        n_rows, n_columns = max(n_rows, len(names[0])), max(n_columns, len(names[1]))
    return n_rows, n_columns


def _peaks(result: Any, rows: np.ndarray) -> np.ndarray:
    """Per pair, the corrected correlogram's largest departure from zero
    with its sign: observed minus the surrogate mean where the result has
    surrogates, else minus the pair's own mean over the bins. NaN for a pair
    without any defined value."""
    corrected = getattr(result, "corrected", None)
    if corrected is not None:
        departures = np.asarray(corrected).reshape(rows.shape)
    else:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", RuntimeWarning)  # a pair without any value: NaN
            departures = rows - np.nanmean(rows, axis=1, keepdims=True)
    size = np.where(np.isnan(departures), -np.inf, np.abs(departures))
    at = np.argmax(size, axis=1)
    peaks = departures[np.arange(len(rows)), at]
    peaks[np.isneginf(size[np.arange(len(rows)), at])] = np.nan
    return peaks


def _overview(result: Any, rows: np.ndarray, edges: np.ndarray, xlabel: str, ylabel: str, mode: str,
              names_a: Optional[Sequence[str]], names_b: Optional[Sequence[str]],
              grid: Tuple[int, int]) -> Any:
    """Every pair in one units x units figure: a in rows (top down), b in
    columns."""
    import matplotlib.pyplot as plt
    from matplotlib.collections import PolyCollection

    n_rows, n_columns = grid
    pairs = np.asarray(result.pairs, dtype=np.int64).reshape(-1, 2)
    side = min(12.0, max(4.0, 0.25 * max(n_rows, n_columns)))
    fig, ax = plt.subplots(figsize=(side + 1.6, side), constrained_layout=True)
    if mode == "peak":
        image = np.full((n_rows, n_columns), np.nan)
        image[pairs[:, 0], pairs[:, 1]] = _peaks(result, rows)
        finite = image[np.isfinite(image)]
        limit = float(np.abs(finite).max()) if finite.size and np.abs(finite).max() > 0 else 1.0
        shown = ax.imshow(image, cmap="RdBu_r", vmin=-limit, vmax=limit, interpolation="nearest",
                          aspect="auto")
        what = "observed - surrogate mean" if getattr(result, "corrected", None) is not None \
            else "departure from the mean over the bins"
        fig.colorbar(shown, ax=ax, label=f"peak of the corrected correlogram ({ylabel}, {what})")
        centres_x, centres_y = np.arange(n_columns), np.arange(n_rows)
        ax.set_xlim(-0.5, n_columns - 0.5)
        ax.set_ylim(n_rows - 0.5, -0.5)
    else:
        # Each cell's correlogram as one filled step outline, scaled from
        # its own smallest to its largest value (a flat correlogram of many
        # counts would otherwise fill its cell and hide its peak), in a unit
        # square with a margin; all of them in one collection, so that
        # thousands of cells draw as one artist.
        span = edges[-1] - edges[0]
        x = 0.05 + 0.9 * (edges - edges[0]) / span
        steps_x = np.concatenate([[x[0]], np.repeat(x, 2)[1:-1], [x[-1]]])
        defined = np.isfinite(rows)
        top = np.max(np.where(defined, rows, -np.inf), axis=1, keepdims=True)
        bottom = np.min(np.where(defined, rows, np.inf), axis=1, keepdims=True)
        with np.errstate(invalid="ignore", divide="ignore"):
            heights = np.where(defined & (top > bottom), (rows - bottom) / (top - bottom), 0.0)
        heights = np.clip(heights, 0.0, 1.0) * 0.85
        steps_y = np.concatenate([np.zeros((len(rows), 1)), np.repeat(heights, 2, axis=1),
                                  np.zeros((len(rows), 1))], axis=1)
        vertices = np.empty((len(rows), steps_x.size, 2))
        vertices[:, :, 0] = pairs[:, 1:2] - 0.5 + steps_x
        vertices[:, :, 1] = pairs[:, 0:1] + 0.45 - steps_y  # rows top down: y grows downwards
        ax.add_collection(PolyCollection(vertices, facecolors="tab:blue", edgecolors="none"))
        zero = 0.05 + 0.9 * (0.0 - edges[0]) / span
        ax.vlines(np.arange(n_columns) - 0.5 + zero, -0.5, n_rows - 0.5, color="0.85",
                  linewidth=0.5, zorder=0)
        ax.set_xlim(-0.5, n_columns - 0.5)
        ax.set_ylim(n_rows - 0.5, -0.5)
        ax.set_title(f"each cell: {ylabel} against {xlabel}, {edges[0]:.4g} .. {edges[-1]:.4g}, "
                     f"from its smallest to its largest value", fontsize="small")
        centres_x, centres_y = np.arange(n_columns), np.arange(n_rows)
    # Tick labels for at most about 40 units per axis.
    for axis, centres, labels in ((ax.xaxis, centres_x, names_b), (ax.yaxis, centres_y, names_a)):
        step = max(1, math.ceil(len(centres) / 40))
        chosen = centres[::step]
        axis.set_ticks(chosen)
        axis.set_ticklabels([str(labels[k]) if labels else str(k) for k in chosen], fontsize="x-small")
    ax.set_xlabel("b (reference is a: positive lags, b later)")
    ax.set_ylabel("a")
    fig.suptitle(_heading(result, getattr(result, "family", None) == "ccg"))
    return fig
