"""corrkit.ccg against an oracle written from the definition: every
difference t_b - t_a of two events in one trial, binned with NumPy, for
both bin conventions, odd and even bins, every normalisation and the
trial layouts; time units, event rates, refusals and a Dask call."""

import numpy as np
import pytest

import corrkit

pq = pytest.importorskip("quantities")


# ---------------------------------------------------------------- oracle

def bin_of(d, B, convention):
    """The bin index of integer lags d: d / B rounded half away from zero
    (centred) or floor(d / B)."""
    d = np.asarray(d, dtype=np.int64)
    if convention == "floor":
        return d // B
    return np.sign(d) * ((2 * np.abs(d) + B) // (2 * B))


def bin_range(K, convention):
    return np.arange(-K, K + 1) if convention == "centered" else np.arange(-K, K)


def lags_of_bins(B, K, convention):
    """Every integer lag that falls in a bin, grouped by bin."""
    d = np.arange(-(K + 2) * B, (K + 2) * B + 1)
    k = bin_of(d, B, convention)
    return [d[k == kk] for kk in bin_range(K, convention)]


def oracle(a, b, B, K, convention, trials, self_pairs=False, normalize="count", fs=None):
    """(values, counts) of shape (nA, nB, bins), from all pairwise
    differences within each [onset, offset) of `trials`."""
    auto = b is None
    b = a if auto else b
    ks = bin_range(K, convention)
    bins = lags_of_bins(B, K, convention)
    counts = np.zeros((len(a), len(b), len(ks)))
    expected = np.zeros_like(counts)
    references = np.zeros(len(a))
    for on, off in trials:
        length = off - on
        for i, x in enumerate(a):
            x = np.asarray(x, dtype=np.int64)
            x = x[(x >= on) & (x < off)]
            references[i] += len(x)
            for j, y in enumerate(b):
                y = np.asarray(y, dtype=np.int64)
                y = y[(y >= on) & (y < off)]
                d = y[np.newaxis, :] - x[:, np.newaxis]
                pairs = len(x) * len(y)
                if auto and i == j and not self_pairs:
                    d = d[~np.eye(len(x), dtype=bool)]
                    pairs -= len(x)
                k = bin_of(d.ravel(), B, convention)
                k = k[(k >= ks[0]) & (k <= ks[-1])] - ks[0]
                counts[i, j] += np.bincount(k, minlength=len(ks))
                for n, lags in enumerate(bins):
                    expected[i, j, n] += pairs * np.clip(length - np.abs(lags), 0, None).sum() / length**2
    with np.errstate(divide="ignore", invalid="ignore"):
        per_reference = counts / np.where(references > 0, references, np.nan)[:, None, None]
        if normalize == "count":
            values = counts
        elif normalize == "per_reference":
            values = per_reference
        elif normalize == "rate":
            widths = np.array([len(lags) for lags in bins]) / fs
            values = per_reference / widths
        else:
            values = np.where(expected > 0, counts / np.where(expected > 0, expected, 1), np.nan)
    return values, counts


def fixed_trials(trains, length):
    latest = max((int(np.max(t)) for t in trains if len(t)), default=0)
    return [(k * length, (k + 1) * length) for k in range(latest // length + 1)]


def whole_span(trains):
    stamps = np.concatenate([np.asarray(t, dtype=np.int64) for t in trains])
    return int(stamps.min()), int(stamps.max()) + 1


def units(seed, n=4, length=3000, rate=(20, 80)):
    rng = np.random.default_rng(seed)
    trains = [np.sort(rng.integers(0, length, rng.integers(*rate))) for _ in range(n)]
    trains[1] = np.sort(np.concatenate([trains[0][::2] + 3, trains[1]]))  # follows unit 0
    return trains


def same_bits(x, y):
    x, y = np.asarray(x), np.asarray(y)
    return x.shape == y.shape and x.tobytes() == y.tobytes()


# ---------------------------------------------------------------- counts

TRAINS = units(1)
EDGES = [np.array([0, 99, 100, 199, 200, 250]), np.array([1, 99, 100, 101, 198, 199, 249]),
         np.array([], dtype=np.int64)]
EQUAL = [np.array([5, 5, 5, 9, 9, 40]), np.array([5, 9, 9, 12]), np.array([5, 5])]

# (label, trains, B, K, trials as given to ccg, trials for the oracle or
# None for the whole span, extra keyword arguments)
COUNT_CASES = [
    ("odd B", TRAINS, 3, 4, 1000, fixed_trials(TRAINS, 1000), {}),
    ("even B", TRAINS, 4, 5, 1000, fixed_trials(TRAINS, 1000), {}),
    ("B 1, K 1", TRAINS, 1, 1, 1000, fixed_trials(TRAINS, 1000), {}),
    ("large K past the trials", TRAINS, 5, 300, 1000, fixed_trials(TRAINS, 1000), {}),
    ("even B, large K, whole span", TRAINS, 6, 120, None, None, {}),
    ("self-pairs kept", TRAINS, 2, 3, 1000, fixed_trials(TRAINS, 1000), {"self_pairs": True}),
    ("equal stamps", EQUAL, 2, 4, None, None, {}),
    ("equal stamps with self-pairs", EQUAL, 1, 4, None, None, {"self_pairs": True}),
    ("events at trial edges and an empty train", EDGES, 1, 3, [[100, 200], [0, 100], [199, 251]],
     [(100, 200), (0, 100), (199, 251)], {}),
    ("overlapping trial list", TRAINS, 4, 10, [[500, 1500], [0, 1000], [2000, 2900]],
     [(500, 1500), (0, 1000), (2000, 2900)], {}),
    ("span beyond the stamps", TRAINS, 3, 6, None, [(0, 5000)], {"span": (0, 5000)}),
    ("span inside the stamps", TRAINS, 3, 6, None, [(700, 1900)], {"span": (700, 1900)}),
]


@pytest.mark.parametrize("convention", ["centered", "floor"])
@pytest.mark.parametrize("case", COUNT_CASES, ids=[c[0] for c in COUNT_CASES])
def test_counts_follow_the_definition(case, convention):
    _, trains, B, K, trials, oracle_trials, extra = case
    res = corrkit.ccg(trains, bin=B, window=K, trials=trials, bins=convention, **extra)
    if oracle_trials is None:
        oracle_trials = [whole_span(trains)]
    expected, _ = oracle(trains, None, B, K, convention, oracle_trials,
                         self_pairs=extra.get("self_pairs", False))
    assert res.family == "ccg" and res.method == "binned-count"
    assert res.convention == convention and res.bin == B and res.window == K
    assert same_bits(res.r, expected), (res.r - expected)
    assert np.array_equal(res.lags, bin_range(K, convention))
    if trials is None:
        assert res.span == tuple(oracle_trials[0])
        assert np.array_equal(res.trials, [oracle_trials[0]])
    else:
        assert res.span is None


@pytest.mark.parametrize("B", [1, 2, 3, 4, 7])
@pytest.mark.parametrize("convention", ["centered", "floor"])
def test_bin_edges_centres_and_lag_counts(B, convention):
    K = 3
    res = corrkit.ccg([np.arange(0, 100, 7)], bin=B, window=K, bins=convention,
                      sampling_rate=1000.0)
    groups = lags_of_bins(B, K, convention)
    # Every bin a run of consecutive lags, [edges[k], edges[k+1]).
    assert np.array_equal(res.bin_edges, [g[0] for g in groups] + [groups[-1][-1] + 1])
    assert np.array_equal(res.lag_counts, [len(g) for g in groups])
    ks = bin_range(K, convention)
    nominal = ks * B if convention == "centered" else (ks + 0.5) * B
    assert np.array_equal(res.bin_centers, nominal)
    assert np.allclose(res.lag_times.rescale("s").magnitude, nominal / 1000.0, rtol=0, atol=1e-15)
    if convention == "centered" and B % 2 == 0:
        assert res.lag_counts[K] == B - 1 and set(np.delete(res.lag_counts, K)) == {B}


def test_pairs_between_two_sets_never_drop_equal_stamps():
    a = [np.array([5, 9, 9]), np.array([], dtype=np.int64)]
    b = [np.array([5, 9]), np.array([9, 9])]
    res = corrkit.ccg(a, b, bin=1, window=2)
    expected, _ = oracle(a, b, 1, 2, "centered", [whole_span(a + b)])
    assert same_bits(res.r, expected)
    assert res.r[0, 0, 2] == 3 and res.r[0, 1, 2] == 4
    # Passing a train as b is not an autocorrelogram: its events pair with
    # themselves at lag 0.
    twice = corrkit.ccg(a[:1], a[:1], bin=1, window=2)
    assert twice.r[0, 0, 2] == 5


# ---------------------------------------------------------------- normalisations

FS = 1000.0


@pytest.mark.parametrize("normalize", ["count", "per_reference", "rate", "expected"])
@pytest.mark.parametrize("convention", ["centered", "floor"])
@pytest.mark.parametrize("layout", ["whole", "trial list"])
def test_every_normalisation_follows_the_definition(normalize, convention, layout):
    trains = units(2) + [np.array([], dtype=np.int64)]
    if layout == "whole":
        trials, oracle_trials = None, [whole_span(trains)]
    else:
        # Short trials of two lengths: the border of each counts.
        oracle_trials = [(0, 150), (200, 1400), (1500, 1650)]
        trials = [list(t) for t in oracle_trials]
    res = corrkit.ccg(trains, bin=4, window=30, trials=trials, bins=convention,
                      normalize=normalize, sampling_rate=FS)
    expected, counts = oracle(trains, None, 4, 30, convention, oracle_trials, normalize=normalize,
                              fs=FS)
    assert res.normalize == normalize
    assert np.array_equal(np.isnan(res.r), np.isnan(expected))
    assert np.allclose(res.r, expected, rtol=1e-12, atol=0, equal_nan=True)
    # Empty trains count nothing; only a division by them has no value.
    assert np.isnan(res.r[-1]).all() == (normalize != "count")
    assert (np.nan_to_num(res.r[:, -1]) == 0).all()
    if normalize == "count":
        assert same_bits(res.r, counts)


def test_expected_is_near_one_for_independent_trains():
    rng = np.random.default_rng(3)
    trains = [np.sort(rng.integers(0, 200_000, 4000)) for _ in range(2)]
    res = corrkit.ccg(trains, bin=50, window=20, normalize="expected")
    assert abs(np.mean(res.r[0, 1]) - 1.0) < 0.02


# ---------------------------------------------------------------- symmetry and pairs

def test_centred_bins_mirror_and_upper_pairs_hold_the_upper_triangle():
    trains = units(4, n=5)
    for B in (3, 4):
        res = corrkit.ccg(trains, bin=B, window=12)
        assert same_bits(res.r, np.transpose(res.r, (1, 0, 2))[:, :, ::-1])
        upper = corrkit.ccg(trains, bin=B, window=12, pairs="upper")
        i, j = np.triu_indices(len(trains))
        assert np.array_equal(upper.pairs, np.stack([i, j], axis=1))
        assert same_bits(upper.r, res.r[i, j])
    floor = corrkit.ccg(trains, bin=4, window=12, bins="floor")
    # Floor bins are not symmetric: lag -1 lies in bin -1, lag 1 in bin 0.
    assert not np.array_equal(floor.r[0, 1], floor.r[1, 0][::-1])
    listed = corrkit.ccg(trains, bin=4, window=12, pairs=[[2, 0], [1, 1]], bins="floor")
    assert same_bits(listed.r, floor.r[[2, 1], [0, 1]])


# ---------------------------------------------------------------- time units

def test_time_quantities_and_whole_floats_are_sampling_units():
    fs = 30000.0
    trains = [t * 10 for t in units(5, length=30000)]
    plain = corrkit.ccg(trains, bin=30, window=50, sampling_rate=fs)
    for options in (dict(bin=1 * pq.ms, window=50 * pq.ms),
                    dict(bin=0.001 * fs, window=50.0),
                    dict(bin=30, window=0.05 * pq.s)):
        res = corrkit.ccg(trains, sampling_rate=fs, **options)
        assert res.bin == 30 and res.window == 50 and same_bits(res.r, plain.r)
    assert np.allclose(res.lag_times.rescale("ms").magnitude, np.arange(-50, 51))
    spanned = corrkit.ccg(trains, bin=1 * pq.ms, window=5 * pq.ms, span=(0 * pq.s, 2 * pq.s),
                          sampling_rate=fs)
    assert spanned.span == (0, 60000)
    jittered = corrkit.ccg(trains, bin=30, window=5, sampling_rate=fs, surrogate="jitter",
                           jitter=10 * pq.ms, surrogates=5)
    assert same_bits(jittered.surrogate.mean,
                     corrkit.ccg(trains, bin=30, window=5, sampling_rate=fs, surrogate="jitter",
                                 jitter=300, surrogates=5).surrogate.mean)


def test_neo_trains_give_their_rate_and_a_different_one_is_refused():
    neo = pytest.importorskip("neo")
    fs = 30000.0
    stamps = units(6, n=3, length=30000)
    trains = [neo.SpikeTrain(s / fs, t_stop=2.0, units="s", sampling_rate=fs * pq.Hz) for s in stamps]
    res = corrkit.ccg(trains, bin=1 * pq.ms, window=5 * pq.ms)
    assert res.sampling_rate == fs * pq.Hz
    assert same_bits(res.r, corrkit.ccg(stamps, bin=30, window=5).r)
    odd = trains[:2] + [neo.SpikeTrain(stamps[2] / fs, t_stop=2.0, units="s",
                                       sampling_rate=20000 * pq.Hz)]
    with pytest.raises(ValueError, match="the trains are sampled at different rates"):
        corrkit.ccg(odd, bin=30, window=5)
    # Against a rate given for the units: refused, for the other families too.
    for call in (lambda: corrkit.ccg(odd, bin=30, window=5, sampling_rate=fs),
                 lambda: corrkit.classic(odd, window=5, trials=30000, sampling_rate=fs)):
        with pytest.raises(ValueError, match=r"a: train 2 is sampled at 20000 Hz, the sampling units"
                                             r" at 30000 Hz; give event_rate=20000"):
            call()


def test_event_rate_rounds_stamps_to_the_nearest_unit():
    neo = pytest.importorskip("neo")
    fe, fs = 30000, 1000
    rng = np.random.default_rng(7)
    # Halves (15 of 30) round away from zero.
    spikes = [np.sort(np.concatenate([[15, 45, 29], rng.integers(0, 300_000, 200)])) for _ in range(2)]
    rounded = [(2 * s * fs + fe) // (2 * fe) for s in spikes]
    assert rounded[0][:3].tolist() == [1, 1, 2]
    res = corrkit.ccg(spikes, bin=2, window=10, sampling_rate=fs, event_rate=fe)
    assert same_bits(res.r, corrkit.ccg(rounded, bin=2, window=10, sampling_rate=fs).r)
    lfp = rng.standard_normal((2, 10_000))
    mixed = corrkit.classic(spikes, lfp, window=20, trials=1000, sampling_rate=fs, event_rate=fe)
    assert same_bits(mixed.r, corrkit.classic(rounded, lfp, window=20, trials=1000).r)
    # A train's own rate: accepted against signals of another rate only
    # when event_rate names it.
    trains = [neo.SpikeTrain(s / fe, t_stop=20.0, units="s", sampling_rate=fe * pq.Hz) for s in spikes]
    signals = neo.AnalogSignal(lfp.T, units="mV", sampling_rate=fs * pq.Hz)
    with pytest.raises(ValueError, match="a: train 0 is sampled at 30000 Hz, the signals at 1000 Hz"):
        corrkit.scaled(trains, signals, segment=10, window=20, trials=1000)
    with pytest.raises(ValueError, match="event_rate= says 20000 Hz"):
        corrkit.scaled(trains, signals, segment=10, window=20, trials=1000, event_rate=20000)
    accepted = corrkit.scaled(trains, signals, segment=10, window=20, trials=1000, event_rate=fe)
    # Each spike's own sample, rounded as its stamp is (halves too).
    assert same_bits(accepted.r, corrkit.scaled(rounded, lfp, segment=10, window=20, trials=1000).r)


# ---------------------------------------------------------------- refusals

RATE = dict(sampling_rate=30000.0)
# (label, a, b, options, exception, start of the message)
REFUSALS = [
    ("sampled channels", np.zeros((2, 100)), None, {}, ValueError, "a: spike-train correlograms take event trains, not sampled channels"),
    ("one train not in a list", np.arange(5), None, {}, ValueError, "a: spike-train correlograms take event trains"),
    ("sampled b", TRAINS, np.zeros((1, 3000)), {}, ValueError, "b: spike-train correlograms take event trains, not sampled channels"),
    ("bin 0", TRAINS, None, {"bin": 0}, ValueError, "bin: the bin width B must be at least 1"),
    ("fractional bin", TRAINS, None, {"bin": 2.5}, TypeError, "bin: must be an integer"),
    ("window 0", TRAINS, None, {"window": 0}, ValueError, "window: K must be at least 1"),
    ("fractional window", TRAINS, None, {"window": 1.5}, TypeError, "window: must be an integer"),
    ("bin not whole samples", TRAINS, None, dict(RATE, bin=0.01 * pq.ms), ValueError,
     "bin: 0.01 ms is not a whole number of samples"),
    ("window not whole bins", TRAINS, None, dict(RATE, bin=1 * pq.ms, window=2.5 * pq.ms), ValueError,
     "window: 2.5 ms is 75 samples, not a whole number of bins of B = 30"),
    ("jitter not whole samples", TRAINS, None,
     dict(RATE, surrogate="jitter", jitter=0.01 * pq.ms), ValueError,
     "jitter: 0.01 ms is not a whole number of samples"),
    ("time without a rate", TRAINS, None, {"bin": 1 * pq.ms}, ValueError, "sampling_rate: needed"),
    ("bad convention", TRAINS, None, {"bins": "round"}, ValueError,
     "bins: one of 'centered', 'floor', got 'round'"),
    ("bad normalisation", TRAINS, None, {"normalize": "hz"}, ValueError,
     "normalize: one of 'count', 'per_reference', 'rate', 'expected', got 'hz'"),
    ("rate without a sampling rate", TRAINS, None, {"normalize": "rate"}, ValueError,
     "normalize: 'rate' gives Hz and needs the sampling rate"),
    ("span with trials", TRAINS, None, {"trials": 1000, "span": (0, 10)}, ValueError,
     "span: only with trials=None"),
    ("empty span", TRAINS, None, {"span": (10, 10)}, ValueError, "span: [10, 10) must end after it begins"),
    ("span of three", TRAINS, None, {"span": (0, 5, 9)}, ValueError, "span: give (start, stop)"),
    ("upper with b", TRAINS, TRAINS, {"pairs": "upper"}, ValueError, "pairs: the upper pairs (i <= j) are pairs within one set; omit b"),
    ("bad pairs name", TRAINS, None, {"pairs": "lower"}, ValueError, "pairs: an array (P, 2), 'upper'"),
    ("self_pairs 2", TRAINS, None, {"self_pairs": 2}, ValueError, "self_pairs: must be True or False"),
    ("descending train", [np.array([5, 3])], None, {}, ValueError, "a: train 0 is not ascending: stamp 3 at position 1 follows 5"),
]


@pytest.mark.parametrize("case", REFUSALS, ids=[c[0] for c in REFUSALS])
def test_refusals_name_the_argument(case):
    _, a, b, options, error, text = case
    kwargs = dict(bin=3, window=4)
    kwargs.update(options)
    with pytest.raises(error) as raised:
        corrkit.ccg(a, b, **kwargs)
    assert str(raised.value).startswith(text), str(raised.value)


def test_scaled_and_classic_take_whole_floats():
    channels = np.random.default_rng(8).standard_normal((2, 400))
    assert same_bits(corrkit.scaled(channels, segment=10.0, window=5.0, trials=200).r,
                     corrkit.scaled(channels, segment=10, window=5, trials=200).r)


# ---------------------------------------------------------------- Dask

def test_a_dask_client_gives_the_local_bits():
    distributed = pytest.importorskip("distributed")
    trains = units(9, n=5)
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address=None, silence_logs=40)
    try:
        with distributed.Client(cluster, timeout=60) as client:
            for options in (dict(normalize="expected"), dict(pairs="upper", bins="floor"),
                            dict(trials=1000, surrogate="shift")):
                local = corrkit.ccg(trains, bin=3, window=8, **options)
                remote = corrkit.ccg(trains, bin=3, window=8, client=client, block_size=4,
                                     **options)
                assert same_bits(remote.r, local.r), options
                assert same_bits(remote.pairs, local.pairs)
                assert same_bits(remote.bin_edges, local.bin_edges)
                assert remote.span == local.span and remote.convention == local.convention
                if local.surrogate is not None:
                    assert same_bits(remote.surrogate.mean, local.surrogate.mean)
                    assert same_bits(remote.surrogate.global_p, local.surrogate.global_p)
    finally:
        cluster.close(timeout=60)


def test_kept_trials_hold_each_trials_own_counts_and_references():
    trains = units(10, n=3)
    ranges = [(0, 900), (1000, 2400), (2500, 3000)]
    res = corrkit.ccg(trains, bin=3, window=10, trials=[list(t) for t in ranges], keep_trials=True)
    for k, (on, off) in enumerate(ranges):
        alone, _ = oracle(trains, None, 3, 10, "centered", [(on, off)])
        assert same_bits(res.trial_sum[:, :, k], alone)
        inside = [np.count_nonzero((t >= on) & (t < off)) for t in trains]
        assert (res.trial_count[:, :, k] == np.array(inside)[:, None, None]).all()
