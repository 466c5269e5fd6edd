"""
Elephant ``cross_correlation_histogram``
========================================

Elephant's ``cross_correlation_histogram(binned_st1, binned_st2)`` works on
*binned* spike trains: time is cut into bins first (a spike's bin is
floor((t - t_start) / bin_size)) and the histogram counts, for every whole
number of bins m, the products of the two trains' bin counts m bins apart:
CCH[m] = sum_i c1[i] c2[i + m] (``binary=False``, no border correction, no
kernel).

That is not corrkit's ``bin=``, which bins the *delays* between spikes
(:ref:`spike-train-correlogram`). To reproduce Elephant, bin the stamps the
same way, by integer division, and count coincidences at every whole lag:

.. code-block:: python

    binned = [train // bin_width for train in trains]            # stamps from t_start = 0
    res = corrkit.classic(binned, window=W, trials=n_bins)       # one trial: the recording

``res.r[0, 1]`` is then CCH[-W..W] with corrkit's sign: a positive lag means
the second train later. Elephant's own sign convention is not restated
here; check it on your data with a planted delay, as this recipe does for
corrkit.
"""

import numpy as np

import corrkit

rng = np.random.default_rng(11)
fs, duration = 30000, 200                      # 30 kHz stamps, 200 s
bin_width = 150                                # 5 ms bins
st1 = np.sort(rng.integers(0, duration * fs, 2000))
follow = st1[rng.random(st1.size) < 0.3] + 450   # 30% of st1's spikes recur 15 ms later
st2 = np.sort(np.concatenate([rng.integers(0, duration * fs, 1500), follow]))
n_bins = duration * fs // bin_width
W = 20                                         # +-20 bins = +-100 ms

# Elephant's rule, in NumPy: bin counts, then products at whole-bin lags.
c1 = np.bincount(st1 // bin_width, minlength=n_bins)
c2 = np.bincount(st2 // bin_width, minlength=n_bins)
cch = np.array([np.dot(c1[max(-m, 0):n_bins - max(m, 0)], c2[max(m, 0):n_bins - max(-m, 0)])
                for m in range(-W, W + 1)])

res = corrkit.classic([st1 // bin_width, st2 // bin_width], window=W, trials=n_bins)
assert np.array_equal(res.r[0, 1], cch)
print("corrkit on binned stamps equals the binned-train histogram at all", 2 * W + 1, "lags")
print("peak at lag", int(res.lags[np.argmax(res.r[0, 1])]), "bins (the planted 15 ms = 3 bins)")
assert int(res.lags[np.argmax(res.r[0, 1])]) == 3
