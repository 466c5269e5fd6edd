# The first analysis: every pair of four LFP channels, channel 1 repeating
# channel 0 three samples (3 ms) later.
import numpy as np
import corrkit

rng = np.random.default_rng(0)
lfp = rng.standard_normal((4, 50 * 2000)).astype(np.float32)  # 4 channels, 50 trials of 2 s at 1 kHz
lfp[1, 3:] += lfp[0, :-3]                                     # channel 1 follows channel 0 by 3 ms
res = corrkit.scaled(lfp, segment=25, window=50, trials=2000)  # every ordered pair, lags -50..50
print(res.method, res.r.shape)                                # pearson (4, 4, 101)
peak = int(res.lags[np.nanargmax(res.r[0, 1])])
print("channel 0 x channel 1 peaks at lag", peak)             # 3
assert res.r.shape == (4, 4, 101) and peak == 3
