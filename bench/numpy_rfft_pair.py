#!/usr/bin/python3
"""The NumPy way to the lagged-product correlogram of one pair, for the
comparison with the library's FFT method (bench/fft_products_bench,
OnePair/fft): 20 trials of 60000 float32 samples at 30 kHz, W = 1500, one
core. Batched real FFTs of both channels' trials in double precision,
zero-padded, the cross spectrum summed over the trials, one inverse FFT,
lags -W..W. Prints the best of several runs for each padded length tried
(the next power of two, the exact n + W, and a 5-smooth length).

    /usr/bin/python3 bench/numpy_rfft_pair.py
"""
import time

import numpy as np

TRIALS, LENGTH, W = 20, 60000, 1500


def correlogram(a, b, n):
    # a, b: (trials, samples) float32; lag d pairs a(t) with b(t + d).
    fa = np.fft.rfft(a.astype(np.float64), n=n, axis=1)
    fb = np.fft.rfft(b.astype(np.float64), n=n, axis=1)
    c = np.fft.irfft((np.conj(fa) * fb).sum(axis=0), n=n)
    return np.concatenate((c[n - W:], c[:W + 1]))


def main():
    rng = np.random.default_rng(30000)
    t = np.arange(TRIALS * LENGTH)
    a = (np.sin(2 * np.pi * t / 400.0) + rng.standard_normal(t.size)).astype(np.float32)
    b = (np.sin(2 * np.pi * (t - 7) / 400.0) + rng.standard_normal(t.size)).astype(np.float32)
    a = a.reshape(TRIALS, LENGTH)
    b = b.reshape(TRIALS, LENGTH)
    # The direct sum at a few lags, to show that the lags are the right ones.
    r = correlogram(a, b, 65536)
    for d in (-W, -7, 0, 7, W):
        direct = sum(float(np.dot(a[k, max(0, -d):LENGTH - max(0, d)].astype(np.float64),
                                  b[k, max(0, d):LENGTH - max(0, -d)].astype(np.float64)))
                     for k in range(TRIALS))
        assert abs(r[d + W] - direct) <= 1e-9 * abs(direct) + 1e-6, (d, r[d + W], direct)
    print("numpy %s, %d x %d samples, W = %d, one core" % (np.__version__, TRIALS, LENGTH, W))
    for n in (65536, LENGTH + W, 62208):
        best = float("inf")
        for _ in range(9):
            start = time.perf_counter()
            correlogram(a, b, n)
            best = min(best, time.perf_counter() - start)
        print("  padded to %6d: %.1f ms" % (n, best * 1e3))


if __name__ == "__main__":
    main()
