"""corrkit across separate hosts: Dask clusters of 1, 2 and 4 hosts (network
namespaces on this machine, see python/tests/netns_cluster.py) of 3 threads
each, the scheduler on a host of its own and the client on another, against
the local call on the same total number of threads; and the extra time of a
run on 4 hosts in which one worker host is killed midway. Two workloads:

- all 4096 ordered pairs of 64 LFP channels at 1 kHz (100 trials x 2000
  samples, S = 25, W = 100; corrkit.scaled), as bench/python/dask_bench.py;
- all 90000 ordered pairs of 300 spike trains (Poisson, 5 Hz, 1000 s at
  30 kHz) in 1 ms bins to +-50 ms (corrkit.ccg).

Every distributed result is checked bit for bit against the local one
first. The times are the calls' own (the client's connection, imports and
the making of the data excluded), best of --repeat; the local call's in
this process. On one machine this
measures what the cluster costs, not what more machines gain. Needs root.

    PYTHONPATH=build/python /usr/bin/python3 bench/python/cluster_bench.py
"""

import argparse
import os
import sys
import tempfile
import threading
import time
from pathlib import Path

import numpy as np

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "python" / "tests"))
import netns_cluster as nc  # noqa: E402

WORKLOADS = {
    "64 LFP channels, all pairs (scaled)": {
        "family": "scaled", "a": {"kind": "lfp", "seed": 1, "channels": 64, "length": 200000},
        "options": {"segment": 25, "window": 100, "trials": 2000}},
    "300 trains, all ordered pairs, 1 ms bins (ccg)": {
        "family": "ccg",
        "a": {"kind": "trains", "seed": 2, "trains": 300, "length": 30000000,
              "rate": 5.0 / 30000.0},
        "options": {"bin": 30, "window": 50}},
}


def local_time(call, threads, repeat):
    best = None
    data = nc.call_data(call)
    for _ in range(repeat):
        start = time.perf_counter()
        result = nc.run_call(call, data=data, threads=threads)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best, result


def remote(cluster, call, kill_after=None):
    client = cluster.client({"calls": [call]})
    timer = None
    if kill_after is not None:
        timer = threading.Timer(kill_after, cluster.kill, args=("worker0",))
        timer.start()
    outcome = client.finish(seconds=1800)
    if timer is not None:
        timer.cancel()
    if not outcome.get("ok"):
        raise RuntimeError(f"the distributed call failed: {outcome}\n{client.stderr()}")
    with np.load(f"{str(client.errors)[:-4]}.0.npz") as data:
        arrays = {name: data[name] for name in data.files}
    return outcome["seconds"], arrays


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=2)
    parser.add_argument("--hosts", type=int, nargs="*", default=[1, 2, 4])
    args = parser.parse_args()
    why = nc.namespaces_available()
    if why:
        sys.exit(f"cluster_bench: {why}")
    print(f"machine: {os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}")
    for name, call in WORKLOADS.items():
        print(f"\n{name}")
        for hosts in args.hosts:
            threads = 3 * hosts
            local_seconds, local = local_time(call, threads, args.repeat)
            want = nc.result_arrays(local)
            with tempfile.TemporaryDirectory() as directory:
                cluster = nc.Cluster(Path(directory), workers=hosts, threads=3, tls=True)
                try:
                    cluster.start()
                    times = []
                    for _ in range(args.repeat):
                        seconds, got = remote(cluster, call)
                        for array in want:
                            assert got[array].tobytes() == want[array].tobytes(), array
                        times.append(seconds)
                    best = min(times)
                    line = (f"  {hosts} host(s) x 3 threads: {best:.2f} s against local "
                            f"{threads} threads {local_seconds:.2f} s ({best / local_seconds:.2f}x)")
                    if hosts == max(args.hosts) and hosts > 1:
                        killed, got = remote(cluster, call, kill_after=best / 2)
                        for array in want:
                            assert got[array].tobytes() == want[array].tobytes(), array
                        line += f"; one host killed midway: {killed:.2f} s (+{killed - best:.2f} s)"
                    print(line, flush=True)
                finally:
                    cluster.close()


if __name__ == "__main__":
    main()
