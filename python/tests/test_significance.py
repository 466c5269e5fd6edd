"""Significance across pairs: Result.significant against Holm and
Benjamini-Hochberg written from their definitions, its refusals and its
table; and surrogate nulls that hold their level when trials before the
first event are empty."""

import numpy as np
import pytest

import corrkit

T = 300  # trial length in sampling units


def _trains(seed, units=5, trials=40, rate=0.04, planted=0.35, lag=3):
    """Independent Bernoulli trains in `trials` trials of T units; train 1
    also follows train 0 `lag` units later with probability `planted`."""
    rng = np.random.default_rng(seed)
    out = [np.flatnonzero(rng.random(trials * T) < rate).astype(np.int64) for _ in range(units)]
    follow = out[0][(rng.random(out[0].size) < planted) & (out[0] % T < T - lag)] + lag
    out[1] = np.unique(np.concatenate([out[1], follow]))
    return out


@pytest.fixture(scope="module")
def result():
    return corrkit.ccg(_trains(1), bin=1, window=8, trials=T, surrogate="shuffle",
                       surrogates=999, seed=4)


def _holm(p):
    """Holm's step-down procedure from its definition: the i-th smallest p
    (i = 1..m) times m - i + 1, the running maximum, capped at 1."""
    m = len(p)
    order = sorted(range(m), key=lambda i: (p[i], i))
    out, running = [0.0] * m, 0.0
    for rank, i in enumerate(order, start=1):
        running = max(running, min(1.0, (m - rank + 1) * p[i]))
        out[i] = running
    return out


def _bh(p):
    """Benjamini-Hochberg from its definition: for the i-th smallest p, the
    smallest m p_(j) / j over j >= i, capped at 1."""
    m = len(p)
    order = sorted(range(m), key=lambda i: (p[i], i))
    out = [0.0] * m
    for rank, i in enumerate(order, start=1):
        out[i] = min(1.0, min(m * p[order[j - 1]] / j for j in range(rank, m + 1)))
    return out


@pytest.mark.parametrize("correction, oracle", [("holm", _holm), ("fdr", _bh),
                                                ("none", lambda p: list(p))])
@pytest.mark.parametrize("alpha", [0.05, 0.2])
def test_corrections_against_their_definitions(result, correction, oracle, alpha):
    g = result.surrogate.global_p
    assert g.shape == (5, 5)
    pairs = [(i, j) for i in range(5) for j in range(5) if i != j]  # autocorrelograms left out
    p = [g[i, j] for i, j in pairs]
    adjusted = oracle(p)
    expected = [(pair, q, a) for pair, q, a in zip(pairs, p, adjusted) if a <= alpha]
    table = result.significant(alpha=alpha, correction=correction)
    assert [(r.a, r.b) for r in table.itertuples()] == [pair for pair, _, _ in expected]
    np.testing.assert_allclose(table["p"], [q for _, q, _ in expected], rtol=0)
    np.testing.assert_allclose(table["p_adjusted"], [a for _, _, a in expected], rtol=1e-15)
    # The planted pair, both ways round, is found by every correction.
    assert {(0, 1), (1, 0)} <= {(r.a, r.b) for r in table.itertuples()}


def test_table_of_the_planted_pair(result):
    table = result.significant()
    assert list(table.columns) == ["a", "b", "first_lag", "last_lag", "peak_lag", "peak_value",
                                   "p", "p_adjusted"]
    row = table[(table.a == 0) & (table.b == 1)].iloc[0]
    assert row.peak_lag == 3 and row.peak_value == result.r[0, 1, 8 + 3]
    assert row.first_lag <= 3 <= row.last_lag
    # The lag range is where the correlogram leaves its global band.
    s = result.surrogate
    outside = np.flatnonzero((result.r[0, 1] < s.global_lower[0, 1]) |
                             (result.r[0, 1] > s.global_upper[0, 1]))
    assert (row.first_lag, row.last_lag) == (result.lags[outside[0]], result.lags[outside[-1]])
    assert row.p == 1 / 1000 and row.p_adjusted == pytest.approx(20 / 1000)
    reverse = table[(table.a == 1) & (table.b == 0)].iloc[0]
    assert reverse.peak_lag == -3
    # Autocorrelograms on request: 25 pairs in the family instead of 20.
    every = result.significant(correction="none", autocorrelograms=True)
    alone = result.significant(correction="none")
    assert set(zip(alone.a, alone.b)) <= set(zip(every.a, every.b))
    assert len(result.significant(alpha=0.5, correction="holm", autocorrelograms=True)) >= len(
        result.significant(alpha=0.5, correction="holm"))


def test_refuses_levels_the_surrogates_cannot_reach():
    few = corrkit.ccg(_trains(2), bin=1, window=8, trials=T, surrogate="shuffle", surrogates=199,
                      seed=1)
    # Holm over 20 pairs: the smallest adjusted p is 20 / 200 = 0.1.
    with pytest.raises(ValueError, match=r"with 199 surrogates no p-value is below 1/200, so "
                                         r"Holm's correction over 20 pairs cannot reach "
                                         r"alpha = 0.05 .* at least 399 surrogates are needed"):
        few.significant(alpha=0.05)
    assert len(few.significant(alpha=0.1)) >= 1  # 20 / 200 reaches 0.1
    with pytest.raises(ValueError, match=r"at least 999 surrogates are needed"):
        few.significant(alpha=0.001, correction="fdr")
    with pytest.raises(ValueError, match="has no surrogates"):
        corrkit.ccg(_trains(2), bin=1, window=8, trials=T).significant()
    with pytest.raises(ValueError, match="correction: one of"):
        few.significant(correction="bonferroni")


def test_empty_leading_trials_do_not_bias_the_shuffle_null():
    """Two independent trains whose events all lie in trials 100 .. 199 of
    a fixed layout of 200-unit trials: the layout starts at the earliest
    event's trial, so shuffles pair only trials the trains reach, and the
    global band is crossed in about alpha of the seeds, as with the same
    trials given as a list (with the 100 empty trials in the pairings it
    was crossed in nearly every seed)."""
    length, seeds = 200, range(1000, 1300)
    ranges = np.array([[k * length, (k + 1) * length] for k in range(100, 200)])
    crossed = 0
    for seed in seeds:
        rng = np.random.default_rng(seed)
        a, b = (np.flatnonzero(rng.random(100 * length) < 0.05) + 100 * length for _ in range(2))
        res = corrkit.classic([a], [b], window=5, trials=length, surrogate="shuffle",
                              surrogates=199, seed=seed)
        s = res.surrogate
        crossed += bool(np.any((res.r < s.global_lower) | (res.r > s.global_upper)))
        if seed < 1010:
            listed = corrkit.classic([a], [b], window=5, trials=ranges, surrogate="shuffle",
                                     surrogates=199, seed=seed)
            np.testing.assert_array_equal(res.trials, ranges)
            assert listed.surrogate.global_upper.tobytes() == s.global_upper.tobytes()
            assert listed.surrogate.global_p.tobytes() == s.global_p.tobytes()
    # The band is crossed in 6.9% of 1000 other seeds (a little above alpha
    # = 0.05: the observed pairing is not one of the derangements). With
    # that rate, 300 seeds give 3 to 45 crossings but with probability
    # 4.8e-7; the biased null gives about 300.
    assert 3 <= crossed <= 45, crossed
