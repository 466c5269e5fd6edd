"""
phy
===

phy's ``correlograms(spike_times, spike_clusters, cluster_ids, sample_rate,
bin_size, window_size)`` turns the times in seconds into samples by
truncation, uses a bin of int(fs bin_size) samples and counts, in the
merged time-sorted spike order, only delays from an earlier spike to a
later one, floor-binned into bins 0 .. winsize_bins // 2 (winsize_bins = 2
int(0.5 window_size / bin_size) + 1); its negative half is the mirror of
the transposed pair's positive half. So phy's positive side for (i, j) is
corrkit's ``'floor'`` correlogram of (i, j) at the lags >= 0::

    res = corrkit.ccg(trains, bin=B, window=K, bins="floor")   # K = winsize_bins // 2
    positive = res.r[i, j, K:]            # phy's bins 1 .. K of (i, j)

Bin 0 is where the two differ: phy sets it to the larger of (i, j) and
(j, i), which makes equal stamps depend on their order, and zeroes every
autocorrelogram's bin 0; no sum reproduces that, and corrkit's bin 0 is the
plain count of delays in [0, B).
"""

import numpy as np

import corrkit

rng = np.random.default_rng(4)
fs, bin_s, window_s = 25000, 0.001, 0.05
seconds = [np.sort(rng.integers(0, 30 * fs, n)) / fs for n in (500, 700)]
seconds[1] = np.sort(np.concatenate([seconds[1], seconds[0][:200] + 0.003]))
trains = [(t * fs).astype(np.int64) for t in seconds]       # phy truncates to samples
B = int(fs * bin_s)
K = (2 * int(0.5 * window_s / bin_s) + 1) // 2


def phy_positive_side(ti, tj):
    """Counts of later-minus-earlier delays tj - ti, floor-binned, bins 1 .. K."""
    d = (tj[None, :] - ti[:, None]).ravel()
    k = d[d >= 0] // B
    return np.bincount(k[k < K], minlength=K)[1:]


res = corrkit.ccg(trains, bin=B, window=K, bins="floor")
for i in range(2):
    for j in range(2):
        if i != j:
            assert np.array_equal(res.r[i, j, K + 1:], phy_positive_side(trains[i], trains[j]))
print("phy's bins 1 ..", K - 1, "of each cross pair equal corrkit's floor bins; the peak of (0, 1) at",
      int(res.bin_edges[np.argmax(res.r[0, 1])]) / fs * 1000, "ms")
