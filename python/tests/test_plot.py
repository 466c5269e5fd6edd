"""corrkit.plot draws what the result holds (Agg backend, no display)."""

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
