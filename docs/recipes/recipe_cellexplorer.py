"""
CellExplorer ``CCG`` and its connection detection
=================================================

``CCG(times, id, 'binSize', b, 'duration', w)`` takes the **full** width:
nBins = w / b bins centred on lag 0, output (nBins, m, n) with ``t`` the
bin centres; ``'norm', 'rate'`` gives Hz. corrkit's centred bins are the
same for integer stamps and an odd bin width in samples (the rounding of
exact half-bin delays, which only an even width has, is not claimed here)::

    res = corrkit.ccg(trains, bin=B, window=K)         # K = w / b / 2, centred
    ccg = res.r.transpose(2, 0, 1)                     # (nBins, m, n)

CellExplorer's monosynaptic connections follow English et al. (2017) on the
Stark and Abeles (2009) predictor; :func:`corrkit.connections` implements
that test (its defaults: 0.5 ms bins, +-50 ms) and reports a trough beside a
significant zero-lag peak as ``synchrony`` rather than inhibition.
"""

import numpy as np

import corrkit

rng = np.random.default_rng(6)
fs, B, K = 20000, 21, 30                 # 1.05 ms bins (odd width), +-31.5 ms
trains = [np.sort(rng.integers(0, 60 * fs, n)) for n in (800, 1100)]


def centred_rule(ti, tj):
    d = (tj[None, :] - ti[:, None]).ravel()
    k = np.rint(d / B).astype(np.int64)  # odd B: no delay lies exactly half-way
    return np.bincount(k[np.abs(k) <= K] + K, minlength=2 * K + 1)


res = corrkit.ccg(trains, bin=B, window=K)
assert np.array_equal(res.r[0, 1], centred_rule(trains[0], trains[1]))
assert np.array_equal(res.r[1, 0], res.r[0, 1][::-1])    # centred bins mirror exactly
print("centred bins of an odd width: equal counts;", res.r.shape[-1], "bins")
