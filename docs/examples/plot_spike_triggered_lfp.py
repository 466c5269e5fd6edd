"""
Spike-triggered LFP average: spikes at 30 kHz, LFP at 1 kHz
===========================================================

Spikes are stamped at the sorter's 30 kHz, the LFP sampled at 1 kHz.
``event_rate=`` converts the stamps to the signals' sampling units, each to
the nearest millisecond, so that the classic event-triggered average (and
the point-biserial scaled correlogram) pair each spike with the LFP around
it. Here every spike is followed, 8 ms later, by a small deflection of the
LFP, buried in noise ten times larger.
"""

import matplotlib.pyplot as plt
import numpy as np

import corrkit

rng = np.random.default_rng(14)
spike_rate, lfp_rate, duration = 30000, 1000, 120
lfp = rng.standard_normal(duration * lfp_rate).astype(np.float32)
spikes = np.sort(rng.integers(0, (duration - 1) * spike_rate, 2500))
kernel = 0.1 * np.exp(-0.5 * ((np.arange(-10, 11)) / 3.0) ** 2)
for t in np.rint(spikes / (spike_rate / lfp_rate)).astype(np.int64) + 8:
    lfp[t - 10:t + 11] += kernel[: max(0, min(21, lfp.size - (t - 10)))]

res = corrkit.classic([spikes], lfp[None, :], window=50, trials=duration * lfp_rate,
                      normalize=1, sampling_rate=lfp_rate, event_rate=spike_rate)
peak = int(res.lags[np.argmax(res.r[0, 0])])
print("the average peaks", peak, "ms after the spikes")
assert peak == 8

fig, ax = plt.subplots(figsize=(6, 3.5), constrained_layout=True)
ax.plot(res.lags, res.r[0, 0])
ax.axvline(0, color="0.7", lw=0.8)
ax.set(xlabel="lag (ms): LFP after the spike at positive lags", ylabel="mean LFP",
       title="spike-triggered average of the LFP")
