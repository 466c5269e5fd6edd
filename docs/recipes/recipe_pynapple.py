"""
pynapple ``compute_crosscorrelogram``
=====================================

``compute_crosscorrelogram(group, binsize, windowsize, ep=None, norm=True)``
takes the **half**-width, makes the number of bins odd with bins centred on
0, and gives the rate of j around i's spikes, counts / (n_i x binsize), in
one column per pair (i, j) with i the reference; with ``norm=True`` divided
by j's mean rate over the epochs, so that 1 is chance. Its centred bin of a
delay d is floor(d / binsize + 1/2): exact half-bin delays go up. corrkit's
``'centered'`` bins round half away from zero, so on integer stamps the two
differ only at the delays -B/2 + kB of an even bin width B (none for odd
B)::

    res = corrkit.ccg(trains, bin=B, window=K, normalize="rate", sampling_rate=fs)
    norm_true = res.r[i, j] / (len(trains[j]) / duration_s)
"""

import numpy as np

import corrkit

rng = np.random.default_rng(9)
fs, duration = 1000, 120                 # stamps in ms
B, K = 5, 20                             # 5 ms bins, +-100 ms
trains = [np.sort(rng.integers(0, duration * fs, n)) for n in (1500, 2000)]


def pynapple_rule(ti, tj, binsize, k_half):
    d = (tj[None, :] - ti[:, None]).ravel()
    k = np.floor(d / binsize + 0.5).astype(np.int64)
    counts = np.bincount(k[np.abs(k) <= k_half] + k_half, minlength=2 * k_half + 1)
    return counts / (len(ti) * binsize / fs)


res = corrkit.ccg(trains, bin=B, window=K, normalize="rate", sampling_rate=fs,
                  span=(0, duration * fs))
assert np.allclose(res.r[0, 1], pynapple_rule(trains[0], trains[1], B, K), rtol=1e-12)
print("odd bin width: the same rates in every bin")

# %%
# With an even bin width, the delays d = -B/2 + kB fall in the next bin up
# there and away from zero here; every other delay falls alike.
B = 4
d = (trains[1][None, :] - trains[0][:, None]).ravel()
half_way = d % B == B // 2
ours = np.sign(d) * np.floor(np.abs(d) / B + 0.5)          # half away from zero
theirs = np.floor(d / B + 0.5)
assert np.array_equal(ours[~half_way], theirs[~half_way])
res = corrkit.ccg(trains, bin=B, window=K, span=(0, duration * fs))
k = ours[np.abs(ours) <= K].astype(np.int64)
assert np.array_equal(res.r[0, 1], np.bincount(k + K, minlength=2 * K + 1))
print(f"even bin width: {np.count_nonzero(half_way & (np.abs(d) <= K * B))} delays lie half-way "
      "and fall differently; corrkit's counts follow its rounding")
