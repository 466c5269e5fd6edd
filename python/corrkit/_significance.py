"""Significance across pairs: the pairs whose correlogram leaves its global
surrogate band, after correcting the pairs' global p-values for their
number (Holm, Benjamini-Hochberg, or none), as a table.
"""

from __future__ import annotations

import math
from typing import Any

import numpy as np

__all__ = ["significant", "holm", "benjamini_hochberg"]

_CORRECTIONS = ("holm", "fdr", "none")


def holm(p: np.ndarray) -> np.ndarray:
    """Holm's step-down adjusted p-values (family-wise error): with the
    p-values sorted ascending, p_(i) times (m - i + 1), made non-decreasing
    and capped at 1."""
    p = np.asarray(p, dtype=np.float64)
    m = p.size
    order = np.argsort(p, kind="stable")
    scaled = np.minimum(1.0, p[order] * (m - np.arange(m)))
    adjusted = np.empty(m)
    adjusted[order] = np.maximum.accumulate(scaled) if m else scaled
    return adjusted


def benjamini_hochberg(p: np.ndarray) -> np.ndarray:
    """Benjamini and Hochberg's step-up adjusted p-values (false discovery
    rate): with the p-values sorted ascending, p_(i) m / i, made
    non-decreasing from the largest down and capped at 1."""
    p = np.asarray(p, dtype=np.float64)
    m = p.size
    order = np.argsort(p, kind="stable")
    scaled = p[order] * m / np.arange(1, m + 1)
    adjusted = np.empty(m)
    adjusted[order] = np.minimum(1.0, np.minimum.accumulate(scaled[::-1])[::-1]) if m else scaled
    return adjusted


def significant(result: Any, alpha: float = 0.05, correction: str = "holm", *,
                autocorrelograms: bool = False):
    """The table of a result's significant pairs; see Result.significant."""
    import pandas as pd

    surrogate = getattr(result, "surrogate", None)
    if surrogate is None or getattr(surrogate, "global_p", None) is None:
        raise ValueError("significant: the result has no surrogates; compute it with surrogate=")
    if correction not in _CORRECTIONS:
        raise ValueError(f"correction: one of 'holm', 'fdr', 'none', got {correction!r}")
    if isinstance(alpha, bool) or not isinstance(alpha, (int, float, np.floating)) or not 0.0 < alpha < 1.0:
        raise ValueError(f"alpha: a number between 0 and 1, got {alpha!r}")
    alpha = float(alpha)

    bins = result.r.shape[-1]
    values = np.asarray(result.r).reshape(-1, bins)
    mean = np.asarray(surrogate.mean).reshape(-1, bins)
    lower = np.asarray(surrogate.global_lower).reshape(-1, bins)
    upper = np.asarray(surrogate.global_upper).reshape(-1, bins)
    p = np.asarray(surrogate.global_p, dtype=np.float64).reshape(-1)
    pairs = np.asarray(result.pairs, dtype=np.int64).reshape(-1, 2)

    # The family: every pair with a p-value, autocorrelograms (a train of a
    # set against itself) only when asked for.
    tested = ~np.isnan(p)
    if not autocorrelograms and getattr(result, "one_set", False):
        tested &= pairs[:, 0] != pairs[:, 1]
    m = int(tested.sum())
    n = int(surrogate.n)
    floor = 1.0 / (n + 1)
    columns = ["a", "b", "first_lag", "last_lag", "peak_lag", "peak_value", "p", "p_adjusted"]
    if m == 0:
        return pd.DataFrame({c: pd.Series(dtype="int64" if c in columns[:5] else "float64")
                             for c in columns})
    # No p-value is below 1 / (n + 1); a level the correction cannot reach
    # with these surrogates is refused rather than answered with no pairs.
    best = {"holm": m * floor, "fdr": floor, "none": floor}[correction]
    if best > alpha * (1.0 + 1e-12):
        needed = math.ceil((m if correction == "holm" else 1) / alpha - 1 - 1e-9)
        what = {"holm": f"Holm's correction over {m} pairs", "fdr": "Benjamini-Hochberg",
                "none": "an uncorrected test"}[correction]
        raise ValueError(
            f"significant: with {n} surrogates no p-value is below 1/{n + 1}, so {what} cannot "
            f"reach alpha = {alpha:g} (its smallest adjusted p is {best:.3g}); at least {needed} "
            f"surrogates are needed")
    adjusted = np.full(p.shape, np.nan)
    if correction == "holm":
        adjusted[tested] = holm(p[tested])
    elif correction == "fdr":
        adjusted[tested] = benjamini_hochberg(p[tested])
    else:
        adjusted[tested] = p[tested]
    chosen = np.flatnonzero(tested & (adjusted <= alpha))

    lags = np.asarray(result.lags)
    rows = []
    for q in chosen:
        x, mu = values[q], mean[q]
        outside = np.flatnonzero((x < lower[q]) | (x > upper[q]))
        # The peak: the lag farthest from the mean in units of the band's
        # half-width (the standardised distance |x - m| / s up to the
        # band's factor).
        half = upper[q] - mu
        with np.errstate(divide="ignore", invalid="ignore"):
            distance = np.where(half > 0, np.abs(x - mu) / half, -np.inf)
        distance = np.where(np.isnan(distance), -np.inf, distance)
        peak = int(np.argmax(distance))
        first, last = (outside[0], outside[-1]) if outside.size else (peak, peak)
        rows.append((int(pairs[q, 0]), int(pairs[q, 1]), int(lags[first]), int(lags[last]),
                     int(lags[peak]), float(x[peak]), float(p[q]), float(adjusted[q])))
    table = pd.DataFrame(rows, columns=columns)
    for c in columns[:5]:
        table[c] = table[c].astype("int64")
    return table
