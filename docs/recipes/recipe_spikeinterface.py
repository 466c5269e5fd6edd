"""
SpikeInterface ``compute_correlograms``
=======================================

``compute_correlograms(sorting, window_ms=50.0, bin_ms=1.0)`` takes the
**full** window width and floor-binned delays: with a bin of
round(fs bin_ms / 1000) samples and a half-window of round(fs window_ms / 2
/ 1000) samples reduced to a multiple of the bin, ``ccgs[A, B, k]`` counts
the pairs with floor((t_A - t_B) / bin) = k - half / bin: the delay of A
after B, the **opposite** of corrkit's sign. Autocorrelograms leave out each
spike paired with itself. So SpikeInterface's ``ccgs[A, B]`` is corrkit's
``'floor'`` correlogram of the pair (B, A)::

    res = corrkit.ccg(trains, bin=bin, window=half // bin, bins="floor")
    ccgs = res.r.transpose(1, 0, 2)         # ccgs[A, B] = res.r[B, A]
"""

import numpy as np

import corrkit

rng = np.random.default_rng(21)
fs, window_ms, bin_ms = 30000, 50.0, 1.0
trains = [np.sort(rng.integers(0, 60 * fs, n)) for n in (600, 900, 750)]
trains[2] = np.sort(np.concatenate([trains[2], trains[0][:300] + 60]))  # unit 2 fires 2 ms after unit 0
trains[1] = np.sort(np.concatenate([trains[1], trains[1][:20]]))        # equal stamps pair

bin_size = round(fs * bin_ms / 1000)
half = round(fs * window_ms / 2 / 1000) // bin_size * bin_size
n_bins = 2 * half // bin_size


def spikeinterface_rule(trains):
    """ccgs[A, B, k]: floor((t_A - t_B) / bin) + half / bin, self-pairs out."""
    ccgs = np.zeros((len(trains), len(trains), n_bins), dtype=np.int64)
    for a, ta in enumerate(trains):
        for b, tb in enumerate(trains):
            d = (ta[:, None] - tb[None, :])
            if a == b:
                d = d[~np.eye(len(ta), dtype=bool)]
            k = np.floor_divide(d.ravel(), bin_size) + half // bin_size
            ccgs[a, b] = np.bincount(k[(k >= 0) & (k < n_bins)], minlength=n_bins)
    return ccgs


res = corrkit.ccg(trains, bin=bin_size, window=half // bin_size, bins="floor")
assert np.array_equal(res.r.transpose(1, 0, 2), spikeinterface_rule(trains))
print("ccgs[A, B] == corrkit r[B, A] for all", len(trains) ** 2, "pairs and", n_bins, "bins")
print("bin edges (ms):", res.bin_edges[[0, 1, -1]] / fs * 1000)
