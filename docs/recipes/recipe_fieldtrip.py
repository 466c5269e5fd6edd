"""
FieldTrip ``ft_spike_xcorr``
============================

``ft_spike_xcorr`` counts, trial by trial, the delays between the spikes
of two channels within ``cfg.maxlag`` in bins of ``cfg.binsize``, and sums
the trials (``cfg.outputunit = 'raw'``); ``cfg.keeptrials`` keeps every
trial's own histogram, and ``cfg.method = 'shiftpredictor'`` subtracts the
correlogram of trial k against trial k - 1.

In corrkit the trials are the ``trials=`` ranges, and no delay crosses two
trials; ``keep_trials=True`` keeps each trial's counts; the shift
predictor is ``surrogate='shift'``, which pairs trial k with every trial
k + s (s = 1 .. K - 1, cyclically) and reports their mean, so it averages
over all shifts where FieldTrip uses the neighbouring trial alone. The bins
and the lag sign depend on FieldTrip's options and on the order in
``cfg.channelcmb``; check both on your data with a planted delay. This
recipe checks corrkit's side of each claim against the definitions written
in NumPy.
"""

import numpy as np

import corrkit

rng = np.random.default_rng(2)
T, K, W = 2000, 30, 25                          # 30 trials of 2 s at 1 kHz, lags -25..25 ms
trials = np.column_stack([np.arange(K) * 2500, np.arange(K) * 2500 + T])   # 0.5 s gaps
a, b = [], []
for onset, offset in trials:
    rate = 0.01 + 0.03 * (np.arange(T) > 500)   # both fire more after a stimulus at 0.5 s
    x = onset + np.flatnonzero(rng.random(T) < rate)
    y = onset + np.flatnonzero(rng.random(T) < rate)
    a.append(x)
    b.append(y)
a, b = np.concatenate(a), np.concatenate(b)


def delays(x, y):
    """Counts of y - x within -W..W."""
    d = (y[None, :] - x[:, None]).ravel()
    return np.bincount(d[np.abs(d) <= W] + W, minlength=2 * W + 1)


per_trial = [delays(a[(a >= on) & (a < off)], b[(b >= on) & (b < off)]) for on, off in trials]

res = corrkit.classic([a], [b], window=W, trials=trials, keep_trials=True,
                      surrogate="shift", seed=0)
assert np.array_equal(res.r[0, 0], sum(per_trial))
assert np.array_equal(res.trial_sum[0, 0], np.array(per_trial))
print("trial by trial, summed: equal to the NumPy histograms of each trial")

# %%
# The shift predictor: trial k of a against trial k + s of b, times taken
# from each trial's onset, averaged over every shift s.
local = [(a[(a >= on) & (a < off)] - on, b[(b >= on) & (b < off)] - on) for on, off in trials]
shifted = np.mean([sum(delays(local[k][0], local[(k + s) % K][1]) for k in range(K))
                   for s in range(1, K)], axis=0)
assert np.allclose(res.surrogate.mean[0, 0], shifted, rtol=1e-12)
print("shift predictor: the mean over all", K - 1, "shifts; peak of the raw correlogram",
      f"{res.r[0, 0].max():.0f}, of the corrected one {res.corrected[0, 0].max():.1f}")
