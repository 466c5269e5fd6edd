#!/usr/bin/env python3
"""Monosynaptic connections of all ordered pairs of many units:
corrkit.connections (correlograms and the test in the library, on every
core) against the same predictor and test written with NumPy and SciPy
over correlograms counted by a per-spike walk compiled with numba.

Workload: N Poisson units at 5 Hz over 1000 s, stamps at 30 kHz, centred
bins of 0.5 ms (15 samples) to +-50 ms (201 bins), every ordered pair
(N x N x 201 counts), the default test (sigma 5 ms, hollow 0.6, windows
0.8 .. 2.8 and 0.8 .. 4.8 ms, alpha 0.001, 100 reference spikes).

The walk (one thread): all spikes merged in time order; from each spike,
forward while the next one is within the window, every pair counted in
the bin of its lag, d / B rounded half away from zero, for both orders
(the earlier spike's unit as reference at +k, the later's at -k). Its
counts are checked equal to corrkit.ccg's before the test runs on them.

    PYTHONPATH=build/python python3 bench/python/connections_bench.py [--units 1000] [--peers 300]

Each corrkit run is a process of its own, so that its peak resident
memory (ru_maxrss) is the call's. Needs numba and SciPy (Debian:
python3-numba, python3-scipy).
"""

from __future__ import annotations

import argparse
import json
import math
import os
import platform
import resource
import subprocess
import sys
import time

import numpy as np

FS = 30000
RATE_HZ = 5.0
DURATION_S = 1000.0
B, K = 15, 100


def units(n: int, seed: int = 1):
    rng = np.random.default_rng(seed)
    out = []
    for _ in range(n):
        count = rng.poisson(RATE_HZ * DURATION_S)
        out.append(np.sort(rng.integers(0, int(DURATION_S * FS), size=count)).astype(np.int64))
    return out


def run_corrkit(n: int) -> dict:
    import corrkit

    trains = units(n)
    span = (0, int(DURATION_S * FS))
    corrkit.connections(trains[:20], sampling_rate=FS, span=span)  # warm up
    start = time.perf_counter()
    found = corrkit.connections(trains, sampling_rate=FS, span=span)
    seconds = time.perf_counter() - start
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    result_bytes = 4 * found.counts.nbytes  # counts, predictor and both p rows
    return {"units": n, "seconds": seconds, "peak_bytes": peak, "result_bytes": result_bytes,
            "found": int(len(found.table)), "threads": corrkit.default_thread_count()}


def numba_walk():
    import numba

    @numba.njit(cache=False)
    def walk(times, labels, n, b, k):
        counts = np.zeros((n, n, 2 * k + 1), dtype=np.int32)
        reach = k * b + (b - 1) // 2  # the largest |d| of bin K (odd B)
        m = times.size
        for i in range(m):
            ti, ui = times[i], labels[i]
            j = i + 1
            while j < m and times[j] - ti <= reach:
                d = times[j] - ti
                q = (2 * d + b) // (2 * b)  # d / B rounded half away from zero, d >= 0
                if q <= k:
                    uj = labels[j]
                    counts[ui, uj, k + q] += 1
                    counts[uj, ui, k - q] += 1
                j += 1
        return counts

    return walk


def scipy_test(counts: np.ndarray, reference: np.ndarray) -> int:
    """The same predictor and rule with NumPy and SciPy, a block of pairs
    at a time; the number of findings."""
    from scipy import ndimage, stats

    sigma, hollow = 10.0, 0.6
    m = math.ceil(3 * sigma)
    x = np.arange(-m, m + 1)
    g = np.exp(-x ** 2 / (2 * sigma ** 2))
    g[m] *= 1 - hollow
    g /= g.sum()
    flat = counts.reshape(-1, counts.shape[-1])
    ref = np.repeat(reference, counts.shape[1]) if counts.ndim == 3 else reference
    found = 0
    c0 = K
    for start in range(0, flat.shape[0], 20000):
        n = flat[start:start + 20000].astype(np.float64)
        # mode="reflect" extends by (c[m-1] .. c[0] | c | c[n-1] .. c[n-m]).
        mu = ndimage.convolve1d(n, g, axis=1, mode="reflect")
        f = stats.poisson.pmf(n, mu)
        p_exc = stats.poisson.sf(n, mu) + f / 2
        p_def = stats.poisson.cdf(n - 1, mu) + f / 2

        def find(p, first, last, excess, side):
            lags = c0 + side * np.arange(first, last + 1)
            mirror = c0 - side * np.arange(first, last + 1)
            beat = (n[:, lags] > n[:, mirror].max(axis=1, keepdims=True)) if excess else \
                   (n[:, lags] < n[:, mirror].min(axis=1, keepdims=True))
            q = np.where(beat, p[:, lags], 2.0)
            best = q.min(axis=1) * (last - first + 1)
            return np.where(best < 0.001, np.minimum(best, 1.0), 2.0)

        exc, inh = find(p_exc, 2, 5, True, 1), find(p_def, 2, 9, False, 1)
        exc_all = np.minimum(exc, find(p_exc, 2, 5, True, -1))
        inh_all = np.minimum(inh, find(p_def, 2, 9, False, -1))
        ok = ref[start:start + 20000] >= 100
        rows = np.arange(start, start + n.shape[0])
        ok &= rows // counts.shape[1] != rows % counts.shape[1] if counts.ndim == 3 else True
        found += int(((exc < 2) & ~(inh_all < exc) & ok).sum() + ((inh < 2) & ~(exc_all < inh) & ok).sum())
    return found


def run_peers(n: int) -> dict:
    import corrkit

    trains = units(n)
    times = np.concatenate(trains)
    labels = np.repeat(np.arange(n), [len(t) for t in trains]).astype(np.int64)
    order = np.argsort(times, kind="stable")
    times, labels = times[order], labels[order]
    walk = numba_walk()
    walk(times[:1000], labels[:1000], n, B, K)  # compile
    start = time.perf_counter()
    counts = walk(times, labels, n, B, K)
    walk_seconds = time.perf_counter() - start
    ours = corrkit.connections(trains, sampling_rate=FS, span=(0, int(DURATION_S * FS)))
    if not np.array_equal(counts, ours.counts):
        raise SystemExit("the numba walk's counts differ from corrkit.ccg's")
    reference = np.array([len(t) for t in trains], dtype=np.int64)
    start = time.perf_counter()
    found = scipy_test(counts, reference)
    test_seconds = time.perf_counter() - start
    start = time.perf_counter()
    corrkit.connections(trains, sampling_rate=FS, span=(0, int(DURATION_S * FS)), threads=1)
    one_thread = time.perf_counter() - start
    return {"units": n, "walk_seconds": walk_seconds, "scipy_seconds": test_seconds,
            "peer_found": found, "corrkit_found": int(len(ours.table)),
            "corrkit_one_thread": one_thread}


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--units", type=int, nargs="+", default=[1000])
    parser.add_argument("--peers", type=int, nargs="*", default=[300])
    parser.add_argument("--child", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        print(json.dumps(run_corrkit(int(args.child))))
        return
    cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
                if line.startswith("model name")), platform.processor())
    print(f"{os.cpu_count()} CPUs ({cpu}), Python {platform.python_version()}")
    for n in args.units:
        out = subprocess.run([sys.executable, __file__, "--child", str(n)], check=True,
                             capture_output=True, text=True).stdout
        r = json.loads(out.strip().splitlines()[-1])
        print(f"corrkit.connections, {n} units, {n * n} ordered pairs, {r['threads']} threads: "
              f"{r['seconds']:.2f} s, peak resident {r['peak_bytes'] / 2**30:.2f} GiB "
              f"(counts, predictor and p rows {r['result_bytes'] / 2**30:.2f} GiB), "
              f"{r['found']} findings")
    for n in args.peers:
        r = run_peers(n)
        print(f"{n} units: numba walk {r['walk_seconds']:.2f} s + NumPy/SciPy test "
              f"{r['scipy_seconds']:.2f} s = {r['walk_seconds'] + r['scipy_seconds']:.2f} s "
              f"({r['peer_found']} findings); corrkit on one thread {r['corrkit_one_thread']:.2f} s "
              f"({r['corrkit_found']} findings)")


if __name__ == "__main__":
    main()
