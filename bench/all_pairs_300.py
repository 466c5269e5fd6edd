#!/usr/bin/python3
"""All pairs of 300 trains (5 Hz, 1000 s at 30 kHz, stamps as float64)
through corrkit.ccg, 1 ms bins to +-50 ms on every core: the best of 5
calls after a first one (bench/octave/all_pairs_300.m times Octave's).

    PYTHONPATH=build/python bench/all_pairs_300.py
"""
import time

import numpy as np

import corrkit

rng = np.random.default_rng(1)
trains = [np.sort(np.floor(rng.random(5000) * 3e7)) for _ in range(300)]
corrkit.ccg(trains, bin=30, window=50)
times = []
for _ in range(5):
    start = time.perf_counter()
    result = corrkit.ccg(trains, bin=30, window=50)
    times.append(time.perf_counter() - start)
print(f"python: all pairs of 300 trains {1e3 * min(times):.0f} ms (best of 5), r {result.r.shape}")
