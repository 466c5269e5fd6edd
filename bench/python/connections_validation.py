#!/usr/bin/env python3
"""The connection test on a simulated network (python/tests/network_sim.py,
NumPy only): 100 units for 600 s at 2 to 20 Hz with refractory periods,
100 excitatory connections (transmission probability 0.02 to 0.1, delays
1 to 2.5 ms), 30 inhibitory ones and 30 pairs sharing an input at zero
lag; sensitivity per transmission probability, the inhibitory connections
found, the false positives among the ordered pairs without a planted
connection, and the shared-input pairs reported as connections, over a
few seeds.

    PYTHONPATH=build/python python3 bench/python/connections_validation.py [--seeds 5]
"""

import argparse
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "python", "tests"))

import corrkit  # noqa: E402
from network_sim import score, simulate  # noqa: E402


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seeds", type=int, default=5)
    args = parser.parse_args()
    rows = []
    for seed in range(args.seeds):
        net = simulate(units=100, duration=600.0, seed=seed)
        start = time.perf_counter()
        found = corrkit.connections(net.trains, sampling_rate=net.sampling_rate,
                                    span=(0, int(600 * net.sampling_rate)))
        seconds = time.perf_counter() - start
        s = score(net, found.table)
        rows.append(s)
        sens = " ".join(f"{p:g}: {v:.2f}" for p, v in s["sensitivity"].items())
        print(f"seed {seed}: sensitivity {sens}; inhibitory {s['inhibitory']:.2f}; "
              f"false positives {s['false_positives']} of {s['unconnected']} "
              f"({100 * s['false_rate']:.2f}%); shared-input pairs reported {s['shared_reported']}; "
              f"{seconds:.2f} s")
    probabilities = sorted(rows[0]["sensitivity"])
    print("mean sensitivity: " + ", ".join(
        f"{p:g}: {np.mean([r['sensitivity'][p] for r in rows]):.3f}" for p in probabilities))
    print(f"mean inhibitory found: {np.mean([r['inhibitory'] for r in rows]):.3f}; false positives "
          f"{np.mean([r['false_rate'] for r in rows]) * 100:.2f}% (at most "
          f"{max(r['false_rate'] for r in rows) * 100:.2f}%); shared-input pairs reported: "
          f"{sum(r['shared_reported'] for r in rows)}")


if __name__ == "__main__":
    main()
