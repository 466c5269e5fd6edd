#!/usr/bin/env python3
"""All-pairs coincidence correlograms of many spike trains: corrkit.classic
against the per-spike walk that spike-sorting tool chains run with numba.

Workload: N Poisson units at 5 Hz over 1000 s, time stamps in milliseconds,
one trial, W = 25 (lags of 1 ms, -25 .. +25), every ordered pair of units
including each unit with itself (N x N x 51 counts).

The walk: merge all spikes sorted by time, walk forward from each spike
while the next one lies within W, and add 1 into an N x N x (2W+1) array
for the pair in both directions (and once for the spike with itself at lag
0, which the correlogram of a unit with itself counts). Its result is
checked equal to corrkit's before anything is timed.

    PYTHONPATH=build/python python3 bench/python/bench_spike_pairs.py [--units 300 1000] [--repeats 5]

Needs numba (Debian: python3-numba).
"""

from __future__ import annotations

import argparse
from typing import Callable, List, Tuple

import numpy as np

import corrkit
from bench_common import best_of, machine, merged

RATE_HZ = 5.0
DURATION_MS = 1_000_000
WINDOW = 25


def poisson_units(n: int, seed: int) -> List[np.ndarray]:
    """n trains of ascending integer ms stamps: Poisson at RATE_HZ, each
    spike time floored to its millisecond (repeated stamps kept)."""
    rng = np.random.default_rng(seed)
    trains = []
    for _ in range(n):
        count = rng.poisson(RATE_HZ * DURATION_MS / 1000.0)
        times = np.sort(rng.random(count)) * DURATION_MS
        trains.append(np.floor(times).astype(np.int64))
    return trains


def numba_walk() -> Callable:
    import numba

    @numba.njit(cache=False, nogil=True)
    def walk(times, units, n_units, window):
        bins = 2 * window + 1
        counts = np.zeros((n_units, n_units, bins), dtype=np.int64)
        n = times.shape[0]
        for i in range(n):
            t, u = times[i], units[i]
            counts[u, u, window] += 1
            j = i + 1
            while j < n and times[j] - t <= window:
                d = times[j] - t
                v = units[j]
                counts[u, v, window + d] += 1
                counts[v, u, window - d] += 1
                j += 1
        return counts

    def run(trains: List[np.ndarray]) -> np.ndarray:
        return walk(*merged(trains), len(trains), WINDOW)

    run(poisson_units(3, 1))  # compile outside the timing
    return run


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--units", type=int, nargs="+", default=[300, 1000])
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--walk-repeats", type=int, default=3)
    args = parser.parse_args()

    import numba
    print(machine() + f", numba {numba.__version__}")
    walk = numba_walk()
    rows: List[Tuple] = []
    for n in args.units:
        trains = poisson_units(n, seed=n)
        spikes = sum(t.size for t in trains)
        T = DURATION_MS + WINDOW

        def corrkit_call(threads):
            return lambda: corrkit.classic(trains, window=WINDOW, trials=T, threads=threads)

        # Equal first: every count of every pair and lag.
        expected = walk(trains)
        result = corrkit_call(None)()
        if not np.array_equal(result.r, expected.astype(np.float64)):
            raise SystemExit(f"{n} units: corrkit and the walk differ")
        pairs_counted = int(expected.sum())
        del result, expected
        one = best_of(args.repeats, corrkit_call(1))
        every = best_of(args.repeats, corrkit_call(None))
        walked = best_of(args.walk_repeats, lambda: walk(trains))
        rows.append((n, spikes, pairs_counted, one, every, walked))
        print(f"{n} units, {spikes} spikes, {pairs_counted} coincidences: equal; corrkit 1 thread "
              f"{one:.3f} s, all threads {every:.3f} s, numba walk {walked:.3f} s", flush=True)

    print("\n| units | spikes | coincidences counted | corrkit, 1 thread | corrkit, all threads "
          "| numba walk | walk / corrkit 1 thread | walk / corrkit all threads |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|")
    for n, spikes, pairs_counted, one, every, walked in rows:
        print(f"| {n} | {spikes:,} | {pairs_counted:,} | {one * 1000:.0f} ms | {every * 1000:.0f} ms "
              f"| {walked * 1000:.0f} ms | {walked / one:.1f}x | {walked / every:.1f}x |")


if __name__ == "__main__":
    main()
