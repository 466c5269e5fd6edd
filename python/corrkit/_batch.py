"""The batch library's calls from Python: the arguments shaped and checked,
the library called, and its flat result arrays given their shapes in a
Result; the arithmetic is the library's, and it is the plug-ins' to the
last bit. The public functions are in _api.
"""

from __future__ import annotations

import numbers
from typing import Any, Callable, Dict, Optional, Sequence, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike, NDArray

from . import _corrkit, _neo

__all__ = ["Result", "Surrogates", "default_thread_count"]

# What the public functions take: sampled channels (an array), event trains
# (a sequence of 1-D arrays) or Neo objects; a trial length or ranges (or a
# neo.Epoch); window and segment as integers (or Neo time quantities).
DataSetLike = Union[ArrayLike, Sequence[ArrayLike]]
TrialsLike = Union[int, ArrayLike]
ProgressLike = Union[bool, Callable[[float], Any]]

_INT32_MAX = 2**31 - 1
_INT64_MAX = 2**63 - 1


def _exceeds_int64(array: np.ndarray) -> bool:
    """Whether an unsigned array holds a value that int64 cannot: compared as
    uint64, since against a Python int NumPy compares in float64, where 2^63
    equals 2^63 - 1 and the value would wrap negative."""
    return array.dtype.kind == "u" and array.size > 0 and array.max() > np.uint64(_INT64_MAX)

class Surrogates:
    """The surrogate correlograms of a call with ``surrogate=``.

    Attributes
    ----------
    method : str
        ``"shift"``, ``"shuffle"`` or ``"jitter"``.
    n : int
        The number of surrogates.
    seed : int
        The seed they were drawn from.
    alpha : float
        The two-sided level of the bands.
    mean : numpy.ndarray
        Per pair and lag (shaped like the result's `r`): the surrogates'
        mean.
    lower, upper : numpy.ndarray
        The pointwise band: the alpha/2 and 1 - alpha/2 quantiles of the
        surrogates at each lag (linear between order statistics).
    global_lower, global_upper : numpy.ndarray
        The global band m -+ q s, which the whole correlogram leaves in
        alpha of the surrogates: m and s the lag's surrogate mean and
        standard deviation, q the 1 - alpha quantile of every surrogate's
        largest ``|x - m| / s`` over the lags. It holds where the mean is
        not flat too (a shift predictor of stimulus-locked trains).
    p : numpy.ndarray
        Per lag, ``(1 + #surrogates at least as far from the mean as the
        observed value) / (1 + n)``.
    global_p : numpy.ndarray
        Per pair (shaped like `r` without its lag axis): the max-statistic
        p-value of the whole correlogram, ``(1 + #surrogates whose largest
        |x - m| / s over the lags is at least the observed one's) /
        (1 + n)``, over the lags where s > 0; NaN where no lag has a
        spread. It is the p-value of "the correlogram leaves its global
        band" and never below ``1 / (n + 1)``.

    NaN at a lag whose surrogates are all undefined.
    """

    method: str
    n: int
    seed: int
    alpha: float
    mean: NDArray[np.float64]
    lower: NDArray[np.float64]
    upper: NDArray[np.float64]
    global_lower: NDArray[np.float64]
    global_upper: NDArray[np.float64]
    p: NDArray[np.float64]
    global_p: NDArray[np.float64]

    # The per-lag arrays, each shaped like the result's `r`.
    ARRAYS = ("mean", "lower", "upper", "global_lower", "global_upper", "p")
    # The per-pair arrays, shaped like `r` without its lag axis.
    PAIR_ARRAYS = ("global_p",)

    @classmethod
    def from_arrays(cls, arrays: dict, *, method: str, n: int, seed: int, alpha: float) -> "Surrogates":
        s = cls.__new__(cls)
        s.method, s.n, s.seed, s.alpha = method, int(n), int(seed), float(alpha)
        for name in cls.ARRAYS + cls.PAIR_ARRAYS:
            setattr(s, name, arrays[name])
        return s

    def __repr__(self) -> str:
        return f"<corrkit.Surrogates {self.method}, n = {self.n}, seed = {self.seed}, alpha = {self.alpha}>"


class Result:
    """The correlograms of one :func:`scaled`, :func:`classic` or
    :func:`ccg` call.

    Attributes
    ----------
    method : str
        ``"pearson"``, ``"phi"`` or ``"point-biserial"`` (scaled),
        ``"lagged-product"``, ``"coincidence"`` or ``"triggered-average"``
        (classic), or ``"binned-count"`` (ccg); it follows from the family
        and the kinds of `a` and `b`.
    family : str
        ``"scaled"``, ``"classic"`` or ``"ccg"``.
    window : int
        W; the lags are -W .. +W. For ccg: K, the half-window in bins.
    lags : numpy.ndarray
        int64, shape (2W+1,): the lag of each bin in sampling units. A
        positive lag means the second member of the pair later. For ccg:
        the bin indices k (-K .. K centred, -K .. K-1 floor).
    r : numpy.ndarray
        float64. Every pair of A x B: shape (nA, nB, 2W+1), ``r[i, j]`` the
        correlogram of a[i] against b[j]. With `pairs` (or ccg's
        ``pairs='upper'``): shape (P, 2W+1) in the order given. Scaled: the
        mean coefficient per lag; classic: the normalised value; ccg: the
        bins' counts or their normalisation (its own number of bins). NaN
        where a bin has no value.
    sum, count : numpy.ndarray or None
        Scaled family: the sum of the coefficients (with Fisher: 1.12 tanh
        of the summed z) and their number, shaped like `r`. None for the
        classic family.
    trials : numpy.ndarray
        int64, shape (K, 2): the [onset, offset) of every trial used, in
        sampling units.
    pairs : numpy.ndarray
        int64, shape (P, 2): the (index in a, index in b) of every result
        row, in result order (a-major for all pairs).
    all_pairs : bool
        True when the result holds every pair of A x B.
    trial_sum, trial_count : numpy.ndarray or None
        With ``keep_trials=True``, per pair, trial and lag: shape
        (nA, nB, K, 2W+1) or (P, K, 2W+1). Scaled: each trial's own sum and
        count of coefficients; classic: each trial's raw sum (products,
        coincidences or samples) and its number of pairs (sample pairs,
        reference events or samples). None otherwise.
    sampling_rate : quantities.Quantity or None
        With Neo inputs or ``sampling_rate=``: the rate of the sampling
        units, in Hz.
    lag_times : quantities.Quantity or None
        With a sampling rate: `lags` in seconds (for ccg: `bin_centers`).
    time_origin : quantities.Quantity or None
        With Neo inputs: the time (s) that sampling unit 0 stands for.
    bin : int or None
        ccg: B, the bin width in sampling units (None for the others, as
        are the attributes below up to `span`).
    convention : str or None
        ccg: ``"centered"`` or ``"floor"``.
    normalize : str or None
        ccg: ``"count"``, ``"per_reference"``, ``"rate"`` or
        ``"expected"``.
    self_pairs : bool or None
        ccg: whether each event paired with itself is counted in
        autocorrelograms.
    bin_edges : numpy.ndarray or None
        ccg: int64, one more than the bins: bin k covers the lags
        ``[bin_edges[k], bin_edges[k+1])`` in sampling units.
    bin_centers : numpy.ndarray or None
        ccg: float64, per bin: its nominal centre in sampling units (k B
        centred, (k + 1/2) B floor).
    lag_counts : numpy.ndarray or None
        ccg: int64, per bin: the number of integer lags it holds (B, and
        B - 1 in the centre bin of even B centred).
    span : tuple of int or None
        ccg with ``trials=None``: the (start, stop) of the recording that
        was the one trial.
    surrogate : Surrogates or None
        With ``surrogate=``: the surrogate mean, bands and p-values.
    corrected : numpy.ndarray or None
        With ``surrogate=``: `r` minus the surrogate mean.
    """

    method: str
    family: str
    window: int
    lags: NDArray[np.int64]
    r: NDArray[np.float64]
    sum: Optional[NDArray[np.float64]]
    count: Optional[NDArray[np.float64]]
    trials: NDArray[np.int64]
    pairs: NDArray[np.int64]
    all_pairs: bool
    trial_sum: Optional[NDArray[np.float64]]
    trial_count: Optional[NDArray[np.float64]]
    sampling_rate: Any
    lag_times: Any
    time_origin: Any
    surrogate: Optional[Surrogates]
    corrected: Optional[NDArray[np.float64]]
    bin: Optional[int]
    convention: Optional[str]
    normalize: Optional[str]
    self_pairs: Optional[bool]
    bin_edges: Optional[NDArray[np.int64]]
    bin_centers: Optional[NDArray[np.float64]]
    lag_counts: Optional[NDArray[np.int64]]
    span: Optional[Tuple[int, int]]

    def __init__(self, family: str, raw: dict, time: Optional[_neo.TimeBase], keep_trials: bool) -> None:
        bins = int(raw["bins"])
        trials = raw["trials"]
        k = trials.shape[0]
        all_pairs = bool(raw["all_pairs"])
        if all_pairs:
            lead: tuple = (int(raw["n_a"]), int(raw["n_b"]))
        else:
            lead = (raw["pairs"].shape[0],)
        # Views of the library's own buffers: no copy.
        names = ["r"] + (["sum", "count"] if family == "scaled" else [])
        arrays = {name: raw[name].reshape(lead + (bins,)) for name in names}
        if keep_trials:
            for name in ("trial_sum", "trial_count"):
                if raw[name].size or not np.prod(lead + (k, bins)):
                    arrays[name] = raw[name].reshape(lead + (k, bins))
        surrogate = raw.get("surrogate")
        if surrogate is not None:
            arrays["corrected"] = raw["corrected"].reshape(lead + (bins,))
            for name in Surrogates.ARRAYS:
                arrays["surrogate." + name] = surrogate[name].reshape(lead + (bins,))
            for name in Surrogates.PAIR_ARRAYS:
                arrays["surrogate." + name] = surrogate[name].reshape(lead)
        self._assign(family, raw["method"], int(raw["window"]), trials, raw["pairs"], all_pairs,
                     arrays, surrogate, time, binning=raw.get("binning"), span=raw.get("span"))

    def _assign(self, family: str, method: str, window: int, trials: np.ndarray, pairs: np.ndarray,
                all_pairs: bool, arrays: Dict[str, Any], surrogate: Optional[Dict[str, Any]],
                time: Optional[_neo.TimeBase], binning: Optional[Dict[str, Any]] = None,
                span: Any = None) -> None:
        """Sets every attribute from arrays already shaped per pair (by
        name: r, sum, count, trial_sum, trial_count, corrected and
        "surrogate.<name>", those absent None), the surrogates' description
        (method, n, seed, alpha), and for ccg the library's binning (bin,
        convention, normalize, self_pairs, edges, centres, lag_counts) and
        the span of a whole-recording trial, for the local result and the
        one gathered from a cluster alike."""
        self.family = family
        self.method = method
        self.window = int(window)
        self.lags = np.arange(-self.window, self.window + 1, dtype=np.int64)
        self.all_pairs = bool(all_pairs)
        self.pairs = pairs
        self.trials = trials
        self.r = arrays["r"]
        self.sum = arrays.get("sum")
        self.count = arrays.get("count")
        self.trial_sum = arrays.get("trial_sum")
        self.trial_count = arrays.get("trial_count")
        self.surrogate = None
        self.corrected = None
        if surrogate is not None:
            self.surrogate = Surrogates.from_arrays(
                {name: arrays["surrogate." + name]
                 for name in Surrogates.ARRAYS + Surrogates.PAIR_ARRAYS},
                method=surrogate["method"], n=surrogate["n"], seed=surrogate["seed"],
                alpha=surrogate["alpha"])
            self.corrected = arrays["corrected"]
        self.bin = self.convention = self.normalize = self.self_pairs = None
        self.bin_edges = self.bin_centers = self.lag_counts = None
        self.span = None if span is None else (int(span[0]), int(span[1]))
        self._binning = binning
        centres = None
        if binning is not None:
            self.bin = int(binning["bin"])
            self.convention = str(binning["convention"])
            self.normalize = str(binning["normalize"])
            self.self_pairs = bool(binning["self_pairs"])
            self.bin_edges = np.asarray(binning["edges"], dtype=np.int64)
            self.bin_centers = centres = np.asarray(binning["centres"], dtype=np.float64)
            self.lag_counts = np.asarray(binning["lag_counts"], dtype=np.int64)
            self.lags = np.arange(-self.window, -self.window + len(centres), dtype=np.int64)
        self.sampling_rate = self.lag_times = self.time_origin = None
        if time is not None:
            self.sampling_rate = time.rate_quantity()
            self.lag_times = time.lag_times(self.lags if centres is None else centres)
            self.time_origin = time.origin_quantity()

    def significant(self, alpha: float = 0.05, correction: str = "holm", *,
                    autocorrelograms: bool = False):
        """The pairs whose correlogram leaves its global surrogate band,
        corrected for the number of pairs tested.

        Each pair's global p-value (``surrogate.global_p``: how often a
        surrogate's largest standardised distance from the surrogate mean
        is at least the observed one's) is adjusted over the pairs tested,
        and the pairs whose adjusted p is at most `alpha` are listed.

        Parameters
        ----------
        alpha : float, optional
            The level after correction (0.05).
        correction : {'holm', 'fdr', 'none'}, optional
            'holm' (the default): Holm's step-down correction, which keeps
            the chance of any false pair below `alpha` (family-wise).
            'fdr': Benjamini-Hochberg, which keeps the expected share of
            false pairs among those listed below `alpha`. 'none': each
            pair at `alpha` on its own.
        autocorrelograms : bool, optional
            Whether a train's correlogram with itself (pairs (i, i) of a
            call with `b` omitted) is tested; False by default, since
            their central peak and refractory troughs are not
            interactions.

        Returns
        -------
        pandas.DataFrame
            One row per significant pair, by result order: `a`, `b` (the
            indices), `first_lag`, `last_lag` (the first and last lag
            outside the global band, in `lags`), `peak_lag`, `peak_value`
            (the lag farthest from the surrogate mean in units of the band,
            and `r` there), `p` (global) and `p_adjusted`.

        Raises
        ------
        ValueError
            Without surrogates; or when no pair could reach `alpha` with
            this number n of surrogates (no p-value is below 1 / (n + 1);
            Holm's smallest adjusted p is m / (n + 1) for m pairs): the
            message gives the number of surrogates needed.

        Notes
        -----
        Pairs without a global p-value (no lag with a surrogate spread)
        are not tested and do not count in m.
        """
        from ._significance import significant
        return significant(self, alpha, correction, autocorrelograms=autocorrelograms)

    @classmethod
    def from_zarr(cls, path: Any) -> "Result":
        """The result kept in a Zarr store (written with ``out=``), read
        back alone: its arrays in memory, with every attribute the call's
        result had (lags or bins, normalisation, sampling rate, surrogates
        with their count, seed and level).

        Raises
        ------
        FileNotFoundError
            `path` is not a Zarr store.
        ValueError
            The store is not corrkit's, or its job has not finished (resume
            it with the same call and ``resume=True``).
        """
        from . import _store
        return _store.read(path)

    def __repr__(self) -> str:
        shape = "x".join(str(n) for n in self.r.shape)
        if self.bin is not None:
            return (f"<corrkit.Result {self.method} ({self.family}), r {shape}, "
                    f"{self.convention} bins of B = {self.bin}, K = {self.window}, {self.normalize}, "
                    f"{self.trials.shape[0]} trials>")
        return (f"<corrkit.Result {self.method} ({self.family}), r {shape}, "
                f"W = {self.window}, {self.trials.shape[0]} trials>")


def default_thread_count() -> int:
    """The number of worker threads a call with ``threads=None`` uses.

    Parameters
    ----------
    None

    Returns
    -------
    int
        The cores this process may run on (its CPU affinity), at least 1.
    """
    return int(_corrkit.default_thread_count())


# ---------------------------------------------------------------- arguments

def _is_integer(value: Any) -> bool:
    return isinstance(value, (numbers.Integral, np.integer)) and not isinstance(value, (bool, np.bool_))


def _whole(value: Any, name: str) -> Any:
    """An integer, or a float that is a whole number (such as ``0.05 * fs``)
    as that integer; TypeError naming the value otherwise."""
    if _is_integer(value):
        return int(value)
    if isinstance(value, (float, np.floating)):
        if np.isfinite(value) and float(value).is_integer():
            return int(value)
        raise TypeError(f"{name}: must be an integer (a whole number of sampling units), got {value!r}")
    raise TypeError(f"{name}: must be an integer, got {type(value).__name__}")


def _int32_parameter(value: Any, name: str) -> int:
    if not _is_integer(value):
        raise TypeError(f"{name}: must be an integer, got {type(value).__name__}")
    value = int(value)
    if not -_INT32_MAX - 1 <= value <= _INT32_MAX:
        raise ValueError(f"{name}: {value} is outside the 32-bit range of the engines")
    return value


def _flag(value: Any, name: str) -> bool:
    if isinstance(value, (bool, np.bool_)):
        return bool(value)
    if _is_integer(value) and int(value) in (0, 1):
        return bool(value)
    raise ValueError(f"{name}: must be True or False (or 1 or 0), got {value!r}")


def _real_array(value: Any, name: str) -> np.ndarray:
    """`value` as an array of real numbers; TypeError naming `name` else."""
    try:
        array = np.asarray(value)
    except (TypeError, ValueError) as error:
        raise TypeError(f"{name}: cannot be read as an array of numbers ({error})") from None
    kind = array.dtype.kind
    if kind == "c":
        raise TypeError(f"{name}: complex values are not supported (dtype {array.dtype}); "
                        f"pass the real part or the magnitude")
    if kind not in "biuf":
        raise TypeError(f"{name}: must hold real numbers, got dtype {array.dtype}")
    return array


def _as_time_stamps(value: Any, name: str) -> np.ndarray:
    """Integers in sampling units: int32 and int64 as they are (no copy when
    contiguous), other integers as int64, floats truncated toward zero as
    the plug-ins truncate them (NaN and infinities refused)."""
    array = _real_array(value, name)
    if array.ndim == 0:
        raise ValueError(f"{name}: a train must be a 1-D array of time stamps, got a single number "
                         f"(to pass one train, put it in a list: [train])")
    if array.ndim != 1:
        raise ValueError(f"{name}: a train must be a 1-D array of time stamps, got shape {array.shape}")
    kind = array.dtype.kind
    if kind == "b":
        raise TypeError(f"{name}: booleans are not time stamps; for a 0/1 series x use np.flatnonzero(x)")
    if kind == "i" and array.dtype.itemsize in (4, 8):
        return np.ascontiguousarray(array, dtype=array.dtype.newbyteorder("="))
    if kind in "iu":
        if _exceeds_int64(array):
            raise ValueError(f"{name}: a time stamp exceeds the int64 range")
        return np.ascontiguousarray(array, dtype=np.int64)
    # Floats.
    values = array.astype(np.float64, copy=False)
    if not np.all(np.isfinite(values)):
        raise ValueError(f"{name}: holds NaN or infinite time stamps")
    values = np.trunc(values)
    if values.size and (values.max() >= 2.0**63 or values.min() < -(2.0**63)):
        raise ValueError(f"{name}: a time stamp exceeds the int64 range")
    return values.astype(np.int64)


def _as_channels(value: Any, name: str) -> np.ndarray:
    """A (n_channels, n_samples) array the library reads as it is: float32,
    float64 or int16 (raw recordings; converted to float32 exactly, sample
    by sample) with any positive strides, so neither a C-contiguous array
    nor the transpose of a (n_samples, n_channels) one (SpikeInterface
    traces, Neo signals, a memory-mapped .dat file) is copied. Other real
    dtypes become float64 first, as the plug-ins convert every input to
    double; negative strides are copied."""
    array = _real_array(value, name)
    if array.ndim == 1:
        array = array[np.newaxis, :]
    elif array.ndim != 2:
        raise ValueError(f"{name}: sampled channels must be a 1-D array (one channel) or a 2-D array "
                         f"(n_channels, n_samples), got shape {array.shape}")
    read_as_is = (array.dtype.kind == "f" and array.dtype.itemsize in (4, 8)) or \
        (array.dtype.kind == "i" and array.dtype.itemsize == 2)
    if not read_as_is:
        array = array.astype(np.float64)
    else:
        array = array.astype(array.dtype.newbyteorder("="), copy=False)
    item = array.itemsize
    strides = [stride for size, stride in zip(array.shape, array.strides) if size > 1]
    if any(stride <= 0 or stride % item != 0 for stride in strides):
        array = np.ascontiguousarray(array)
    return array


def _data_set(value: Any, name: str):
    """('sampled', 2-D array) or ('events', list of 1-D arrays)."""
    if isinstance(value, (list, tuple)):
        return "events", [_as_time_stamps(t, f"{name}: train {i}") for i, t in enumerate(value)]
    if value is None:
        raise TypeError(f"{name}: give sampled channels (an array) or event trains (a list of arrays)")
    if isinstance(value, (str, bytes, dict, set)):
        raise TypeError(f"{name}: give sampled channels (an array) or event trains (a list of arrays), "
                        f"got {type(value).__name__}")
    return "sampled", _as_channels(value, name)


def _trials(value: Any):
    """An int (fixed length) or a (K, 2) int64 array of ranges, as given:
    which lengths and ranges a call may use is the library's rule."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError("trials: give an int T or an array (K, 2) of [onset, offset), got a bool")
    if _is_integer(value):
        value = int(value)
        if not -_INT64_MAX - 1 <= value <= _INT64_MAX:
            raise ValueError(f"trials: T = {value} exceeds the int64 range")
        return value
    if isinstance(value, (numbers.Real, np.floating)):
        raise TypeError(f"trials: the trial length T must be an integer, got {value!r}")
    array = _real_array(value, "trials")
    if array.ndim != 2 or array.shape[1] != 2:
        raise ValueError(f"trials: give an int T or an array (K, 2) of [onset, offset), got shape "
                         f"{array.shape}")
    if array.dtype.kind == "b":
        raise TypeError("trials: booleans are not onsets and offsets")
    if array.dtype.kind == "f":
        if not np.all(np.isfinite(array)):
            raise ValueError("trials: holds NaN or infinite onsets or offsets")
        array = np.trunc(array)
        if array.size and (array.max() >= 2.0**63 or array.min() < -(2.0**63)):
            raise ValueError("trials: an onset or offset exceeds the int64 range")
    elif _exceeds_int64(array):
        raise ValueError("trials: an onset or offset exceeds the int64 range")
    return np.ascontiguousarray(array, dtype=np.int64)


def _pairs(value: Any) -> Optional[np.ndarray]:
    if value is None:
        return None
    array = _real_array(value, "pairs")
    if array.dtype.kind not in "iu":
        raise TypeError(f"pairs: indices must be integers, got dtype {array.dtype}")
    if array.ndim == 1 and array.shape == (2,):
        array = array[np.newaxis, :]
    if array.ndim != 2 or array.shape[1] != 2:
        raise ValueError(f"pairs: give an array (P, 2) of 0-based (index in a, index in b), got shape "
                         f"{array.shape}")
    if array.shape[0] == 0:
        # An empty list would reach the library as no list: every pair.
        raise ValueError("pairs: no pairs given (pairs=None computes every pair)")
    # Indices past either set's end, negative ones too, are the library's
    # to refuse.
    if _exceeds_int64(array):
        raise ValueError("pairs: an index exceeds the int64 range")
    return np.ascontiguousarray(array, dtype=np.int64)


def _threads(value: Any) -> int:
    if value is None:
        return 0
    if not _is_integer(value):
        raise TypeError(f"threads: must be a positive integer or None, got {type(value).__name__}")
    if not 1 <= int(value) <= _INT32_MAX:
        raise ValueError(f"threads: must be a positive integer or None (every core), got {value}")
    return int(value)


class _Progress:
    """A tqdm bar fed by the library's progress calls (where tqdm is
    installed), or the caller's own callable of the fraction done."""

    def __init__(self, progress: Union[bool, Callable[[float], Any]], family: str) -> None:
        self.bar = None
        self.callback: Optional[Callable[[float], Any]] = None
        if callable(progress):
            self.callback = progress
        elif progress:
            try:
                from tqdm.auto import tqdm
            except ImportError:
                return
            self.bar = tqdm(total=100, desc=f"corrkit.{family}", unit="%",
                            bar_format="{desc}: {percentage:3.0f}%|{bar}| {elapsed}<{remaining}")
            self.done = 0

            def update(fraction: float) -> None:
                now = int(fraction * 100)
                if now > self.done:
                    self.bar.update(now - self.done)
                    self.done = now

            self.callback = update

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()


_SURROGATE_METHODS = ("shift", "shuffle", "jitter")


def _options(family: str, algorithm: Any, surrogate: Any, surrogates: Any, jitter: Any,
             alpha: Any, seed: Any) -> dict:
    """The options beyond the plug-ins' parameters as the library takes
    them; which combinations a call may use is the library's rule (None
    is 0 for the count and the jitter window, which the library reads as
    not given)."""
    options: dict = {}
    if family == "classic":
        if algorithm not in ("direct", "fft"):
            raise ValueError(f"method: 'direct' or 'fft', got {algorithm!r}")
        options["algorithm"] = algorithm
    if surrogate is not None and surrogate not in _SURROGATE_METHODS:
        raise ValueError(f"surrogate: one of 'shift', 'shuffle', 'jitter', got {surrogate!r}")
    count = 0 if surrogates is None else _int64_parameter(surrogates, "surrogates")
    width = 0 if jitter is None else _int64_parameter(_whole(jitter, "jitter"), "jitter")
    if isinstance(alpha, bool) or not isinstance(alpha, numbers.Real):
        raise TypeError(f"alpha: must be a number, got {type(alpha).__name__}")
    seed_value = _int64_parameter(seed, "seed")
    if seed_value < 0:
        raise ValueError(f"seed: must not be negative, got {seed_value}")
    if surrogate is None:
        # Given without a method, the library refuses them.
        options.update({name: value for name, value, given in (
            ("surrogates", count, surrogates is not None), ("jitter", width, jitter is not None))
            if given})
        return options
    options.update(surrogate=surrogate, surrogates=count, jitter=width, alpha=float(alpha),
                   seed=seed_value)
    return options


def _int64_parameter(value: Any, name: str) -> int:
    if not _is_integer(value):
        raise TypeError(f"{name}: must be an integer, got {type(value).__name__}")
    number = int(value)
    if not -_INT64_MAX - 1 <= number <= _INT64_MAX:
        raise ValueError(f"{name}: must fit in 64 bits, got {number}")
    return number


def _to_sampling_units(a: Any, b: Any, params: Dict[str, Any],
                       sampling_rate: Any) -> Tuple[Any, Any, Dict[str, Any], Optional[_neo.TimeBase]]:
    """Neo inputs (and stamps at an `event_rate` of their own) as arrays in
    sampling units: (a, b, params, time), with the trials, segment, window,
    ccg's bin and span, and (for jitter surrogates) the jitter of `params`
    converted too; everything unchanged and time None without a time base.
    The event rate leaves `params`; a ccg call's (it has a `bin`) gains
    `rate_hz`, the rate of its sampling units or None."""
    params = dict(params)
    event_rate = params.pop("event_rate", None)
    ccg = "bin" in params
    if ccg:
        params["rate_hz"] = None
    span = params.get("span")
    points = list(span) if isinstance(span, (tuple, list)) else [span]
    durations = [params.get(name) for name in ("segment", "window", "jitter", "bin")] + points
    if not _neo.involved(a, b, params["trials"], sampling_rate, event_rate, durations):
        return a, b, params, None
    converted = _neo.convert(a, b, params["trials"], sampling_rate, event_rate)
    time = converted.time
    params["trials"] = converted.trials
    if params.get("jitter") is not None and params.get("surrogate") == "jitter":
        params["jitter"] = time.to_units(params["jitter"], "jitter")
    if not ccg:
        params.update(segment=time.to_units(params["segment"], "segment"),
                      window=time.to_units(params["window"], "window"))
        return converted.a, converted.b, params, time
    params["rate_hz"] = time.rate_hz
    params["bin"] = time.to_units(params["bin"], "bin")
    window = params["window"]
    if _neo._is_quantity(window):
        # A time is the half-width: a whole number of bins of B.
        width = time.to_units(window, "window")
        bin_width = _whole(params["bin"], "bin")
        if bin_width < 1:
            raise ValueError(f"bin: the bin width B must be at least 1 unit, got {bin_width}")
        if width % bin_width:
            raise ValueError(f"window: {window} is {width} samples, not a whole number of bins of "
                             f"B = {bin_width} samples ({width / bin_width:g} bins)")
        params["window"] = width // bin_width
    if isinstance(span, (tuple, list)):
        params["span"] = tuple(int(time.stamps(_neo._seconds(v, "span"))) if _neo._is_quantity(v)
                               else v for v in span)
    return converted.a, converted.b, params, time


_CCG_BINS = ("centered", "floor")
_CCG_NORMALIZATIONS = ("count", "per_reference", "rate", "expected")


def _choice(value: Any, choices: Tuple[str, ...], name: str) -> str:
    if not isinstance(value, str) or value not in choices:
        listed = ", ".join(repr(c) for c in choices)
        raise ValueError(f"{name}: one of {listed}, got {value!r}")
    return value


def _span(value: Any) -> Optional[Tuple[int, int]]:
    """(start, stop) in sampling units, or None."""
    if value is None:
        return None
    if isinstance(value, (str, bytes)) or np.ndim(value) != 1 or len(value) != 2:
        raise ValueError(f"span: give (start, stop) of the recording, got {value!r}")
    start, stop = (_int64_parameter(_whole(v, "span"), "span") for v in value)
    return start, stop


def _ccg_checked(a_kind: str, b_kind: Optional[str], *, bin: Any, window: Any, trials: Any,
                 span: Any, bins: Any, self_pairs: Any, normalize: Any, rate_hz: Any,
                 pairs: Any) -> Tuple[Dict[str, Any], Any, Any, Dict[str, Any]]:
    """ccg's own parameters: (the library's ccg options, trials, pairs,
    further options). Which data kinds, bins, normalisations, spans and
    pairs a call may use is the library's rule."""
    bin_width = _int32_parameter(_whole(bin, "bin"), "bin")
    half = _int32_parameter(_whole(window, "window"), "window")
    normalize = _choice(normalize, _CCG_NORMALIZATIONS, "normalize")
    options: Dict[str, Any] = {}
    if trials is None:
        whole = _span(span)
        if whole is not None:
            options["span"] = whole
    else:
        # One layout of the trials: the library's request has no place for
        # a span beside a trial length or ranges.
        if span is not None:
            raise ValueError("span: only with trials=None (the whole recording as one trial)")
        trials = _trials(trials)
    if isinstance(pairs, str):
        if pairs != "upper":
            raise ValueError(f"pairs: an array (P, 2), 'upper' or None, got {pairs!r}")
        options["upper_pairs"] = True
        pairs = None
    ccg = dict(bin=bin_width, half=half, convention=_choice(bins, _CCG_BINS, "bins"),
               self_pairs=_flag(self_pairs, "self_pairs"), normalize=normalize,
               sampling_rate=0.0 if rate_hz is None else float(rate_hz))
    return ccg, trials, pairs, options


def _checked(family: str, a_kind: str, b_kind: Optional[str], *, window: Any, trials: Any,
             pairs: Any, threads: Any, keep_trials: Any, segment: Any = 0, fisher: Any = False,
             normalize: Any = 0, algorithm: Any = "direct", surrogate: Any = None,
             surrogates: Any = None, jitter: Any = None, alpha: Any = 0.05, seed: Any = 0,
             **ccg_params: Any) -> Dict[str, Any]:
    """The call's parameters (in sampling units) checked against the kinds
    of its data sets, as the library's compute takes them; `ccg_params`
    are ccg's bin, span, bins, self_pairs and rate_hz."""
    if family == "ccg":
        ccg, trials, pairs, extra = _ccg_checked(a_kind, b_kind, window=window, trials=trials,
                                                 normalize=normalize, pairs=pairs, **ccg_params)
        options = _options(family, algorithm, surrogate, surrogates, jitter, alpha, seed)
        options.update(extra, ccg=ccg)
        return dict(segment=0, window=ccg["half"], fisher=False, normalize=0, trials=trials,
                    pairs=_pairs(pairs), threads=_threads(threads),
                    keep_trials=_flag(keep_trials, "keep_trials"), options=options)
    window = _int32_parameter(_whole(window, "window"), "window")
    segment = _int32_parameter(_whole(segment, "segment"), "segment") if family == "scaled" else 0
    trials = _trials(trials)
    flag_fisher = _flag(fisher, "fisher") if family == "scaled" else False
    flag_normalize: Any = 0
    if family == "classic":
        # Which numbers each method takes, and which names there are, is the
        # library's rule: a name goes to it as it is.
        flag_normalize = (normalize if isinstance(normalize, str)
                          else _int32_parameter(normalize, "normalize"))
    return dict(segment=segment, window=window, fisher=flag_fisher, normalize=flag_normalize,
                trials=trials, pairs=_pairs(pairs), threads=_threads(threads),
                keep_trials=_flag(keep_trials, "keep_trials"),
                options=_options(family, algorithm, surrogate, surrogates, jitter, alpha, seed))


def _check(family: str, a_kind: str, a_data: Any, b_kind: Optional[str], b_data: Any,
           checked: Dict[str, Any]) -> None:
    """The library's refusal of a call that cannot be computed, raised
    without computing it (a plan made and dropped)."""
    c = checked
    _corrkit.compute(family, a_kind, a_data, b_kind or "", b_data, c["segment"], c["window"],
                     c["fisher"], c["normalize"], c["trials"], c["pairs"], c["threads"],
                     c["keep_trials"], None, dict(c["options"], plan_only=True))


def _call(family: str, a_kind: str, a_data: Any, b_kind: Optional[str], b_data: Any,
          checked: Dict[str, Any], progress: Any, time: Optional[_neo.TimeBase]) -> Result:
    """The library's compute on checked data sets and parameters."""
    c = checked
    bar = _Progress(progress, family)
    try:
        raw = _corrkit.compute(family, a_kind, a_data, b_kind or "", b_data, c["segment"],
                               c["window"], c["fisher"], c["normalize"], c["trials"], c["pairs"],
                               c["threads"], c["keep_trials"], bar.callback, c["options"])
    finally:
        bar.close()
    result = Result(family, raw, time, c["keep_trials"])
    # Whether the pairs are of one set with itself (b omitted), where a
    # pair (i, i) is an autocorrelogram.
    result.one_set = b_kind is None
    return result


def _compute(family: str, a: Any, b: Any, *, pairs: Any, progress: Any, sampling_rate: Any,
             **params: Any) -> Result:
    a, b, params, time = _to_sampling_units(a, b, params, sampling_rate)
    a_kind, a_data = _data_set(a, "a")
    b_kind, b_data = (None, None) if b is None else _data_set(b, "b")
    checked = _checked(family, a_kind, b_kind, pairs=pairs, **params)
    return _call(family, a_kind, a_data, b_kind, b_data, checked, progress, time)
