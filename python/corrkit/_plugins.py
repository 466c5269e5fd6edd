"""The six plug-ins as Python functions, quiet, with their argument order.

Each function runs the plug-in's own entry frame (the code behind the
``.mex`` file) on the arguments given, so that the argument checks, the
conversions (every value to double, then samples to the nearest float32 and
time stamps and parameters truncated toward zero to int32) and the refusal
messages are the plug-in's. Nothing is printed.
"""

from __future__ import annotations

from typing import Any

import numpy as np
from numpy.typing import ArrayLike, NDArray

from . import _corrkit

__all__ = [
    "segcorr_analog",
    "segcorr_events",
    "segcorr_mixed",
    "rawcorr_analog",
    "rawcorr_events",
    "rawcorr_mixed",
]


def _argument(value: Any) -> np.ndarray:
    """`value` as a MEX host would hand it to the plug-in.

    Real numbers of a class the plug-ins read (bool, 8- to 64-bit integers,
    float32, float64) pass as they are, made C-contiguous in native byte
    order (for a vector that is also the column order MATLAB stores).
    Other real floats (float16, long double) become float64, as MATLAB has
    no such class. Complex, object, string and date arrays pass unchanged:
    the entry frame refuses them with the plug-in's message.
    """
    try:
        array = np.asarray(value)
    except (TypeError, ValueError):
        # Ragged nesting and the like: not an array, refused as "other".
        return np.empty((1, 1), dtype=object)
    kind = array.dtype.kind
    if kind in "biu" or (kind == "f" and array.dtype.itemsize in (4, 8)):
        return np.ascontiguousarray(array, dtype=array.dtype.newbyteorder("="))
    if kind == "f":
        return np.ascontiguousarray(array, dtype=np.float64)
    return array


def _run(name: str, *arguments: Any) -> NDArray[np.float64]:
    return _corrkit.run_plugin(name, [_argument(a) for a in arguments])


_PARAMETERS_NOTE = """\
    Scalars may be any real number, bool or 0-d or larger array (the first
    element is used) and are truncated toward zero to 32-bit integers; NaN
    and values outside that range become -2147483648."""

_RAISES_SCALED = """\
    Raises
    ------
    TypeError
        An argument that is not real numbers (complex, object, str); the
        message is the plug-in's, e.g. ``"{example}"``.
    ValueError
        A vector argument with more than one row and more than one column,
        an empty scalar, or parameters outside ``1 <= S <= T`` and
        ``1 <= W <= T`` (the plug-in's parameter error message)."""

_RAISES_CLASSIC = """\
    Raises
    ------
    TypeError
        An argument that is not real numbers (complex, object, str); the
        message is the plug-in's, e.g. ``"{example}"``.
    ValueError
        A vector argument with more than one row and more than one column,
        an empty scalar, or parameters outside ``1 <= W <= T`` (the
        plug-in's parameter error message)."""


def segcorr_analog(S: ArrayLike, W: ArrayLike, T: ArrayLike, a: ArrayLike, b: ArrayLike,
                   fisher: ArrayLike = 0) -> NDArray[np.float64]:
    """Scaled correlogram of two sampled signals (the SegcorrAnalog plug-in).

    Both signals are cut into trials of `T` samples. Within every trial and
    for every lag d, the stretches of the two signals that overlap at that
    lag are cut into consecutive segments of `S` samples, the Pearson
    coefficient of every segment pair is computed, and the coefficients are
    averaged per lag over all segments and trials (plainly, or through the
    Fisher Z transform). A positive lag d pairs `a` at time t with `b` at
    time t + d.

    Parameters
    ----------
    S : int
        ScaleSegmentSize, the segment length in samples.
    W : int
        CorrelationWindow: lags -W .. +W.
    T : int
        TrialLength in samples.
    a, b : array_like
        SamplesA, SamplesB: vectors of real numbers (any shape with one row
        or one column), rounded to float32.
    fisher : int, optional
        UseFisherZTransform: 1 averages through the Fisher Z transform.

    Returns
    -------
    numpy.ndarray
        float64, shape (3, 2W+1); column W is lag 0. Row 0: the mean
        coefficient per lag, row 1: their sum (with Fisher: 1.12 tanh of the
        summed z), row 2: their count. NaN where a lag has no coefficient.

{raises}

    Notes
    -----
{parameters}
    The result equals the ``.mex`` file's on the same inputs bit for bit.
    The call cannot be interrupted; use :func:`corrkit.scaled` for long
    recordings.

    Examples
    --------
    >>> import numpy as np, corrkit
    >>> rng = np.random.default_rng(0)
    >>> a = rng.standard_normal(4000)
    >>> b = np.roll(a, 3) + rng.standard_normal(4000)
    >>> R = corrkit.segcorr_analog(25, 10, 2000, a, b)
    >>> int(np.nanargmax(R[0])) - 10
    3
    """
    return _run("segcorr_analog", S, W, T, a, b, fisher)


def segcorr_events(S: ArrayLike, W: ArrayLike, T: ArrayLike, a: ArrayLike, b: ArrayLike,
                   fisher: ArrayLike = 0) -> NDArray[np.float64]:
    """Scaled correlogram of two event trains (the SegcorrEvents plug-in).

    Each train is a 0/1 variable over the time units. A time stamp t lies in
    trial ``int(t / T)`` (toward zero); only trials in which both trains have
    events are used. Within such a trial and for every lag d, the time axis
    is cut into segments of `S` units; in every segment where both trains
    have events the phi coefficient is computed, and the coefficients are
    averaged per lag (plainly or through the Fisher Z transform). A positive
    lag d pairs an event of `a` at t with one of `b` at t + d.

    Parameters
    ----------
    S, W, T : int
        ScaleSegmentSize, CorrelationWindow (lags -W .. +W), TrialLength.
    a, b : array_like
        TimeStampsA, TimeStampsB: time stamps in sampling units, expected in
        ascending order (not verified), truncated toward zero to int32.
    fisher : int, optional
        UseFisherZTransform: 1 averages through the Fisher Z transform.

    Returns
    -------
    numpy.ndarray
        float64, shape (3, 2W+1): mean coefficient, sum, count per lag, as
        for :func:`segcorr_analog`.

{raises}

    Notes
    -----
{parameters}
    The result equals the ``.mex`` file's on the same inputs bit for bit.
    """
    return _run("segcorr_events", S, W, T, a, b, fisher)


def segcorr_mixed(S: ArrayLike, W: ArrayLike, T: ArrayLike, a: ArrayLike, b: ArrayLike,
                  fisher: ArrayLike = 0) -> NDArray[np.float64]:
    """Scaled correlogram of an event train against a signal (SegcorrMixed).

    The train `a` is a two-valued variable (1 at its time stamps) cut into
    trials of `T` units; only trials that hold events are used. Within such
    a trial and for every lag d, the trial is cut into segments of `S`
    units, and for each segment led by an event the point-biserial
    coefficient of its events against the `S` samples of `b` shifted by d is
    computed; the coefficients are averaged per lag (plainly or through the
    Fisher Z transform). Lag d pairs an event at t with the sample at t + d.

    Parameters
    ----------
    S, W, T : int
        ScaleWindow, CorrelationWindow (lags -W .. +W), TrialLength.
    a : array_like
        TimeStampsA: time stamps in sampling units (ascending), truncated
        toward zero to int32.
    b : array_like
        SamplesB: the signal, rounded to float32; sample i lies at time i.
    fisher : int, optional
        UseFisherZTransform: 1 averages through the Fisher Z transform.

    Returns
    -------
    numpy.ndarray
        float64, shape (3, 2W+1): mean coefficient, sum, count per lag.

{raises}

    Notes
    -----
{parameters}
    The result equals the ``.mex`` file's on the same inputs bit for bit.
    """
    return _run("segcorr_mixed", S, W, T, a, b, fisher)


def rawcorr_analog(W: ArrayLike, T: ArrayLike, a: ArrayLike, b: ArrayLike,
                   normalize: ArrayLike = 0) -> NDArray[np.float64]:
    """Classic cross-correlogram of two sampled signals (RawcorrAnalog).

    For every lag d from -W to +W, the products ``a[t] * b[t + d]`` are
    summed in single precision over all t at which both samples lie in the
    same trial of `T` samples.

    Parameters
    ----------
    W, T : int
        CorrelationWindow (lags -W .. +W), TrialLength.
    a, b : array_like
        SamplesA, SamplesB, rounded to float32.
    normalize : int, optional
        NormalizeFlag, truncated toward zero: 0 (and any value other than
        1, 2, 3) the sum s; 1 s / Z; 2 (s / c) * Z; 3 s / c, with c the
        number of pairs at the lag and Z that at lag 0.

    Returns
    -------
    numpy.ndarray
        float64, shape (1, 2W+1); column W is lag 0. A lag without pairs
        gives 0; an empty input a row of NaN.

{raises}

    Notes
    -----
{parameters}
    The result equals the ``.mex`` file's on the same inputs bit for bit.
    """
    return _run("rawcorr_analog", W, T, a, b, normalize)


def rawcorr_events(W: ArrayLike, T: ArrayLike, a: ArrayLike, b: ArrayLike,
                   normalize: ArrayLike = 0) -> NDArray[np.float64]:
    """Coincidence cross-correlogram of two event trains (RawcorrEvents).

    Every event of `a` is a reference event; for each reference event at t
    and each event of `b` at t + d in the same trial (``int(t / T)``) with
    -W <= d <= W, the count of lag d grows by one.

    Parameters
    ----------
    W, T : int
        CorrelationWindow (lags -W .. +W), TrialLength.
    a, b : array_like
        TimeStampsA, TimeStampsB in sampling units, ascending, truncated
        toward zero to int32.
    normalize : int, optional
        Normalize: 1 divides the counts by the number of reference events;
        any other value returns the raw counts.

    Returns
    -------
    numpy.ndarray
        float64, shape (1, 2W+1); all NaN only when a train is empty.

{raises}

    Notes
    -----
{parameters}
    The result equals the ``.mex`` file's on the same inputs bit for bit.
    """
    return _run("rawcorr_events", W, T, a, b, normalize)


def rawcorr_mixed(W: ArrayLike, T: ArrayLike, a: ArrayLike, b: ArrayLike,
                  normalize: ArrayLike = 0) -> NDArray[np.float64]:
    """Event-triggered average of a sampled signal (RawcorrMixed).

    Every event of `a` at time t contributes, for each lag d = -W .. W, the
    sample ``b[t + d]`` when that sample lies in the same trial of `T` units
    and inside the signal.

    Parameters
    ----------
    W, T : int
        CorrelationWindow (lags -W .. +W), TrialLength.
    a : array_like
        TimeStampsA in sampling units (ascending), truncated to int32.
    b : array_like
        SamplesB, rounded to float32.
    normalize : int, optional
        Normalize: 1 gives the mean of the samples found at each lag; any
        other value that mean times the number of events processed.

    Returns
    -------
    numpy.ndarray
        float64, shape (1, 2W+1). NaN at a lag that no event reached.

{raises}

    Notes
    -----
{parameters}
    The result equals the ``.mex`` file's on the same inputs bit for bit.
    """
    return _run("rawcorr_mixed", W, T, a, b, normalize)


# Each docstring's example refusal is the one its own plug-in gives for a
# complex first vector.
for _function, _raises, _example in (
        (segcorr_analog, _RAISES_SCALED, "SegcorrAnalog: argument 4\n        (SamplesA)"),
        (segcorr_events, _RAISES_SCALED, "SegcorrEvents: argument 4\n        (TimeStampsA)"),
        (segcorr_mixed, _RAISES_SCALED, "SegcorrMixed: argument 4\n        (TimeStampsA)"),
        (rawcorr_analog, _RAISES_CLASSIC, "RawcorrAnalog: argument 3\n        (SamplesA)"),
        (rawcorr_events, _RAISES_CLASSIC, "RawcorrEvents: argument 3\n        (TimeStampsA)"),
        (rawcorr_mixed, _RAISES_CLASSIC, "RawcorrMixed: argument 3\n        (TimeStampsA)")):
    _raises = _raises.format(example=_example + " must be a real vector")
    _function.__doc__ = _function.__doc__.format(raises=_raises, parameters=_PARAMETERS_NOTE)
del _function, _raises, _example
