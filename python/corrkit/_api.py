"""corrkit.scaled, corrkit.classic and corrkit.ccg: every pair of many
channels and trains in one call, on all cores, through the batch library,
here or on a Dask cluster (_distributed)."""

from __future__ import annotations

from typing import Any, Optional, Union

from numpy.typing import ArrayLike

from . import _distributed
from ._batch import DataSetLike, ProgressLike, Result, TrialsLike, _compute, _flag

__all__ = ["scaled", "classic", "ccg"]

_DATA_DOC = """\
    a : array_like or list of array_like or list of Neo objects
        Set A. Sampled channels: a 2-D array (n_channels, n_samples) or a
        1-D array (one channel); sample i of a channel lies at time i.
        float32, float64 and int16 channels are read where they are, with
        any positive strides, without a copy: a (n_samples, n_channels)
        recording (SpikeInterface traces, Neo signals, a memory-mapped raw
        file) is passed as its transpose ``x.T``. float64 samples are
        rounded to float32, as the plug-ins round them, int16 samples
        converted to float32 exactly; other real dtypes are converted to
        float64 first. Event trains: a list of 1-D arrays of
        time stamps in sampling units, each ascending (equal stamps are
        separate events; an empty train is allowed). int32 and int64 trains
        are read without a copy; other integers are converted, floats
        truncated toward zero (NaN and infinities are refused). A list of
        ``neo.SpikeTrain`` or of ``neo.AnalogSignal`` objects is converted
        to sampling units (see Notes).
    b : same kinds as `a`, optional
        Set B. None: the pairs of A with itself. Event trains against
        sampled channels put the trains in `a`."""

_COMMON_DOC = """\
    trials : int or array_like of shape (K, 2) or neo.Epoch
        A trial length T in sampling units (trial k covers [kT, (k+1)T);
        the last one is clipped to the signals; for trains alone as many
        trials as the latest event needs), or the [onset, offset) of every
        trial, each processed on its own, in the order given. No pair of
        samples or events from two different trials enters a result.
    pairs : array_like of shape (P, 2), optional
        0-based (index in a, index in b) of the pairs to compute, in result
        order. None: every pair of A x B.
    threads : int, optional
        Worker threads; None uses every core the process may use. The
        result is the same to the last bit for every thread count.
    keep_trials : bool, optional
        Also return every trial's own sums and counts (`trial_sum`,
        `trial_count`).
    progress : bool or callable, optional
        True shows a tqdm progress bar (when tqdm is installed; otherwise
        nothing is shown). A callable is called with the fraction done
        (0..1) about ten times a second, on the calling thread.
    sampling_rate : float or quantities.Quantity, optional
        The sampling rate (Hz when a plain number) of the time stamps of
        ``neo.SpikeTrain`` inputs when no ``neo.AnalogSignal`` gives it; with
        signals it must equal theirs.
    event_rate : float or quantities.Quantity, optional
        The rate (Hz) the trains' stamps are counted at, when it differs
        from the sampling units' (spikes at 30 kHz against an LFP at
        1 kHz): plain stamps t become ``t * fs / event_rate`` rounded to the
        nearest unit, halves away from zero (fs the signals' rate or
        `sampling_rate`); a ``neo.SpikeTrain`` whose own ``sampling_rate``
        differs from fs is accepted only when it equals `event_rate`.
        Without it, differing rates are refused.
    surrogate : {'shift', 'shuffle', 'jitter'}, optional
        Surrogate correlograms for significance, computed with the
        observed ones: 'shift' pairs trial k of `a` with trial k + s of `b`
        (cyclically) for every shift s = 1 .. K-1, or `surrogates` shifts
        drawn without repetition; 'shuffle' pairs trials by random
        permutations without fixed points; 'jitter' moves every event of
        `b`'s trains (of `a`'s train against signals) to a uniform time
        within its window of `jitter` units from its trial's onset, which
        keeps every window's count. Trials of different lengths are paired
        over their common length. The result then has `surrogate` (mean,
        pointwise and global bands, p-values) and `corrected`.
    surrogates : int, optional
        The number of surrogates: every shift for 'shift', 1000 for
        'shuffle' and 'jitter' when not given.
    jitter : int, optional
        J, the jitter window in sampling units (a time quantity with a
        sampling rate), for surrogate='jitter'.
    alpha : float, optional
        The two-sided level of the bands (0.05).
    seed : int, optional
        The seed: the same seed gives the same surrogates on every machine,
        for every thread count.
    client : distributed.Client, optional
        Run on a Dask cluster: the inputs are sent once to one worker, from
        which the others fetch them, the pairs split into blocks of whole
        pairs (runs of consecutive pairs of the result), each block computed
        as one task by the compiled engines (a worker runs as many tasks at
        once as it has threads, each on one thread unless `threads` asks for
        more), and the blocks gathered into the same result as the local
        call, to the last bit. The blocks of a worker that dies, or whose
        link is cut, are computed again on the others; a task that raises
        fails the call with the local call's error; a lost scheduler fails
        it at once with a RuntimeError naming it. Blocks are made small
        enough for the workers' memory limits, and a request that fits no
        worker raises MemoryError before anything is sent.
    block_size : int, optional
        With `client`: pairs per task (consecutive pairs of the result's
        list of pairs). None: eight tasks per worker thread, of equal size
        (for ccg over every pair: one block of whole rows of `a` per worker
        thread, a block size rounded up to whole rows).
    out : str or path, optional
        Also write the result's arrays to a Zarr store at this path (with
        `client`, block by block as the tasks finish, and the returned
        result's arrays are the store's ``zarr.Array`` objects, so the
        client never holds them whole). The store also keeps the request's
        fingerprint and which blocks are in, and reads back alone with
        :meth:`corrkit.Result.from_zarr`. An existing store is never
        replaced without `overwrite`.
    resume : bool, optional
        With `out`: continue the store that the same request began (its
        client died, say), computing only the blocks it lacks, to the bits
        of a run that was never interrupted; a complete store is read back.
        A store of another request (other data, parameters, pairs or seed)
        is refused with what differs.
    overwrite : bool, optional
        With `out`: replace an existing store."""

_NOTES_DOC = """\
    The computation runs with the interpreter lock released, on all
    threads; Ctrl-C stops it within a tenth of a second, also inside one
    long trial, and raises KeyboardInterrupt, with everything the call
    allocated freed.

    Neo objects: sampled channels are taken from ``neo.AnalogSignal``
    objects of one sampling rate (their channels in order, all of one unit
    and one ``t_start``); spike times are converted to sampling units as
    ``round((t - t0) * fs)``, rounded to the nearest unit (a spike time in
    seconds is a sample index times the sampling period, so truncation
    would move some stamps down by one). ``t0`` is the signals' ``t_start``,
    or for trains alone the earliest ``t_start`` of the trains; the result's
    `time_origin` reports it. Trials may then be a ``neo.Epoch`` (times and
    durations converted the same way), and `window`, `segment` and a
    trial length `trials` may be time quantities that are whole numbers of
    samples. Differing sampling rates, or units, raise ValueError: nothing is
    rescaled silently (a train's own ``sampling_rate`` is checked; Neo's
    default of 1 Hz stands for none given, and trains alone that state one
    rate give it). The result then also holds `lag_times` (seconds)."""


def _dispatch(family: str, a: Any, b: Any, *, client: Any, block_size: Any, out: Any, pairs: Any,
              progress: Any, sampling_rate: Any, resume: Any = False, overwrite: Any = False,
              **params: Any) -> Result:
    """The local call, or the distributed one when a Dask client is given;
    with `out`, the result's arrays also go to a Zarr store."""
    resume = _flag(resume, "resume")
    overwrite = _flag(overwrite, "overwrite")
    if out is None and (resume or overwrite):
        raise ValueError(f"{'resume' if resume else 'overwrite'}: only with out= (a Zarr store)")
    if client is None:
        if block_size is not None:
            raise ValueError("block_size: only with a Dask client")
        if out is not None:
            return _distributed.local(family, a, b, out=out, resume=resume, overwrite=overwrite,
                                      pairs=pairs, progress=progress, sampling_rate=sampling_rate,
                                      **params)
        return _compute(family, a, b, pairs=pairs, progress=progress,
                        sampling_rate=sampling_rate, **params)
    if progress not in (False, None):
        raise ValueError("progress: not shown for distributed calls (use the Dask dashboard)")
    return _distributed.compute(family, a, b, client=client, block_size=block_size, out=out,
                                params=params, pairs=pairs, sampling_rate=sampling_rate,
                                resume=resume, overwrite=overwrite)


def scaled(a: DataSetLike, b: Optional[DataSetLike] = None, *, segment: int, window: int,
           trials: TrialsLike, fisher: bool = False, pairs: Optional[ArrayLike] = None,
           threads: Optional[int] = None, keep_trials: bool = False, progress: ProgressLike = False,
           sampling_rate: Optional[float] = None, event_rate: Optional[float] = None,
           surrogate: Optional[str] = None, surrogates: Optional[int] = None,
           jitter: Optional[int] = None, alpha: float = 0.05, seed: int = 0, client: Any = None,
           block_size: Optional[int] = None, out: Any = None, resume: bool = False,
           overwrite: bool = False) -> Result:
    """Scaled correlograms of every pair of channels or trains.

    The segment-wise correlation of the three scaled plug-ins for many
    pairs at once: within every trial and for every lag, the two members of
    a pair are cut into segments of `segment` units, a coefficient is
    computed per segment, and the coefficients are averaged per lag. The
    coefficient follows from the kinds of `a` and `b`: Pearson (sampled x
    sampled, as SegcorrAnalog), phi (trains x trains, as SegcorrEvents) or
    point-biserial (trains x sampled, as SegcorrMixed). Each pair's result
    equals that plug-in's on the pair to the last bit.

    Parameters
    ----------
{data}
    segment : int
        S, the segment length in sampling units, 1 <= S <= T.
    window : int
        W, 1 <= W <= T: lags -W .. +W (a whole-number float is that
        integer).
{common}
    fisher : bool, optional
        Average through the Fisher Z transform.

    Returns
    -------
    Result
        `r` (mean coefficient), `sum`, `count`, `lags`, `trials`, `pairs`,
        `method`, and with `keep_trials` the per-trial `trial_sum` and
        `trial_count`. See :class:`corrkit.Result`.

    Raises
    ------
    TypeError
        An argument of the wrong type or dtype (complex, object, str, bool
        where numbers are needed); the message names the argument.
    ValueError
        Wrong shapes, descending trains, parameters out of range (S or W
        above T, W < 1), pairs out of range, mismatched Neo sampling rates
        or units; the message names the argument.
        A request the library refuses has the keyword it is about as
        its ``argument`` and the 0-based positions its message names (a
        train, a stamp, a range, a pair and its indices) as ``positions``.
    MemoryError
        The result or the working space could not be allocated.
    KeyboardInterrupt
        Ctrl-C during the computation.

    Notes
    -----
    A NaN sample leaves the coefficient of every segment that holds it
    undefined, and such a segment is left out of its lag **silently**, as
    the plug-ins do: the lag's `count` tells how many segments remained,
    and no value of the result is NaN because of it.

{notes}

    Examples
    --------
    >>> import numpy as np, corrkit
    >>> rng = np.random.default_rng(1)
    >>> lfp = rng.standard_normal((4, 20000)).astype(np.float32)
    >>> lfp[1, 3:] += lfp[0, :-3]          # channel 1 follows channel 0 by 3
    >>> res = corrkit.scaled(lfp, segment=25, window=10, trials=2000)
    >>> res.r.shape
    (4, 4, 21)
    >>> int(res.lags[np.nanargmax(res.r[0, 1])])
    3
    """
    return _dispatch("scaled", a, b, client=client, block_size=block_size, out=out, pairs=pairs,
                     resume=resume, overwrite=overwrite,
                     progress=progress, sampling_rate=sampling_rate, segment=segment,
                     window=window, trials=trials, fisher=fisher, normalize=0, threads=threads,
                     keep_trials=keep_trials, event_rate=event_rate, surrogate=surrogate,
                     surrogates=surrogates, jitter=jitter, alpha=alpha, seed=seed)


def classic(a: DataSetLike, b: Optional[DataSetLike] = None, *, window: int, trials: TrialsLike,
            normalize: Union[int, str] = 0, pairs: Optional[ArrayLike] = None,
            threads: Optional[int] = None,
            keep_trials: bool = False, progress: ProgressLike = False,
            sampling_rate: Optional[float] = None, event_rate: Optional[float] = None,
            method: str = "direct", surrogate: Optional[str] = None, surrogates: Optional[int] = None,
            jitter: Optional[int] = None, alpha: float = 0.05, seed: int = 0, client: Any = None,
            block_size: Optional[int] = None, out: Any = None, resume: bool = False,
            overwrite: bool = False) -> Result:
    """Classic correlograms of every pair of channels or trains.

    The three classic plug-ins for many pairs at once, chosen by the kinds
    of `a` and `b`: the lagged-product cross-correlogram (sampled x
    sampled, as RawcorrAnalog: single-precision sums of a[t] * b[t + d]
    within trials), the coincidence cross-correlogram (trains x trains, as
    RawcorrEvents: the count of events of b at t + d for every event of a
    at t) or the event-triggered average (trains x sampled, as
    RawcorrMixed). Each pair's result equals that plug-in's to the last
    bit.

    Parameters
    ----------
{data}
    window : int
        W, 1 <= W <= T: lags -W .. +W.
{common}
    method : {{'direct', 'fft'}}, optional
        For the lagged-product correlogram: 'direct' (the default) sums the
        products in the plug-in's single-precision order, to its bits;
        'fft' sums them through FFTs in double precision, much faster for
        wide windows, with a relative error per lag of a small multiple of
        the double epsilon times the sum of absolute products.
    normalize : int or str, optional
        The plug-ins' normalisation flag, or its name: 0 'unnormalized',
        1 'normalized', 2 'unnormalized-unbiased', 3 'normalized-unbiased'.
        lagged-product: 0 the sum s (biased), 1 s / Z (biased),
        2 (s / c) * Z, 3 s / c (c pairs at the lag, Z at lag 0);
        coincidence: 0 raw counts, 1 counts per reference event;
        triggered-average: 1 the mean sample, 0 the mean times the number
        of events. Coincidences and triggered averages have 0 and 1 only;
        any other number or name is refused.

    Returns
    -------
    Result
        `r` (the normalised correlogram), `lags`, `trials`, `pairs`,
        `method`, and with `keep_trials` the per-trial raw sums
        (`trial_sum`) and pair counts (`trial_count`). `sum` and `count`
        are None. See :class:`corrkit.Result`.

    Raises
    ------
    TypeError
        An argument of the wrong type or dtype; the message names it.
    ValueError
        Wrong shapes, descending trains, parameters out of range, a
        normalisation (number or name) the method does not have, pairs out
        of range, mismatched Neo sampling rates or units.
        A request the library refuses has the keyword it is about as
        its ``argument`` and the 0-based positions its message names (a
        train, a stamp, a range, a pair and its indices) as ``positions``.
    MemoryError
        The result or the working space could not be allocated.
    KeyboardInterrupt
        Ctrl-C during the computation.

    Notes
    -----
    A NaN sample enters the products or triggered averages it takes part
    in (IEEE arithmetic): every lag at which it meets a partner in its
    trial is NaN, which with `window` well inside the trials is every lag
    of every pair with that channel (with ``method='fft'``, every lag of
    the pair).

{notes}

    Examples
    --------
    >>> import numpy as np, corrkit
    >>> rng = np.random.default_rng(2)
    >>> units = [np.sort(rng.integers(0, 100000, 500)) for _ in range(3)]
    >>> units.append(units[0] + 2)          # a unit that fires 2 units later
    >>> res = corrkit.classic(units, window=5, trials=100000)
    >>> res.r.shape
    (4, 4, 11)
    >>> int(res.r[0, 3, res.window + 2])
    500
    """
    return _dispatch("classic", a, b, client=client, block_size=block_size, out=out, pairs=pairs,
                     resume=resume, overwrite=overwrite,
                     progress=progress, sampling_rate=sampling_rate, segment=0, window=window,
                     trials=trials, fisher=False, normalize=normalize, threads=threads,
                     keep_trials=keep_trials, algorithm=method, event_rate=event_rate,
                     surrogate=surrogate, surrogates=surrogates, jitter=jitter, alpha=alpha,
                     seed=seed)


def ccg(a: DataSetLike, b: Optional[DataSetLike] = None, *, bin: Any, window: Any,
        trials: Optional[TrialsLike] = None, span: Any = None, bins: str = "centered",
        self_pairs: bool = False, normalize: str = "count", pairs: Any = None,
        sampling_rate: Optional[float] = None, event_rate: Optional[float] = None,
        threads: Optional[int] = None, keep_trials: bool = False, progress: ProgressLike = False,
        surrogate: Optional[str] = None, surrogates: Optional[int] = None, jitter: Any = None,
        alpha: float = 0.05, seed: int = 0, client: Any = None, block_size: Optional[int] = None,
        out: Any = None, resume: bool = False, overwrite: bool = False) -> Result:
    """Spike-train correlograms of every pair of trains, in bins.

    For every pair (a[i], b[j]) and every event of a[i] at t_a and of
    b[j] at t_b in the same trial, the lag d = t_b - t_a (positive when
    b's event is later) is counted in its bin, exactly, on integer stamps.
    Bins are B sampling units wide and the correlogram reaches K bins on
    either side.

    Parameters
    ----------
    a : list of array_like or list of neo.SpikeTrain
        Event trains: 1-D arrays of time stamps in sampling units, each
        ascending (equal stamps are separate events; an empty train is
        allowed and counts nothing). Integers, or floats that are whole
        numbers (other floats are truncated toward zero). Sampled data is
        refused.
    b : same kind as `a`, optional
        Set B. None: the pairs of A with itself (autocorrelograms on the
        diagonal).
    bin : int or quantities.Quantity
        B >= 1, the bin width in sampling units, or a time (with a
        sampling rate) that is a whole number of samples.
    window : int or quantities.Quantity
        K >= 1, the half-window in bins; or a time (with a sampling rate):
        the half-width, which must be a whole number of bins (``bin=1 *
        pq.ms, window=50 * pq.ms`` at 30 kHz is B = 30, K = 50).
    trials : int or array_like of shape (T, 2) or neo.Epoch, optional
        A trial length, or the [onset, offset) of every trial (each
        counted on its own: no pair of events from two trials is counted).
        None (the default): the whole recording is one trial, from
        ``span`` when given, otherwise from the earliest stamp to one past
        the latest.
    span : (start, stop), optional
        With ``trials=None``: the recording's [start, stop) in sampling
        units (or times, with a sampling rate).
    bins : {'centered', 'floor'}, optional
        'centered' (the default): bin k holds the lags d with d / B rounded
        half away from zero equal to k, k = -K .. K (2K + 1 bins); the
        correlogram of (j, i) is the exact reverse of (i, j). For even B
        the centre bin holds B - 1 lags, every other bin B. 'floor': bin k
        holds kB <= d < (k + 1)B, k = -K .. K-1 (2K bins).
    self_pairs : bool, optional
        In an autocorrelogram (a train of `a` against itself, `b` omitted),
        count each event paired with itself at lag 0. False by default;
        distinct events with equal stamps always pair.
    normalize : {'count', 'per_reference', 'rate', 'expected'}, optional
        'count': the coincidence counts (exact integers). 'per_reference':
        counts / the events of a[i] in the trials. 'rate': Hz, counts /
        (those events x the bin's own width in seconds); needs a sampling
        rate. 'expected': observed / expected under independence within
        each trial (n_a n_b (L - |d|) / L^2 per trial of length L, summed
        over the trials and the bin's lags), so 1 is chance; NaN where
        nothing is expected.
    pairs : array_like of shape (P, 2) or 'upper', optional
        0-based (index in a, index in b) of the pairs to compute, in
        result order; 'upper' (with `b` omitted): the pairs i <= j,
        a-major, half the memory (with centred bins the others are their
        mirrors). None: every ordered pair.
    sampling_rate : float or quantities.Quantity, optional
        The rate of the sampling units (Hz): needed for time quantities,
        'rate' and ``lag_times``; Neo trains that state their own rate
        give it.
    event_rate : float or quantities.Quantity, optional
        The rate (Hz) the stamps are counted at when it is not
        `sampling_rate`: stamps t become ``t * sampling_rate /
        event_rate`` rounded to the nearest unit, halves away from zero.
    threads : int, optional
        Worker threads; None uses every core the process may use. The
        result is the same to the last bit for every thread count.
    keep_trials : bool, optional
        Also return every trial's own counts (`trial_sum`) and reference
        events (`trial_count`).
    progress : bool or callable, optional
        True shows a tqdm progress bar; a callable is called with the
        fraction done (0..1) about ten times a second.
    surrogate, surrogates, jitter, alpha, seed
        Surrogates for significance, as for :func:`classic` ('jitter'
        needs no trials; `jitter` in sampling units or as a time).
    client, block_size, out, resume, overwrite
        A Dask client to run on, its pairs per task, a Zarr store to write,
        and whether to resume or replace that store, as for :func:`classic`.

    Returns
    -------
    Result
        `r` (nA, nB, bins) for every pair, or (P, bins) for listed or
        'upper' pairs; `bin`, `window` (K), `convention`, `normalize`,
        `self_pairs`, `bin_edges`, `bin_centers`, `lag_counts`, `lags` (the
        bin indices k), `lag_times` (the bin centres in seconds, with a
        sampling rate), `span`, `trials`, `pairs`, and with surrogates
        `surrogate` and `corrected`. See :class:`corrkit.Result`.

    Raises
    ------
    TypeError
        An argument of the wrong type, or a number of sampling units that
        is not whole; the message names it.
    ValueError
        Sampled data, descending trains, parameters out of range, a time
        that is not a whole number of samples (or a half-width that is not
        a whole number of bins), unknown names, 'rate' without a sampling
        rate, trains at a rate that differs from the sampling units'
        without `event_rate`.
        A request the library refuses has the keyword it is about as
        its ``argument`` and the 0-based positions its message names (a
        train, a stamp, a range, a pair and its indices) as ``positions``.
    MemoryError
        The result or the working space could not be allocated.
    KeyboardInterrupt
        Ctrl-C during the computation.

    Notes
    -----
    The result's memory follows the bins: (2K + 1) x nA x nB x 8 bytes
    for all pairs.

    Examples
    --------
    >>> import numpy as np, corrkit
    >>> rng = np.random.default_rng(3)
    >>> fs = 30000                                   # stamps at 30 kHz
    >>> a = np.sort(rng.integers(0, 60 * fs, 600))
    >>> b = np.sort(np.concatenate([a + 90, rng.integers(0, 60 * fs, 600)]))
    >>> res = corrkit.ccg([a, b], bin=30, window=20, sampling_rate=fs)
    >>> res.r.shape                                  # 2K + 1 centred bins
    (2, 2, 41)
    >>> peak = np.argmax(res.r[0, 1])                # b follows a by 3 ms
    >>> int(res.lags[peak]), round(float(res.lag_times[peak]) * 1e3, 6)   # ms
    (3, 3.0)
    >>> int(res.r[0, 1, peak]) >= 600
    True
    """
    return _dispatch("ccg", a, b, client=client, block_size=block_size, out=out, pairs=pairs,
                     resume=resume, overwrite=overwrite,
                     progress=progress, sampling_rate=sampling_rate, bin=bin, window=window,
                     trials=trials, span=span, bins=bins, self_pairs=self_pairs,
                     normalize=normalize, threads=threads, keep_trials=keep_trials,
                     event_rate=event_rate, surrogate=surrogate, surrogates=surrogates,
                     jitter=jitter, alpha=alpha, seed=seed)


for _function in (scaled, classic):
    _function.__doc__ = _function.__doc__.format(data=_DATA_DOC, common=_COMMON_DOC, notes=_NOTES_DOC)
del _function
