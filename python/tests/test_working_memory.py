"""The bytes a call's plan reports through the low-level binding before any
work: its result's, by the result's own layout, and the working memory a
run takes beside it, which grows with the threads that each convert their
own trials."""

import numpy as np
import pytest

from corrkit import _corrkit


def _planned(channels, window, trials, threads, keep_trials=False):
    return _corrkit.compute("classic", "sampled", channels, "", None, 0, window, False, 0,
                            trials, None, threads, keep_trials, None, {"plan_only": True})


@pytest.mark.parametrize("channels, window, trials, keep_trials", [
    (3, 10, 500, False),   # 9 pairs of 21 lags in 4 trials
    (2, 40, 1000, True),   # per-trial rows as well: 4 pairs x 2 trials x 81 lags, twice
])
def test_result_bytes_follow_the_results_layout(channels, window, trials, keep_trials):
    x = np.random.default_rng(1).standard_normal((channels, 2000))
    planned = _planned(x, window, trials, 1, keep_trials)
    pairs, bins, k = channels * channels, 2 * window + 1, -(-2000 // trials)
    values = pairs * bins
    # r, per-trial sums and counts, the pair table (two indices each) and
    # the trial ranges (onset and offset each), 8 bytes a number.
    expected = 8 * (values + (2 * values * k if keep_trials else 0) + 2 * pairs + 2 * k)
    assert planned["result_bytes"] == expected


def test_working_memory_grows_with_the_threads():
    # float64 samples: every thread rounds its trials into float32 buffers
    # of its own, 2 x 50000 x 4 bytes per thread at least.
    x = np.random.default_rng(2).standard_normal((4, 100000))
    one = _planned(x, 10, 50000, 1)["working_bytes"]
    four = _planned(x, 10, 50000, 4)["working_bytes"]
    assert one >= 2 * 50000 * 4
    assert four - one >= 3 * 2 * 50000 * 4
