"""
LFP: every pair of a probe, trials of different lengths
=======================================================

Eight LFP channels of a linear probe at 1 kHz, recorded in 60 trials whose
lengths vary from 1.2 to 2.4 s with gaps between them. A 30-50 Hz oscillation
travels down the probe, 2 ms per channel, under a slow wave that all
channels share and that is ten times stronger. The scaled correlogram
(Pearson coefficients in 25 ms segments) of every ordered pair, in one
call, ignores what is slower than its segments and finds the travelling
wave's delays; the trials are given as a list of [onset, offset) ranges,
and no segment reaches across two of them.
"""

import matplotlib.pyplot as plt
import numpy as np

import corrkit

rng = np.random.default_rng(3)
fs = 1000                                   # one sampling unit = 1 ms
channels, delay = 8, 2                      # 2 ms later on each channel

# Trials of 1.2 to 2.4 s, 0.3 to 0.8 s apart.
lengths = rng.integers(1200, 2400, 60)
gaps = rng.integers(300, 800, 60)
onsets = np.concatenate([[0], np.cumsum(lengths + gaps)[:-1]])
trials = np.column_stack([onsets, onsets + lengths])
n = int(trials[-1, 1])

t = np.arange(n + channels * delay)
# The travelling wave: noise filtered to 30-50 Hz (an oscillation whose
# phase drifts, as gamma does), so that its correlogram has one main peak.
spectrum = np.fft.rfft(rng.standard_normal(t.size))
frequency = np.fft.rfftfreq(t.size, 1 / fs)
spectrum[(frequency < 30) | (frequency > 50)] = 0
fast = np.fft.irfft(spectrum, t.size)
fast /= fast.std()
slow = 10 * np.sin(2 * np.pi * 1.5 * t / fs)                        # shared, 10x stronger
lfp = np.empty((channels, n), dtype=np.float32)
for c in range(channels):
    start = channels * delay - c * delay    # channel c sees the fast wave c * 2 ms later
    lfp[c] = fast[start:start + n] + slow[:n] + rng.standard_normal(n)

res = corrkit.scaled(lfp, segment=25, window=20, trials=trials)
print(res.method, res.r.shape, "from", len(res.trials), "trials")

# %%
# The lag of each pair's peak is the travelling wave's delay: 2 ms per
# channel of distance, b later than a when b lies below a.
peak_lag = res.lags[np.nanargmax(res.r, axis=2)]
print(peak_lag)
assert all(peak_lag[a, b] == delay * (b - a) for a in range(channels) for b in range(channels)
           if abs(b - a) <= 3)

fig, (left, right) = plt.subplots(1, 2, figsize=(10, 4), constrained_layout=True)
image = left.imshow(peak_lag, cmap="RdBu_r", vmin=-15, vmax=15)
left.set(xlabel="channel b", ylabel="channel a", title="lag of the peak (ms)")
fig.colorbar(image, ax=left)
for b in (1, 3, 5):
    right.plot(res.lags, res.r[0, b], label=f"0 x {b}")
right.axvline(0, color="0.7", lw=0.8)
right.set(xlabel="lag (ms): b later at positive lags", ylabel="mean Pearson coefficient",
          title="scaled correlograms of channel 0")
right.legend()

# %%
# The classic lagged-product correlogram of the same pair (normalised by the
# pairs at each lag) rides on the slow wave: its values lie near the slow
# wave's variance, 50, at every lag, and the travelling wave is a ripple
# of about 1 on top of it.
classic = corrkit.classic(lfp, window=20, trials=trials, normalize=3)
row = classic.r[0, 3]
print(f"classic 0 x 3: {row.min():.1f} .. {row.max():.1f}")
assert row.min() > 40 and row.max() - row.min() < 3
