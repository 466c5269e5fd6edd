"""Putative monosynaptic connections between spike trains: the binned
cross-correlograms of corrkit.ccg, tested pair by pair against their
hollowed-Gaussian predictor by the library's connection test."""

from __future__ import annotations

import math
import numbers
from typing import Any, Optional, Sequence, Tuple

import numpy as np

from . import _corrkit

__all__ = ["Connections", "connections"]

_KINDS = {1: "excitatory", 2: "inhibitory", 3: "synchrony"}


class Connections:
    """The result of :func:`connections`.

    Attributes
    ----------
    bin : int
        The bin width B used, in sampling units.
    window : int
        K: the correlograms reach K bins each side (2K + 1 centred bins).
    sampling_rate : float
        Hz.
    ccg : Result
        The correlograms (counts, centred bins) the test ran on.
    counts, predictor, p_excess, p_deficit : numpy.ndarray
        Per pair and bin, shaped like ``ccg.r``: (n, n, 2K + 1) for every
        ordered pair, (P, 2K + 1) for listed pairs. ``predictor`` is the
        hollowed-Gaussian convolution, ``p_excess`` and ``p_deficit`` the
        mid-p Poisson probabilities of a count at least / at most as
        extreme as observed.
    testable : numpy.ndarray
        bool per pair (shaped like ``ccg.r`` without its bin axis): False
        where the reference train has fewer than `min_spikes` events, and
        for a train against itself. Those pairs are not reported as
        unconnected: they were not tested.
    reference_spikes : numpy.ndarray
        int64 per pair: the reference train's events in the trials.
    zero_lag_peak : numpy.ndarray
        bool per pair: a significant excess at the lags of the synchrony
        window (common input, or spikes sorted twice).
    table : pandas.DataFrame
        One row per finding: ``pre``, ``post`` (unit ids, or indices),
        ``kind`` ('excitatory', 'inhibitory' or 'synchrony'), ``peak_lag``
        (samples; post later than pre), ``peak_lag_ms``, ``count`` and
        ``predictor`` at the peak, ``transmission`` (the window's excess
        count over the predictor per reference spike; negative for
        deficits) and ``p`` (the peak's p-value times the window's bin
        count, Bonferroni).
    options : dict
        Every parameter of the test, in milliseconds and bins.
    """

    def __repr__(self) -> str:
        kinds = self.table["kind"].value_counts().to_dict() if len(self.table) else {}
        found = ", ".join(f"{v} {k}" for k, v in sorted(kinds.items())) or "none found"
        return (f"<corrkit.Connections {int(self.testable.sum())} testable pairs of "
                f"{self.testable.size}, bins of {self.bin} samples, K = {self.window}: {found}>")


def _positive_ms(value: Any, name: str) -> float:
    if isinstance(value, bool) or not isinstance(value, numbers.Real) or not math.isfinite(value) \
            or value < 0:
        raise ValueError(f"{name}: a time in milliseconds >= 0, got {value!r}")
    return float(value)


def _window_ms(value: Any, name: str) -> Tuple[float, float]:
    try:
        start, stop = value
    except (TypeError, ValueError):
        raise ValueError(f"{name}: give (start, stop) in milliseconds, got {value!r}") from None
    start, stop = _positive_ms(start, name), _positive_ms(stop, name)
    if stop < start:
        raise ValueError(f"{name}: start {start:g} ms is after stop {stop:g} ms")
    return start, stop


def _bins_within(start_ms: float, stop_ms: float, bin_ms: float, name: str) -> Tuple[int, int]:
    """The bins k >= 1 whose centres k * bin lie within [start, stop]."""
    first = max(1, math.ceil(start_ms / bin_ms - 1e-9))
    last = math.floor(stop_ms / bin_ms + 1e-9)
    if last < first:
        raise ValueError(f"{name}: no bin centre of {bin_ms:g} ms bins lies within "
                         f"{start_ms:g} .. {stop_ms:g} ms")
    return first, last


def _samples(value: Any, rate: float, name: str) -> int:
    """An int of sampling units, or a time quantity as a whole number of
    them."""
    if isinstance(value, (numbers.Integral, np.integer)) and not isinstance(value, bool):
        return int(value)
    if hasattr(value, "rescale"):
        units = float(value.rescale("s").magnitude) * rate
        if abs(units - round(units)) > 1e-9 * max(1.0, abs(units)):
            raise ValueError(f"{name}: {value} is {units:g} samples at {rate:g} Hz, not a whole number")
        return int(round(units))
    raise TypeError(f"{name}: an int of sampling units or a time quantity, got {value!r}")


def _reference_spikes(trains: Sequence[np.ndarray], trials: np.ndarray) -> np.ndarray:
    """Each train's events within the trials the correlograms counted."""
    out = np.zeros(len(trains), dtype=np.int64)
    for i, t in enumerate(trains):
        t = np.asarray(t)
        onsets = np.searchsorted(t, trials[:, 0], side="left")
        offsets = np.searchsorted(t, trials[:, 1], side="left")
        out[i] = int((offsets - onsets).sum())
    return out


def connections(trains: Sequence[Any], sampling_rate: float, *, bin: Any = None, window: Any = None,
                pairs: Any = None, trials: Any = None, span: Any = None, unit_ids: Any = None,
                sigma_ms: float = 5.0, hollow: float = 0.6,
                excitatory_ms: Tuple[float, float] = (0.8, 2.8),
                inhibitory_ms: Tuple[float, float] = (0.8, 4.8), synchrony_ms: float = 0.5,
                alpha: float = 0.001, alpha_inhibitory: Optional[float] = None,
                alpha_synchrony: Optional[float] = None, min_spikes: int = 100,
                threads: Optional[int] = None, progress: Any = False) -> Connections:
    """Putative monosynaptic connections among spike trains.

    For every ordered pair (pre, post) the binned cross-correlogram of
    post's spikes around pre's (centred bins) is compared, bin by bin, with
    its predictor: the correlogram convolved with a partially hollowed
    Gaussian, the slow co-modulation of the two trains without the fast
    interaction. A bin's count n against the predictor's mean gives the
    Poisson mid-p values ``p_excess = P(X > n) + P(X = n) / 2`` and
    ``p_deficit = P(X < n) + P(X = n) / 2``.

    - excitatory (pre drives post): some bin of the excitatory window after
      pre's spikes has p_excess below ``alpha / (the window's bins)``, and
      its count exceeds every count of the mirrored window before them;
    - inhibitory: likewise with p_deficit (below ``alpha_inhibitory /
      (bins)``) and a count below every count of the mirrored window;
    - synchrony: an inhibitory finding beside a significant zero-lag peak
      (some bin within ``synchrony_ms`` of lag 0 with p_excess below
      ``alpha_synchrony / (its bins)``). Common input or a unit sorted twice
      makes such a peak, and the refractory period carves troughs on both of
      its sides: they are not inhibition.

    Parameters
    ----------
    trains : list of array_like or of neo.SpikeTrain
        Spike times per unit: ascending integers in sampling units (such as
        ``corrkit.read_phy(folder).trains``); SpikeTrains (times) are
        rounded to the nearest sample at `sampling_rate`.
    sampling_rate : float
        Hz.
    bin : int or quantities.Quantity, optional
        The bin width: samples, or a time that is a whole number of them.
        Default: 0.5 ms, rounded to whole samples (15 at 30 kHz).
    window : int or quantities.Quantity, optional
        The half-window: K bins, or a time that is a whole number of bins.
        Default: 50 ms, rounded to whole bins.
    pairs : array_like (P, 2), optional
        (pre, post) indices; every ordered pair by default.
    trials, span : optional
        As in :func:`corrkit.ccg`: by default the whole recording is one
        trial, from `span` (start, stop) in samples when given.
    unit_ids : array_like, optional
        The ids the table names units by (indices by default).
    sigma_ms : float, optional
        The Gaussian's standard deviation (5 ms; in bins, sigma_ms / bin).
    hollow : float, optional
        The fraction of the Gaussian's centre weight taken out (0.6).
    excitatory_ms, inhibitory_ms : (float, float), optional
        The windows after pre's spike: the bins whose centres lie within
        them (0.8 .. 2.8 ms and 0.8 .. 4.8 ms).
    synchrony_ms : float, optional
        The zero-lag peak's half-width: the bins whose centres lie within
        +- synchrony_ms of 0 (0.5 ms).
    alpha, alpha_inhibitory, alpha_synchrony : float, optional
        The levels before the Bonferroni correction over each window's bins
        (0.001; the other two default to `alpha`).
    min_spikes : int, optional
        Pairs whose pre has fewer spikes are not testable (100).
    threads, progress : optional
        As in :func:`corrkit.ccg`.

    Returns
    -------
    Connections

    Notes
    -----
    A train against itself is never tested. The tests of all pairs are not
    corrected for their number: with the default alpha = 0.001 spread over
    a window of 4 bins, about 1 in 1000 unconnected pairs is reported by
    chance in each direction and kind.
    """
    from . import ccg as _ccg
    import pandas as pd

    if isinstance(sampling_rate, bool) or not isinstance(sampling_rate, numbers.Real) \
            or not sampling_rate > 0 or not math.isfinite(sampling_rate):
        raise ValueError(f"sampling_rate: a positive number of Hz, got {sampling_rate!r}")
    rate = float(sampling_rate)
    if not isinstance(trains, (list, tuple)) or len(trains) == 0:
        raise ValueError("trains: give a list of spike-time arrays (one per unit)")
    # neo.SpikeTrain (or any time quantity): stamps at the sampling rate,
    # rounded to the nearest sample.
    trains = [np.round(np.asarray(t.rescale("s").magnitude, dtype=np.float64) * rate).astype(np.int64)
              if hasattr(t, "rescale") else np.asarray(t) for t in trains]
    b = max(1, round(0.0005 * rate)) if bin is None else _samples(bin, rate, "bin")
    if b < 1:
        raise ValueError(f"bin: the bin width must be at least 1 sample, got {b}")
    if window is None:
        k = max(1, round(0.05 * rate / b))
    elif isinstance(window, (numbers.Integral, np.integer)) and not isinstance(window, bool):
        k = int(window)
    else:
        width = _samples(window, rate, "window")
        if width % b:
            raise ValueError(f"window: {window} is {width} samples, not a whole number of bins of {b}")
        k = width // b
    bin_ms = 1000.0 * b / rate
    e_first, e_last = _bins_within(*_window_ms(excitatory_ms, "excitatory_ms"), bin_ms, "excitatory_ms")
    i_first, i_last = _bins_within(*_window_ms(inhibitory_ms, "inhibitory_ms"), bin_ms, "inhibitory_ms")
    sync_half = math.floor(_positive_ms(synchrony_ms, "synchrony_ms") / bin_ms + 1e-9)
    for name, value in (("alpha", alpha), ("alpha_inhibitory", alpha_inhibitory),
                        ("alpha_synchrony", alpha_synchrony)):
        if value is not None and (isinstance(value, bool) or not isinstance(value, numbers.Real)
                                  or not 0.0 < value < 1.0):
            raise ValueError(f"{name}: a number between 0 and 1, got {value!r}")
    if isinstance(min_spikes, bool) or not isinstance(min_spikes, (numbers.Integral, np.integer)) \
            or min_spikes < 0:
        raise ValueError(f"min_spikes: a whole number >= 0, got {min_spikes!r}")
    if isinstance(hollow, bool) or not isinstance(hollow, numbers.Real):
        raise ValueError(f"hollow: a fraction in [0, 1], got {hollow!r}")
    sigma_bins = _positive_ms(sigma_ms, "sigma_ms") / bin_ms
    if k < max(e_last, i_last, sync_half, 1):
        raise ValueError(f"window: K = {k} bins does not reach the test's windows "
                         f"({max(e_last, i_last)} bins)")
    if unit_ids is None:
        ids = np.arange(len(trains), dtype=np.int64)
    else:
        ids = np.asarray(unit_ids)
        if ids.shape != (len(trains),):
            raise ValueError(f"unit_ids: one id per train ({len(trains)}), got shape {ids.shape}")

    options = dict(sigma=sigma_bins, hollow=float(hollow), excitatory_first=e_first,
                   excitatory_last=e_last, inhibitory_first=i_first, inhibitory_last=i_last,
                   synchrony_half=sync_half, alpha_excitatory=float(alpha),
                   alpha_inhibitory=float(alpha if alpha_inhibitory is None else alpha_inhibitory),
                   alpha_synchrony=float(alpha if alpha_synchrony is None else alpha_synchrony),
                   min_reference_spikes=int(min_spikes), threads=0 if threads is None else int(threads))

    res = _ccg(trains, bin=b, window=k, bins="centered", normalize="count", pairs=pairs,
               trials=trials, span=span, sampling_rate=rate, threads=threads, progress=progress)
    bins = res.r.shape[-1]
    lead = res.r.shape[:-1]
    pair_index = np.asarray(res.pairs, dtype=np.int64).reshape(-1, 2)
    spikes = _reference_spikes(trains, np.asarray(res.trials))
    reference = spikes[pair_index[:, 0]]
    counts = np.ascontiguousarray(res.r.reshape(-1, bins))
    raw = _corrkit.test_connections(counts, reference, options)

    self_pair = pair_index[:, 0] == pair_index[:, 1]
    testable = raw["testable"].astype(bool) & ~self_pair
    out = Connections()
    out.bin, out.window, out.sampling_rate, out.ccg = b, k, rate, res
    out.counts = res.r
    out.predictor = raw["predictor"].reshape(res.r.shape)
    out.p_excess = raw["p_excess"].reshape(res.r.shape)
    out.p_deficit = raw["p_deficit"].reshape(res.r.shape)
    out.testable = testable.reshape(lead)
    out.reference_spikes = reference.reshape(lead)
    out.zero_lag_peak = raw["zero_lag_peak"].astype(bool).reshape(lead)
    out.options = dict(options, bin=b, window=k, bin_ms=bin_ms, sigma_ms=float(sigma_ms),
                       excitatory_ms=tuple(excitatory_ms), inhibitory_ms=tuple(inhibitory_ms),
                       synchrony_ms=float(synchrony_ms))

    frames = []
    for name in ("excitatory", "inhibitory"):
        kind = raw[name + "_kind"]
        found = np.flatnonzero((kind != 0) & testable)
        lag = raw[name + "_peak_lag"][found].astype(np.int64) * b
        frames.append(pd.DataFrame({
            "pre": ids[pair_index[found, 0]], "post": ids[pair_index[found, 1]],
            "kind": [_KINDS[int(v)] for v in kind[found]],
            "peak_lag": lag, "peak_lag_ms": lag * (1000.0 / rate),
            "count": raw[name + "_count"][found], "predictor": raw[name + "_predictor"][found],
            "transmission": raw[name + "_transmission"][found], "p": raw[name + "_p"][found],
            "_order": found}))
    table = pd.concat(frames, ignore_index=True).sort_values(["_order", "kind"], kind="stable")
    out.table = table.drop(columns="_order").reset_index(drop=True)
    return out
