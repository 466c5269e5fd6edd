"""corrkit.connections: the Poisson mid-p values against SciPy and exact
sums, the predictor against a direct convolution, the rule on a simulated
network (network_sim, NumPy only), the table and the refusals."""

import math

import mpmath
import numpy as np
import pytest
from scipy import stats

import corrkit
from corrkit import _corrkit
from network_sim import score, simulate

FS = 30000.0


def _options(**changes):
    options = dict(sigma=2.0, hollow=0.6, excitatory_first=1, excitatory_last=2,
                   inhibitory_first=1, inhibitory_last=2, synchrony_half=0,
                   alpha_excitatory=0.001, alpha_inhibitory=0.001, alpha_synchrony=0.001,
                   min_reference_spikes=100, threads=0)
    options.update(changes)
    return options


def _test(counts, **changes):
    counts = np.asarray(counts, dtype=np.float64)
    return _corrkit.test_connections(counts, np.full(counts.shape[0], 1000, dtype=np.int64),
                                     _options(**changes))


def _exact_mid_p(n, mean):
    """Both mid-p values from the mass function summed at 40 digits, each
    tail on its own."""
    mpmath.mp.dps = 40
    n, mu = int(n), mpmath.mpf(float(mean))
    f = mpmath.exp(n * mpmath.log(mu) - mu - mpmath.loggamma(n + 1))
    tail, term, k = mpmath.mpf(0), f, n
    if n >= mu:
        while True:  # P(X > n)
            k += 1
            term = term * mu / k
            tail += term
            if term < tail * mpmath.mpf(10) ** -30:
                break
        return float(tail + f / 2), float(1 - f - tail + f / 2)
    while k > 0:  # P(X < n)
        term = term * k / mu
        k -= 1
        tail += term
        if term < tail * mpmath.mpf(10) ** -30:
            break
    return float(1 - f - tail + f / 2), float(tail + f / 2)


# Rows of random counts around a level (scale), so that the predictors
# range from about 1e-3 to 1e5, with zeros and far outliers among them.
@pytest.mark.parametrize("scale", [1e-3, 0.05, 1.0, 7.0, 40.0, 1e3, 1e5])
def test_mid_p_against_scipy(scale):
    rng = np.random.default_rng(int(scale * 1000) + 1)
    counts = rng.poisson(scale, size=(8, 41)).astype(np.float64)
    counts[0, ::5] = 0.0
    counts[1, 3] = round(scale * 3 + 20)
    counts[2, 7] = round(scale / 4)
    res = _test(counts)
    mu, n = res["predictor"], counts.ravel()
    pmf = stats.poisson.pmf(n, mu)
    excess = stats.poisson.sf(n, mu) + pmf / 2       # 1 - F(n) + f(n) / 2
    deficit = stats.poisson.cdf(n - 1, mu) + pmf / 2  # F(n - 1) + f(n) / 2
    # SciPy's own error at 1e5 is about 1e-11.
    np.testing.assert_allclose(res["p_excess"], excess, rtol=1e-10, atol=1e-300)
    np.testing.assert_allclose(res["p_deficit"], deficit, rtol=1e-10, atol=1e-300)
    np.testing.assert_allclose(res["p_excess"] + res["p_deficit"], 1.0, rtol=1e-15)


# Counts of 1e6 to 1e7 and beyond, within and far outside the Poisson
# spread, where SciPy 1.10's tails err by up to 1e-2: 40-digit sums.
@pytest.mark.parametrize("mean, deviations", [
    (1e6, (-30, -3, -0.3, 0, 0.5, 4, 30)),
    (1e7, (-40, -2, 0, 1, 8)),
    (3e7, (-5, 0.2, 6)),
])
def test_mid_p_of_large_counts_against_exact_sums(mean, deviations):
    counts = np.full((len(deviations), 7), mean)
    for row, d in enumerate(deviations):
        counts[row, 3] = round(mean + d * math.sqrt(mean))
    res = _test(counts)
    for row in range(len(deviations)):
        at = row * 7 + 3
        excess, deficit = _exact_mid_p(counts[row, 3], res["predictor"][at])
        assert res["p_excess"][at] == pytest.approx(excess, rel=1e-12), (row, excess)
        assert res["p_deficit"][at] == pytest.approx(deficit, rel=1e-12), (row, deficit)


@pytest.mark.parametrize("sigma, hollow, bins", [(10.0, 0.6, 201), (2.0, 0.0, 13), (0.4, 1.0, 5),
                                                 (5.5, 0.3, 17)])
def test_predictor_is_a_direct_convolution(sigma, hollow, bins):
    rng = np.random.default_rng(bins)
    counts = rng.poisson(20.0, size=(3, bins)).astype(np.float64)
    counts[1, 0], counts[2, -1] = 500.0, 0.0
    res = _test(counts, sigma=sigma, hollow=hollow, excitatory_last=1, inhibitory_last=1)
    m = math.ceil(3 * sigma)
    x = np.arange(-m, m + 1)
    g = np.exp(-x ** 2 / (2 * sigma ** 2))
    g[m] *= 1 - hollow
    g /= g.sum()
    for row in range(3):
        extended = np.pad(counts[row], m, mode="symmetric")  # the end bins repeated
        direct = np.convolve(extended, g, mode="valid")
        np.testing.assert_allclose(res["predictor"][row * bins:(row + 1) * bins], direct,
                                   rtol=1e-13, atol=1e-13)


@pytest.fixture(scope="module")
def network():
    # About 20 s of spike trains per unit at 2 to 20 Hz: enough for the
    # test's power at transmission probabilities >= 0.05, fast enough for CI.
    net = simulate(units=40, duration=300.0, sampling_rate=FS, seed=3, excitatory=25,
                   inhibitory=10, shared=10)
    return net, corrkit.connections(net.trains, sampling_rate=FS)


def test_simulated_network(network):
    net, found = network
    s = score(net, found.table)
    strong = [v for p, v in s["sensitivity"].items() if p >= 0.05]
    assert min(strong) >= 0.9, s
    assert s["false_rate"] <= 0.01, s
    assert s["shared_reported"] == 0, s
    # Deficits need a post train fast enough to empty a bin visibly: about
    # half of these are found in 300 s (three quarters in 600 s with 100
    # units, see BENCHMARKS.md).
    assert s["inhibitory"] >= 0.4, s
    # The shared inputs' zero-lag peaks are seen, and their refractory
    # troughs called synchrony.
    shared = {(i, j) for i, j in net.shared} | {(j, i) for i, j in net.shared}
    peaks = {(i, j) for i, j in zip(*np.nonzero(found.zero_lag_peak))}
    assert len(shared & peaks) >= 0.9 * len(shared)
    synchrony = found.table[found.table.kind == "synchrony"]
    assert all((r.pre, r.post) in shared for r in synchrony.itertuples())


def test_outputs_and_table(network):
    net, found = network
    n = len(net.trains)
    k, b = found.window, found.bin
    assert (b, k) == (15, 100)  # 0.5 ms bins, 50 ms half-window at 30 kHz
    assert found.counts.shape == found.predictor.shape == found.p_excess.shape == (n, n, 2 * k + 1)
    assert found.testable.shape == (n, n) and not found.testable[np.diag_indices(n)].any()
    np.testing.assert_array_equal(found.counts, found.ccg.r)
    assert found.ccg.bin == b and found.ccg.convention == "centered"
    t = found.table
    assert list(t.columns) == ["pre", "post", "kind", "peak_lag", "peak_lag_ms", "count",
                               "predictor", "transmission", "p"]
    for row in t.itertuples():
        c = found.counts[row.pre, row.post]
        lag_bin = row.peak_lag // b
        assert row.count == c[k + lag_bin]
        assert row.predictor == found.predictor[row.pre, row.post, k + lag_bin]
        assert row.peak_lag_ms == pytest.approx(row.peak_lag / FS * 1000)
        window = (2, 5) if row.kind == "excitatory" else (2, 9)  # bins of 0.8 .. 2.8 / 4.8 ms
        assert window[0] <= lag_bin <= window[1]
        excess = sum(c[k + j] - found.predictor[row.pre, row.post, k + j]
                     for j in range(window[0], window[1] + 1))
        assert row.transmission == pytest.approx(excess / found.reference_spikes[row.pre, row.post])
        assert row.p < 0.001
    # Planted excitatory transmission probabilities are recovered roughly.
    planted = {(pre, post): p for pre, post, p, _ in net.excitatory}
    for row in t[t.kind == "excitatory"].itertuples():
        if (row.pre, row.post) in planted:
            assert row.transmission == pytest.approx(planted[row.pre, row.post], abs=0.03)


def test_rows_are_the_library_buffers_and_stay_valid():
    rng = np.random.default_rng(8)
    trains = [np.sort(rng.integers(0, int(100 * FS), size=1500)) for _ in range(4)]
    names = ("predictor", "p_excess", "p_deficit")
    found = corrkit.connections(trains, sampling_rate=FS)
    expected = {name: getattr(found, name).copy() for name in names}
    views = {name: getattr(found, name) for name in names}
    for name, view in views.items():
        assert not view.flags.owndata and view.base is not None, name
    del found
    import gc
    gc.collect()
    # Rows freed with their result would now be reused by these or
    # unmapped, and read back wrong.
    others = [corrkit.connections(trains[::-1], sampling_rate=FS) for _ in range(3)]
    junk = [np.full(v.size, -7.0) for v in views.values() for _ in range(3)]
    for name, view in views.items():
        assert view.tobytes() == expected[name].tobytes(), name
    del others, junk


def test_listed_pairs_unit_ids_and_too_few_spikes():
    rng = np.random.default_rng(5)
    trains = [np.sort(rng.integers(0, 200 * 30000, size=n)) for n in (3000, 3000, 30)]
    driven = trains[0][rng.random(3000) < 0.2] + 45  # 1.5 ms later
    trains[1] = np.unique(np.concatenate([trains[1], driven]))
    trains[2] = np.unique(np.concatenate([trains[2], trains[0][:40] + 45]))
    pairs = np.array([[0, 1], [1, 0], [2, 0], [0, 2], [1, 1]])
    found = corrkit.connections(trains, sampling_rate=FS, pairs=pairs, unit_ids=[10, 11, 12])
    assert found.counts.shape == (5, 201)
    np.testing.assert_array_equal(found.testable, [True, True, False, True, False])
    assert list(found.reference_spikes) == [3000, len(trains[1]), len(trains[2]), 3000,
                                            len(trains[1])]
    t = found.table
    # 0 drives 1 and (with 40 spikes) 2; 2 has too few spikes to be tested
    # as a reference, and the pair (1, 1) is an autocorrelogram.
    assert [(r.pre, r.post, r.kind, r.peak_lag) for r in t.itertuples()] == [
        (10, 11, "excitatory", 45), (10, 12, "excitatory", 45)]
    # Fewer reference spikes asked for: the pair (2, 0) is tested.
    again = corrkit.connections(trains, sampling_rate=FS, pairs=pairs, min_spikes=60)
    assert again.testable[2]


@pytest.mark.parametrize("kwargs, message", [
    (dict(sampling_rate=0), "sampling_rate: a positive number of Hz"),
    (dict(excitatory_ms=(2.8, 0.8)), "excitatory_ms: start 2.8 ms is after stop 0.8 ms"),
    (dict(inhibitory_ms=(0.1, 0.2)), "inhibitory_ms: no bin centre of 0.5 ms bins lies within"),
    (dict(alpha=1.5), "alpha: a number between 0 and 1"),
    (dict(window=5), "window: K = 5 bins does not reach the test's windows (9 bins)"),
    (dict(sigma_ms=60.0), "connections: sigma: the Gaussian reaches m = ceil(3 sigma) = 360 bins each side"),
    (dict(min_spikes=-1), "min_spikes: a whole number >= 0"),
])
def test_refusals(kwargs, message):
    trains = [np.arange(0, 300000, 997), np.arange(5, 300000, 1009)]
    kwargs = dict(dict(sampling_rate=FS), **kwargs)
    with pytest.raises(ValueError, match="^" + message.replace("(", r"\(").replace(")", r"\)")):
        corrkit.connections(trains, **kwargs)


def test_command_line(network, tmp_path, capsys):
    import pandas as pd
    from corrkit import _cli

    net, found = network
    ids = np.arange(len(net.trains)) * 2 + 5  # cluster ids 5, 7, ...
    times = np.concatenate(net.trains)
    clusters = np.repeat(ids, [len(t) for t in net.trains])
    order = np.argsort(times, kind="stable")
    folder = tmp_path / "sorting"
    folder.mkdir()
    np.save(folder / "spike_times.npy", times[order].astype(np.uint64))
    np.save(folder / "spike_clusters.npy", clusters[order].astype(np.int32))
    (folder / "params.py").write_text("sample_rate = 30000.0\n")
    out, store = tmp_path / "connections.csv", tmp_path / "ccg.zarr"
    argv = ["connections", folder, "--out", out, "--store", store]
    # The default span runs from the earliest spike: give the recording's.
    argv += ["--span", "0", str(int(300 * FS))]
    code = _cli.main([str(a) for a in argv])
    printed = capsys.readouterr().out
    assert code == 0 and "excitatory" in printed and str(out) in printed
    written = pd.read_csv(out)
    again = corrkit.connections(net.trains, sampling_rate=FS, span=(0, int(300 * FS)),
                                unit_ids=ids)
    pd.testing.assert_frame_equal(written, again.table, check_dtype=False)
    assert corrkit.Result.from_zarr(store).r.shape == found.counts.shape
    # An existing output is kept; bad options exit 2 naming them.
    for extra, words in ((["--overwrite", "--window", "50.2ms"], "--window"), ([], "exists"),
                         (["--overwrite", "--bin", "0.01ms"], "--bin")):
        code = _cli.main([str(a) for a in argv + extra])
        assert code == 2 and words in capsys.readouterr().err


def test_neo_spike_trains_are_rounded_to_samples():
    neo = pytest.importorskip("neo")
    import quantities as pq

    rng = np.random.default_rng(8)
    stamps = [np.sort(rng.integers(0, 100 * 30000, size=2000)) for _ in range(2)]
    stamps[1] = np.unique(np.concatenate([stamps[1], stamps[0][::4] + 45]))
    spiketrains = [neo.SpikeTrain(s / FS * pq.s, t_stop=100 * pq.s) for s in stamps]
    a = corrkit.connections(spiketrains, sampling_rate=FS)
    b = corrkit.connections(stamps, sampling_rate=FS)
    np.testing.assert_array_equal(a.counts, b.counts)
    assert list(a.table.kind) == ["excitatory"]
