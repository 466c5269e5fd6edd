"""
MATLAB/Octave ``xcorr``
=======================

``xcorr(x, y, W, opt)`` defines r(m) = sum_n x(n + m) y(n) for m = -W..W:
a positive lag there means **x later**. corrkit's lagged-product
correlogram (``RawcorrAnalog``, ``corrkit.rawcorr_analog``,
``corrkit.classic`` on two signals) pairs a at t with b at t + d: a positive
lag means **b later**. So corrkit's lag d is xcorr's lag -d::

    R = rawcorr_analog(W, T, a, b, flag)    # R[W + d]
    X = xcorr(a, b, W, opt)                 # X[W + m]
    R == X[::-1]                            # R = fliplr(X) = xcorr(b, a, W, opt)

with flag 0 for ``'none'``, 1 for ``'biased'``, 3 for ``'unbiased'`` and 2
for ``'unbiased'`` times N, on a single trial (T >= the signals' length N).
With several trials, flag 0 is the sum of each trial's own ``xcorr``: no
product crosses a trial boundary. corrkit sums in single precision in a
fixed order; ``xcorr`` works in double precision, so the two agree to
single-precision rounding.
"""

import numpy as np

import corrkit


def xcorr(x, y, W, opt="none"):
    """xcorr's documented definition, r(m) = sum_n x(n + m) y(n)."""
    n = len(x)
    r = np.array([np.dot(x[max(m, 0):n + min(m, 0)], y[max(-m, 0):n - max(m, 0)])
                  for m in range(-W, W + 1)])
    if opt == "biased":
        r = r / n
    elif opt == "unbiased":
        r = r / (n - np.abs(np.arange(-W, W + 1)))
    return r


rng = np.random.default_rng(5)
n, W = 3000, 40
a = rng.standard_normal(n).astype(np.float32)
b = np.roll(a, 7) + rng.standard_normal(n).astype(np.float32)   # b follows a by 7
a64, b64 = a.astype(np.float64), b.astype(np.float64)

for flag, opt, scale in [(0, "none", 1), (1, "biased", 1), (3, "unbiased", 1), (2, "unbiased", n)]:
    R = corrkit.rawcorr_analog(W, n, a, b, flag)[0]
    X = xcorr(a64, b64, W, opt) * scale
    worst = np.max(np.abs(R - X[::-1]) / np.max(np.abs(X)))
    print(f"flag {flag} = xcorr '{opt}'{' x N' if scale > 1 else ''}, mirrored: "
          f"largest difference {worst:.1e} of the peak")
    assert worst < 1e-5

# %%
# The peak: corrkit at +7 (b later), xcorr(a, b) at -7.
R = corrkit.rawcorr_analog(W, n, a, b, 0)[0]
print("corrkit peak at lag", int(np.argmax(R)) - W, "; xcorr(a, b) peak at lag",
      int(np.argmax(xcorr(a64, b64, W))) - W)
assert int(np.argmax(R)) - W == 7 and int(np.argmax(xcorr(a64, b64, W))) - W == -7

# %%
# Several trials: flag 0 is the sum of every trial's own xcorr.
T = 1000
R = corrkit.rawcorr_analog(W, T, a, b, 0)[0]
X = sum(xcorr(a64[k:k + T], b64[k:k + T], W) for k in range(0, n, T))
assert np.max(np.abs(R - X[::-1])) < 1e-5 * np.max(np.abs(X))
print("three trials of 1000: the sum of the trials' xcorr, mirrored")
