"""corrkit.plot: correlograms of a Result with matplotlib."""

from __future__ import annotations

import math
from typing import Any, Optional, Sequence, Tuple, Union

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
    elif getattr(result, "sampling_rate", None) is not None:
        rate = float(result.sampling_rate.rescale("Hz").magnitude)
    if lags == "auto":
        lags = "ms" if rate is not None else "samples"
    if lags == "samples":
        return result.lags.astype(float), "lag (samples)"
    if rate is None:
        raise ValueError(f"lags: {lags!r} needs a sampling rate; the result has none, give "
                         f"sampling_rate=")
    seconds = result.lags / rate
    return (seconds * 1000.0, "lag (ms)") if lags == "ms" else (seconds, "lag (s)")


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
         **line: Any) -> Any:
    """Draw one correlogram of a Result, or a grid of all of them.

    Parameters
    ----------
    result : corrkit.Result
        What :func:`corrkit.scaled` or :func:`corrkit.classic` returned.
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
        A grid of more panels than this is refused (choose a pair or a
        smaller result).
    names : (list of str, list of str), optional
        Labels of the members of a and of b for the panel titles.
    **line
        Passed to ``Axes.plot`` (color, linewidth, label, ...), so that
        several results can share one axes with a legend.

    Returns
    -------
    matplotlib.axes.Axes or matplotlib.figure.Figure
        The axes of a single correlogram, or the figure of a grid.

    Raises
    ------
    ValueError
        An unknown `value` or `lags`, a pair outside the result, lags in
        time without a sampling rate, or a grid larger than `max_panels`.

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
    values = getattr(result, value)
    if values is None:
        raise ValueError(f"value: the {result.family} family has no {value!r} array")
    x, xlabel = _lag_axis(result, lags, sampling_rate)
    ylabel = _VALUE_LABELS.get(result.method, "value") if value == "r" else value
    names_a = names[0] if names else None
    names_b = names[1] if names else None

    def title(p: int) -> str:
        i, j = (int(k) for k in result.pairs[p])
        left = names_a[i] if names_a else f"a{i}"
        right = names_b[j] if names_b else f"b{j}"
        return f"{left} x {right}"

    rows = values.reshape(-1, values.shape[-1])
    if pair is not None:
        if result.all_pairs:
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
        p = indices[0]
        _panel(ax, x, rows[p], title(p), title(p), line)
        ax.set_xlabel(xlabel)
        ax.set_ylabel(ylabel)
        return ax

    if ax is not None:
        raise ValueError("ax: a grid of several correlograms draws its own figure; choose a pair")
    if len(indices) > max_panels:
        raise ValueError(f"the result holds {len(indices)} correlograms, more than max_panels = "
                         f"{max_panels}; choose a pair or raise max_panels")
    if result.all_pairs:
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
        p = indices[slot]
        _panel(panel_ax, x, rows[p], title(p), title(p), line)
    for panel_ax in axes[-1, :]:
        panel_ax.set_xlabel(xlabel)
    for panel_ax in axes[:, 0]:
        panel_ax.set_ylabel(ylabel)
    fig.suptitle(f"{result.method} ({result.family}), W = {result.window}")
    return fig
