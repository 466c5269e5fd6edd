"""All pairs of 64 LFP channels at 1 kHz (100 trials x 2000 samples, S = 25,
W = 100; 4096 ordered pairs) through corrkit.scaled: in this process on T
threads, and on a Dask LocalCluster of 1, 2 and 4 worker processes that
share the same T threads. Checks every distributed result against the local
one first; prints the best of `--repeat` runs.

    PYTHONPATH=build/python /usr/bin/python3 bench/python/dask_bench.py --threads 12
"""

import argparse
import os
import time

import numpy as np

import corrkit


def lfp(channels=64, trials=100, length=2000, seed=1):
    rng = np.random.default_rng(seed)
    t = np.arange(trials * length)
    x = np.sin(2 * np.pi * t / 25.0)[None, :] + rng.standard_normal((channels, trials * length))
    return x.astype(np.float32)


def best(fn, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - start)
    return min(times), result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--threads", type=int, default=12)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    from distributed import Client, LocalCluster

    data = lfp()
    options = dict(segment=25, window=100, trials=2000)
    local_time, local = best(lambda: corrkit.scaled(data, threads=args.threads, **options), args.repeat)
    print(f"machine: {os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}")
    print(f"local, {args.threads} threads: {local_time:.2f} s")
    for workers in (1, 2, 4):
        per_worker = args.threads // workers
        with LocalCluster(n_workers=workers, threads_per_worker=per_worker, processes=True,
                          dashboard_address=None, silence_logs=40) as cluster, Client(cluster) as client:
            remote = corrkit.scaled(data, client=client, **options)
            assert remote.r.tobytes() == local.r.tobytes(), "distributed result differs"
            t, _ = best(lambda: corrkit.scaled(data, client=client, **options), args.repeat)
            print(f"{workers} worker(s) x {per_worker} threads: {t:.2f} s ({t / local_time:.2f}x local)")


if __name__ == "__main__":
    main()
