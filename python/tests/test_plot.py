"""corrkit.plot draws what the result holds (Agg backend, no display)."""

import types

import numpy as np
import pytest

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import corrkit  # noqa: E402


@pytest.fixture(scope="module")
def result():
    x = np.random.default_rng(0).standard_normal((2, 4000))
    return corrkit.scaled(x, segment=25, window=20, trials=2000)


def test_a_grid_of_every_pair_and_a_single_pair(result, tmp_path):
    fig = corrkit.plot(result)
    assert len(fig.axes) == 4
    line = fig.axes[1].lines[-1]
    assert np.array_equal(line.get_xdata(), result.lags) and \
        np.array_equal(line.get_ydata(), result.r[0, 1], equal_nan=True)
    fig.savefig(tmp_path / "grid.png")
    assert (tmp_path / "grid.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    ax = corrkit.plot(result, (1, 0), value="count", lags="ms", sampling_rate=1000.0, color="k")
    assert np.allclose(ax.lines[-1].get_xdata(), result.lags)  # 1 kHz: 1 ms per sample
    assert ax.get_xlabel() == "lag (ms)"
    plt.close("all")


def test_a_result_of_listed_pairs_in_seconds():
    trains = [np.arange(0, 5000, 17), np.arange(3, 5000, 13), np.arange(1, 5000, 29)]
    res = corrkit.classic(trains, window=10, trials=5000, pairs=[[0, 1], [2, 1], [1, 1]],
                          sampling_rate=1000.0)
    fig = corrkit.plot(res, lags="seconds")
    assert sum(ax.get_visible() for ax in fig.axes) == 3
    assert fig.axes[2].get_xlabel() == "lag (s)"
    plt.close("all")


@pytest.mark.parametrize("kwargs, text", [
    ({"value": "sum", "pair": None}, "value: the classic family has no 'sum'"),
    ({"lags": "seconds"}, "lags: 'seconds' needs a sampling rate"),
    ({"pair": (2, 0)}, "pair: (2, 0) lies outside"),
    ({"max_panels": 3}, "the result holds 4 correlograms"),
])
def test_bad_options_are_named(kwargs, text):
    x = np.random.default_rng(1).standard_normal((2, 1000))
    res = corrkit.classic(x, window=5, trials=1000)
    with pytest.raises(ValueError) as raised:
        corrkit.plot(res, **kwargs)
    assert str(raised.value).startswith(text)
    plt.close("all")


def spike_correlograms(n, *, pairs=None, surrogates=True, seed=2):
    """A result shaped as corrkit.ccg returns it (centred bins of 4
    samples, K = 3, 1 kHz), with made-up counts and bands."""
    rng = np.random.default_rng(seed)
    edges = np.array([-14, -10, -6, -2, 3, 7, 11, 15])  # even B: the centre bin holds B - 1 lags
    if pairs is None:
        ii, jj = np.meshgrid(np.arange(n), np.arange(n), indexing="ij")
        listed, lead = np.stack([ii.ravel(), jj.ravel()], axis=1), (n, n)
    else:
        listed, lead = np.asarray(pairs), (len(pairs),)
    r = rng.integers(0, 30, lead + (7,)).astype(float)
    res = types.SimpleNamespace(family="ccg", method="binned-count", r=r, bin=4, window=3,
                                convention="centered", normalize="count", bin_edges=edges,
                                sampling_rate=1000.0, pairs=listed, all_pairs=pairs is None,
                                surrogate=None, corrected=None)
    if surrogates:
        mean = rng.uniform(5, 20, r.shape)
        res.surrogate = types.SimpleNamespace(mean=mean, lower=mean - 3, upper=mean + 3,
                                              global_lower=mean - 6, global_upper=mean + 6)
        res.corrected = r - mean
    return res


def steps(ax):
    return [patch for patch in ax.patches if isinstance(patch, matplotlib.patches.StepPatch)]


def test_spike_correlograms_are_bars_on_their_edges_with_the_bands():
    res = spike_correlograms(2)
    ax = corrkit.plot(res, (1, 0))
    drawn = {patch.get_label(): patch.get_data() for patch in steps(ax)}
    bars = drawn["a1 x b0"]
    assert np.array_equal(bars.values, res.r[1, 0])
    assert np.array_equal(bars.edges, res.bin_edges.astype(float))  # 1 kHz: 1 ms per unit
    for label, lower, upper in [("pointwise band", "lower", "upper"),
                                ("global band", "global_lower", "global_upper")]:
        assert np.array_equal(drawn[label].baseline, getattr(res.surrogate, lower)[1, 0])
        assert np.array_equal(drawn[label].values, getattr(res.surrogate, upper)[1, 0])
    assert np.array_equal(drawn["surrogate mean"].values, res.surrogate.mean[1, 0])
    assert ax.get_xlabel() == "lag (ms)" and ax.get_ylabel() == "count"
    # Without bands, or in sampling units: only the bars, on the edges as they are.
    ax = corrkit.plot(res, (1, 0), bands=False, lags="samples")
    assert len(steps(ax)) == 1 and np.array_equal(steps(ax)[0].get_data().edges, res.bin_edges)
    grid = spike_correlograms(3, surrogates=False)
    fig = corrkit.plot(grid)
    assert len(fig.axes) == 9 and np.array_equal(steps(fig.axes[5])[0].get_data().values, grid.r[1, 2])
    plt.close("all")


def peak_oracle(values):
    """The value of largest magnitude of each row, with its sign."""
    return np.array([row[np.nanargmax(np.abs(row))] for row in values.reshape(-1, values.shape[-1])])


@pytest.mark.parametrize("pairs", [None, [[0, 0], [0, 1], [0, 2], [1, 1], [1, 2], [2, 2]]],
                         ids=["every pair", "upper"])
def test_more_pairs_than_a_grid_holds_draw_an_overview(pairs):
    res = spike_correlograms(3, pairs=pairs)
    listed = np.asarray(res.pairs)
    # Peaks: the surrogate-corrected correlogram's extreme per pair, in its
    # cell (a in rows, b in columns); cells of pairs not computed are empty.
    fig = corrkit.plot(res, max_panels=4, overview="peak")
    image = fig.axes[0].get_images()[0].get_array()
    expected = np.full((3, 3), np.nan)
    expected[listed[:, 0], listed[:, 1]] = peak_oracle(res.corrected)
    assert np.array_equal(image.filled(np.nan), expected, equal_nan=True)
    # Without surrogates the departure is from the pair's mean over the bins.
    plain = spike_correlograms(3, pairs=pairs, surrogates=False)
    image = corrkit.plot(plain, max_panels=4, overview="peak").axes[0].get_images()[0].get_array()
    rows = plain.r.reshape(-1, 7)
    assert np.allclose(image[listed[:, 0], listed[:, 1]],
                       peak_oracle(rows - rows.mean(axis=1, keepdims=True)))
    # Cells ('auto' for spike-train results): one filled step outline per
    # pair, in its cell, tallest over the pair's largest bin.
    fig = corrkit.plot(res, max_panels=4)
    (cells,) = fig.axes[0].collections[:1]
    outlines = cells.get_paths()
    assert len(outlines) == len(listed)
    for (i, j), outline, row in zip(listed, outlines, res.r.reshape(-1, 7)):
        x, y = outline.vertices[:, 0], outline.vertices[:, 1]
        assert j - 0.5 < x.min() and x.max() < j + 0.5 and i - 0.5 < y.min() and y.max() < i + 0.5
        # Rows run top down: the tallest step's first corner has the least
        # y, at the left edge of the first largest bin (29 lags over 0.9).
        top = x[np.argmin(y)]
        assert np.isclose(top, j - 0.5 + 0.05 + 0.9 * (res.bin_edges[np.argmax(row)] + 14) / 29)
    plt.close("all")


def test_an_unknown_overview_is_named():
    with pytest.raises(ValueError, match="overview: must be 'auto', 'cells', 'peak' or 'none'"):
        corrkit.plot(spike_correlograms(3), overview="image")
    with pytest.raises(ValueError, match="the result holds 9 correlograms"):
        corrkit.plot(spike_correlograms(3), max_panels=4, overview="none")


def test_a_ccg_result_as_corrkit_ccg_returns_it():
    rng = np.random.default_rng(4)
    trains = [np.sort(rng.choice(20000, 300, replace=False)) for _ in range(3)]
    res = corrkit.ccg(trains, bin=4, window=5, sampling_rate=2000.0, surrogate="jitter", jitter=40,
                      surrogates=20)
    ax = corrkit.plot(res, (2, 0))
    bars = {patch.get_label(): patch.get_data() for patch in steps(ax)}["a2 x b0"]
    assert np.array_equal(bars.values, res.r[2, 0])
    assert np.allclose(bars.edges, res.bin_edges / 2.0)  # 2 kHz: half a ms per unit
    assert len(steps(ax)) == 4  # the bars, both bands and the surrogate mean
    fig = corrkit.plot(res, max_panels=4)
    assert len(fig.axes[0].collections[0].get_paths()) == 9
    plt.close("all")
