"""What the Python benchmarks share: the best of repeated calls, a line
describing the machine they ran on, and the time-ordered merge of many
spike trains that the per-spike walks take."""

from __future__ import annotations

import os
import platform
import subprocess
import time
from typing import Callable, List, Tuple

import numpy as np

import corrkit


def best_of(repeats: int, call: Callable[[], object]) -> float:
    """The shortest wall time of `repeats` calls, in seconds."""
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return best


def machine() -> str:
    """The CPU model, the cores this process may use, the library's default
    threads, the versions and the load average before the runs."""
    model = "unknown"
    try:
        for line in subprocess.run(["lscpu"], capture_output=True, text=True).stdout.splitlines():
            if line.startswith("Model name:"):
                model = line.split(":", 1)[1].strip()
    except OSError:
        pass
    load = os.getloadavg()
    return (f'lscpu model name "{model}", nproc {len(os.sched_getaffinity(0))}, '
            f"corrkit threads = {corrkit.default_thread_count()}, Python {platform.python_version()}, "
            f"NumPy {np.__version__}, load average before the runs {load[0]:.1f} / {load[1]:.1f} / "
            f"{load[2]:.1f}")


def merged(trains: List[np.ndarray]) -> Tuple[np.ndarray, np.ndarray]:
    """Every spike of every train in time order (ties in train order), with
    the train each came from: the input of a per-spike all-pairs walk."""
    times = np.concatenate(trains)
    units = np.concatenate([np.full(t.size, k, dtype=np.int64) for k, t in enumerate(trains)])
    order = np.argsort(times, kind="stable")
    return times[order], units[order]
