#!/usr/bin/env python3
"""The HTML report of all pairs of many units: its size, the time it takes
to write, and the time from opening it in headless Chromium until it is
usable (the overview drawn and answering clicks), with its memory.

Workload: N Poisson units at 5 Hz over 1000 s, stamps at 30 kHz; the
spike-train correlograms of every ordered pair, 101 centred bins of 1 ms
(+-50 ms), and with --connections the connection test's result instead (its
counts, predictor and table: 0.5 ms bins, +-50 ms, 201 bins).

Time to usable is `performance.now()` when the page reports itself ready
(from the start of navigation: reading the file, parsing, decoding and
inflating the data, building the overview's image and drawing it). Memory:
the page's JavaScript heap, its decoded arrays, and the renderer process's
resident memory less that of a blank page in the same browser, when the page
is ready and again once the decoding's garbage is collected.

    PYTHONPATH=build/python python3 bench/python/report_bench.py [--units 300] [--repeats 5]
    PYTHONPATH=build/python python3 bench/python/report_bench.py --screenshots docs/_static

--screenshots writes the docs' pictures of the overview and of a pair view
(a 40-unit network with planted connections) into the given folder.

Needs chromium, chromium-driver and python3-selenium.
"""

from __future__ import annotations

import argparse
import os
import pathlib
import platform
import statistics
import subprocess
import sys
import tempfile
import time
from typing import Dict, List, Optional

import numpy as np

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "python" / "tests"))

import corrkit  # noqa: E402
import report_browser  # noqa: E402

RATE = 30000.0
DURATION_S = 1000.0


def poisson_units(n: int, rate_hz: float, seed: int) -> List[np.ndarray]:
    rng = np.random.default_rng(seed)
    total = int(DURATION_S * RATE)
    trains = []
    for _ in range(n):
        count = rng.poisson(rate_hz * DURATION_S)
        trains.append(np.sort(rng.integers(0, total, count)).astype(np.int64))
    return trains


def renderer_rss(browser: "report_browser.Browser") -> int:
    """The largest resident memory (bytes) among the renderer processes of
    this browser (the page's own), read from /proc."""
    profile = str(browser.folder / "profile")
    children: Dict[int, List[int]] = {}
    commands: Dict[int, str] = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                commands[int(entry)] = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        children.setdefault(parent, []).append(int(entry))
    roots = [pid for pid, cmd in commands.items() if profile in cmd and "--type=" not in cmd]
    best = 0
    stack = list(roots)
    while stack:
        pid = stack.pop()
        stack.extend(children.get(pid, []))
        if "--type=renderer" in commands.get(pid, ""):
            try:
                with open(f"/proc/{pid}/status") as f:
                    for line in f:
                        if line.startswith("VmRSS:"):
                            best = max(best, int(line.split()[1]) * 1024)
            except OSError:
                pass
    return best


def measure(path: pathlib.Path, repeats: int) -> Dict[str, float]:
    ready, select, heap, data, rss, settled = [], [], [], [], [], []
    for _ in range(repeats):
        # A fresh browser each time: nothing cached from the previous load.
        with report_browser.Browser() as browser:
            browser.driver.get("about:blank")
            blank = renderer_rss(browser)
            browser.open(path)
            ready.append(browser.js("return corrkitReport.readyTime"))
            select.append(browser.js(
                "const t = performance.now(); corrkitReport.selectPair(1, 2); return performance.now() - t"))
            browser.driver.execute_cdp_cmd("Performance.enable", {})
            metrics = {m["name"]: m["value"]
                       for m in browser.driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]}
            heap.append(metrics.get("JSHeapUsedSize", float("nan")))
            data.append(browser.js("return corrkitReport.dataBytes()"))
            rss.append(renderer_rss(browser) - blank)
            # The decoding's garbage collected: what the open page keeps.
            browser.driver.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
            time.sleep(0.5)
            settled.append(renderer_rss(browser) - blank)
    return {"ready_ms": statistics.median(ready), "ready_max_ms": max(ready),
            "select_ms": statistics.median(select), "heap_mib": statistics.median(heap) / 2**20,
            "data_mib": statistics.median(data) / 2**20, "rss_mib": statistics.median(rss) / 2**20,
            "settled_mib": statistics.median(settled) / 2**20}


def screenshots(folder: pathlib.Path) -> None:
    """The docs' pictures: a network of 40 units with planted excitatory
    connections, its overview and the pair view of one connection."""
    if not hasattr(corrkit, "connections"):
        raise SystemExit("--screenshots needs corrkit.connections")
    rng = np.random.default_rng(4)
    trains = poisson_units(40, 8.0, seed=5)
    planted = [(3, 17), (8, 30), (21, 5), (33, 12)]
    for pre, post in planted:
        source = trains[pre]
        follow = source[rng.random(source.size) < 0.08] + rng.integers(45, 60, 1)[0]
        trains[post] = np.unique(np.concatenate([trains[post], follow]))
    result = corrkit.connections(trains, sampling_rate=RATE)
    folder.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        page = corrkit.report(result, pathlib.Path(work) / "network.html", title="40 units, 1000 s")
        with report_browser.Browser(width=1400, height=820) as browser:
            browser.open(page)
            summary = browser.js("return Array.from(document.querySelectorAll('#summary option'))"
                                 ".map((o) => o.textContent)")
            pick = next((n for n, label in enumerate(summary) if label.startswith("-log10")), 0)
            browser.js("const s = document.getElementById('summary'); s.value = String(arguments[0]);"
                       "s.dispatchEvent(new Event('change'))", pick)
            browser.js("corrkitReport.selectPair(arguments[0], arguments[1], true)", *planted[0])
            browser.driver.save_screenshot(str(folder / "report_overview.png"))
            browser.js("document.getElementById('tab-connections').click()")
            browser.js("document.getElementById('pair-values').open = false")
            browser.driver.save_screenshot(str(folder / "report_pair.png"))
    print(f"wrote {folder / 'report_overview.png'} and {folder / 'report_pair.png'}")


def machine() -> str:
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(line.split(":", 1)[1].strip() for line in f if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    browser, _ = report_browser.executables()
    version = subprocess.run([browser, "--version"], capture_output=True, text=True).stdout.strip()
    return f"{cpu}, {os.cpu_count()} logical CPUs; {version}"


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--units", type=int, nargs="+", default=[300])
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--connections", action="store_true",
                        help="report the connection test's result (counts, predictor and table)")
    parser.add_argument("--screenshots", type=pathlib.Path, metavar="FOLDER",
                        help="write the docs' screenshots into FOLDER and stop")
    args = parser.parse_args(argv)
    reason = report_browser.missing()
    if reason:
        raise SystemExit(reason)
    if args.screenshots is not None:
        screenshots(args.screenshots)
        return 0
    print(machine())
    for n in args.units:
        trains = poisson_units(n, 5.0, seed=n)
        start = time.perf_counter()
        if args.connections:
            result = corrkit.connections(trains, sampling_rate=RATE)
            what = "connections"
        else:
            result = corrkit.ccg(trains, bin=30, window=50, sampling_rate=RATE)
            what = "ccg counts"
        computed = time.perf_counter() - start
        bins = (result.ccg if args.connections else result).r.shape[-1]
        with tempfile.TemporaryDirectory() as work:
            path = pathlib.Path(work) / "report.html"
            start = time.perf_counter()
            corrkit.report(result, path)
            written = time.perf_counter() - start
            size = path.stat().st_size / 2**20
            figures = measure(path, args.repeats)
        print(f"{n} units ({n * n} pairs, {bins} bins, {what}; computed in {computed:.2f} s): "
              f"file {size:.1f} MiB written in {written:.2f} s; usable after {figures['ready_ms']:.0f} ms "
              f"(median of {args.repeats}, slowest {figures['ready_max_ms']:.0f} ms); a pair drawn in "
              f"{figures['select_ms']:.1f} ms; JS heap {figures['heap_mib']:.1f} MiB, decoded arrays "
              f"{figures['data_mib']:.1f} MiB; renderer {figures['rss_mib']:.0f} MiB above a blank page when "
              f"ready, {figures['settled_mib']:.0f} MiB once its garbage is collected")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
