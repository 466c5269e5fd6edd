#!/usr/bin/env python3
"""Binned spike-train correlograms of every pair of many units: corrkit.ccg
against a per-spike all-pairs walk compiled with numba.

Workload: N Poisson units at 5 Hz over 1000 s, stamps in samples at 30 kHz,
the whole recording as one trial, 1 ms bins (B = 30 samples) to +-50 ms
(K = 50), floor bins (bin k holds the lags kB <= d < (k+1)B, k = -50 .. 49),
every ordered pair of units, each spike of a unit's autocorrelogram left
out against itself (N x N x 100 counts).

The walk: merge all spikes sorted by time; from each spike, scan forward
while the next spike lies within K B samples and add the lag d >= 0 into
the pair (earlier, later) at bin floor(d / B) and -d into the pair (later,
earlier) at bin floor(-d / B). Equal stamps pair both ways at lag 0, and a
spike never meets itself. Its counts are checked equal to corrkit's before
anything is timed. corrkit's lag is d = t_b - t_a for the pair (a, b),
which the walk's orientation follows.

The unbinned call over the same span (corrkit.classic with W = K B, one
lag per sample, 3001 lags) is timed as well: binning must cost nothing.

    PYTHONPATH=build-py/python /usr/bin/python3 bench/python/ccg_vs_numba.py [--units 300] [--repeats 5]

Needs numba (Debian: python3-numba).
"""

from __future__ import annotations

import argparse
from typing import Callable, List

import numpy as np

import corrkit
from bench_common import best_of, machine, merged

FS = 30000
RATE_HZ = 5.0
DURATION_S = 1000
BIN = 30     # 1 ms
HALF = 50    # +-50 ms


def poisson_units(n: int, seed: int) -> List[np.ndarray]:
    """n trains of ascending sample stamps: Poisson at RATE_HZ."""
    rng = np.random.default_rng(seed)
    length = FS * DURATION_S
    return [np.sort(rng.integers(0, length, rng.poisson(RATE_HZ * DURATION_S))).astype(np.int64)
            for _ in range(n)]


def numba_walk() -> Callable[[List[np.ndarray]], np.ndarray]:
    import numba

    @numba.njit(nogil=True)
    def walk(times, units, n_units, bin_width, half):
        reach = half * bin_width  # floor bins hold the lags -reach .. reach - 1
        counts = np.zeros((n_units, n_units, 2 * half), dtype=np.int64)
        n = times.shape[0]
        for i in range(n):
            t, u = times[i], units[i]
            j = i + 1
            while j < n and times[j] - t <= reach:
                d = times[j] - t
                v = units[j]
                if d < reach:
                    counts[u, v, half + d // bin_width] += 1
                counts[v, u, half + (-d) // bin_width] += 1
                j += 1
        return counts

    def run(trains: List[np.ndarray]) -> np.ndarray:
        return walk(*merged(trains), len(trains), BIN, HALF)

    run(poisson_units(3, 1))  # compiled outside the timing
    return run


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--units", type=int, nargs="+", default=[300])
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--walk-repeats", type=int, default=3)
    args = parser.parse_args()

    import numba
    print(machine() + f", numba {numba.__version__}")
    walk = numba_walk()
    print("\n| units | spikes | pairs counted | numba walk | corrkit.ccg, 1 thread | corrkit.ccg, "
          "all threads | walk / ccg 1 thread | walk / ccg all threads | unbinned classic, 1 thread "
          "| unbinned classic, all threads |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for n in args.units:
        trains = poisson_units(n, seed=n)
        spikes = sum(t.size for t in trains)

        def ccg(threads):
            return lambda: corrkit.ccg(trains, bin=BIN, window=HALF, bins="floor", threads=threads)

        # Equal first: every count of every pair and bin.
        expected = walk(trains)
        result = ccg(None)()
        if not np.array_equal(result.r, expected.astype(np.float64)):
            raise SystemExit(f"{n} units: corrkit.ccg and the walk differ")
        counted = int(expected.sum())
        span = result.span
        del result, expected
        walked = best_of(args.walk_repeats, lambda: walk(trains))
        one = best_of(args.repeats, ccg(1))
        every = best_of(args.repeats, ccg(None))
        # The same span as one trial, one lag per sample: the unbinned
        # counts the bins are sums of.
        shifted = [t - span[0] for t in trains]
        unbinned = [best_of(args.repeats, lambda: corrkit.classic(
            shifted, window=BIN * HALF, trials=span[1] - span[0], threads=threads))
            for threads in (1, None)]
        print(f"| {n} | {spikes:,} | {counted:,} | {walked:.3f} s | {one * 1000:.0f} ms "
              f"| {every * 1000:.0f} ms | {walked / one:.1f}x | {walked / every:.1f}x "
              f"| {unbinned[0] * 1000:.0f} ms | {unbinned[1] * 1000:.0f} ms |", flush=True)


if __name__ == "__main__":
    main()
