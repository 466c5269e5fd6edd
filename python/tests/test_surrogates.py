"""Surrogates from Python: the fields and their shapes, the same bits for a
seed whatever the threads, a planted synchrony outside the global band, and
refused options named."""

import numpy as np
import pytest

import corrkit


def trains(seed, trials=30, length=400):
    rng = np.random.default_rng(seed)
    a, b = [], []
    for k in range(trials):
        t = np.sort(rng.integers(0, length, 12)) + k * length
        a.append(t)
        keep = t[rng.random(t.size) < 0.4] + 3
        b.append(np.sort(np.concatenate([np.sort(rng.integers(0, length, 8)) + k * length,
                                         keep[keep < (k + 1) * length]])))
    return [np.concatenate(a), np.concatenate(b)]


def test_fields_seed_and_threads():
    units = trains(1)
    res = corrkit.classic(units, window=10, trials=400, surrogate="jitter", jitter=10,
                          surrogates=200, seed=5, threads=1)
    s = res.surrogate
    assert (s.method, s.n, s.seed, s.alpha) == ("jitter", 200, 5, 0.05)
    for name in ("mean", "lower", "upper", "global_lower", "global_upper", "p"):
        assert getattr(s, name).shape == res.r.shape == (2, 2, 21)
    assert np.array_equal(res.corrected, res.r - s.mean)
    again = corrkit.classic(units, window=10, trials=400, surrogate="jitter", jitter=10,
                            surrogates=200, seed=5, threads=7)
    assert again.surrogate.global_upper.tobytes() == s.global_upper.tobytes()
    assert again.surrogate.p.tobytes() == s.p.tobytes()
    # The planted synchrony at lag +3 of a against b.
    assert res.r[0, 1, 13] > s.global_upper[0, 1, 13]
    shift = corrkit.classic(units, window=10, trials=400, surrogate="shift")
    assert shift.surrogate.n == 29


def test_scaled_and_pairs():
    rng = np.random.default_rng(2)
    lfp = rng.standard_normal((3, 4000))
    res = corrkit.scaled(lfp, segment=20, window=5, trials=400, pairs=[[0, 1], [2, 2]],
                         surrogate="shuffle", surrogates=50, seed=1)
    assert res.surrogate.mean.shape == (2, 11)
    assert res.surrogate.n == 50


@pytest.mark.parametrize("options, message", [
    ({"surrogate": "bootstrap"}, "surrogate: one of 'shift', 'shuffle', 'jitter', got 'bootstrap'"),
    ({"surrogate": "jitter"}, "jitter: the jitter surrogates need the window J, at least 1 sampling unit; got 0"),
    ({"surrogate": "shift", "jitter": 3}, "jitter: is only for surrogate 'jitter'"),
    ({"surrogates": 10}, "surrogates: needs surrogate ('shift', 'shuffle' or 'jitter')"),
    ({"jitter": 3}, "jitter: needs surrogate 'jitter'"),
    ({"surrogate": "shuffle", "alpha": 1.5}, "alpha: must lie between 0 and 1, got 1.5"),
    ({"surrogate": "shuffle", "seed": -1}, "seed: must not be negative, got -1"),
    ({"surrogate": "shift", "surrogates": 40}, "surrogates: 40 shifts asked, but the trials allow 29"),
    ({"method": "fast"}, "method: 'direct' or 'fft', got 'fast'"),
])
def test_refused_options(options, message):
    with pytest.raises(ValueError) as error:
        corrkit.classic(trains(3), window=5, trials=400, **options)
    assert str(error.value) == message
