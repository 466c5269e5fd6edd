#!/usr/bin/env python3
"""corrkit demo in Python: the recording of demo/corrkit_demo.m, the same
correlograms, the same peaks.

A recording of 100 trials of 2 s at 1 kHz (one sampling unit is 1 ms) in
which two LFP-like channels share bursts of a fast oscillation (32-48 Hz,
the second channel 4 ms behind the first) under a slow wave ten times
stronger that reaches the second channel 15 ms earlier, plus independent
noise; two neurons fire in phase with the fast oscillation of their
channel. The classic correlograms are dominated by the slow wave; the
scaled ones (segments of 25 ms) drop what is slower than their segments
and show the fast coupling at +4 ms.

The recording comes from the same 32-bit linear congruential generator as
the Octave demo, computed exactly, so both demos analyse the same data.

    python3 demo/corrkit_demo.py [--trials N] [--seed S] [--output-folder DIR]

With the package built by CMake: PYTHONPATH=build/python python3 demo/corrkit_demo.py
"""

from __future__ import annotations

import argparse
import math
import pathlib
import sys
from typing import Dict, List, Optional, Tuple

import numpy as np

import corrkit

FS = 1000            # samples per second: one unit = 1 ms
TRIAL_LENGTH = 2000  # T: 2 s
WINDOW = 80          # W: lags -80 .. +80 ms
SEGMENT = 25         # S: 25 ms scale segments
FAST_LAG = 4         # the second channel's fast oscillation is 4 ms later
SLOW_LAG = -15       # the slow wave reaches the second channel 15 ms earlier

# ---------------------------------------------------------------------------
# The generator: x <- (1664525 x + 1013904223) mod 2^32, in exact integers.
# Long runs are drawn 1024 at a time, as in the Octave demo: column b of a
# block holds states (b-1)*1024 + 1 ... b*1024, each made from the column
# before by the 1024-step jump x <- (A x + C) mod 2^32, which gives the
# same states as stepping one by one.

_A, _C, _M = 1664525, 1013904223, 2**32
_BLOCK = 1024


class Lcg:
    def __init__(self, seed: int) -> None:
        self.x = seed % _M
        jump_a, jump_c = 1, 0
        for _ in range(_BLOCK):
            jump_a = (_A * jump_a) % _M
            jump_c = (_A * jump_c + _C) % _M
        self.jump_a, self.jump_c = jump_a, jump_c

    def uniform(self, n: int) -> np.ndarray:
        """n numbers in (0, 1)."""
        first = np.zeros(min(_BLOCK, n), dtype=np.uint64)
        x = self.x
        for i in range(first.size):
            x = (_A * x + _C) % _M
            first[i] = x
        if n <= _BLOCK:
            states = first
        else:
            columns = math.ceil(n / _BLOCK)
            states = np.zeros((columns, _BLOCK), dtype=np.uint64)
            states[0] = first
            a, c, m = np.uint64(self.jump_a), np.uint64(self.jump_c), np.uint64(_M)
            for b in range(1, columns):
                states[b] = ((a * states[b - 1]) % m + c) % m
            states = states.ravel()[:n]
        if n > 0:
            self.x = int(states[n - 1])
        return (states.astype(np.float64) + 0.5) / _M

    def normal(self, n: int) -> np.ndarray:
        """n standard normal numbers (Box-Muller)."""
        half = math.ceil(n / 2)
        u = self.uniform(2 * half)
        r = np.sqrt(-2 * np.log(u[:half]))
        z = np.concatenate([r * np.cos(2 * np.pi * u[half:]), r * np.sin(2 * np.pi * u[half:])])
        return z[:n]


def _burst(t: np.ndarray, sd: float, hz: float, phase: float) -> np.ndarray:
    return np.exp(-0.5 * (t / sd) ** 2) * np.cos(2 * np.pi * hz * t + phase)


def make_recording(trials: int, seed: int = 7) -> Dict[str, np.ndarray]:
    """Two channels and two spike trains, trial after trial. Times are
    sample indices from 0: sample k of a channel lies at time k, and a spike
    at time k falls on that sample."""
    T = TRIAL_LENGTH
    t = np.arange(T) / FS
    n = trials * T
    gen = Lcg(seed)

    # The slow wave: three components of 0.6 to 1.9 Hz with a random phase
    # in every trial, ten times the amplitude of the fast bursts.
    slow_hz = [0.6, 1.1, 1.9]
    slow_amp = [6.0, 3.0, 1.5]
    fast_lag = FAST_LAG / FS
    slow_lead = -SLOW_LAG / FS

    slow1, slow2 = np.zeros(n), np.zeros(n)
    fast1, fast2 = np.zeros(n), np.zeros(n)
    for trial in range(trials):
        span = slice(trial * T, (trial + 1) * T)
        u = gen.uniform(len(slow_hz))
        for k in range(len(slow_hz)):
            phase = 2 * np.pi * u[k]
            slow1[span] = slow1[span] + slow_amp[k] * np.sin(2 * np.pi * slow_hz[k] * t + phase)
            slow2[span] = slow2[span] + slow_amp[k] * np.sin(2 * np.pi * slow_hz[k] * (t + slow_lead) + phase)
        # Eight to twelve bursts per trial: a Gaussian envelope (sd 15-30 ms)
        # around a random centre, a frequency of 32-48 Hz that changes from
        # burst to burst, so that only the planted lag lines up every burst.
        u = gen.uniform(1)
        bursts = 8 + int(math.floor(5 * u[0]))
        u = gen.uniform(4 * bursts)
        for b in range(bursts):
            centre = 0.05 + 1.9 * u[b]
            sd = 0.015 + 0.015 * u[bursts + b]
            hz = 32 + 16 * u[2 * bursts + b]
            phase = 2 * np.pi * u[3 * bursts + b]
            fast1[span] = fast1[span] + _burst(t - centre, sd, hz, phase)
            fast2[span] = fast2[span] + _burst(t - fast_lag - centre, sd, hz, phase)

    noise1 = gen.normal(n)
    noise2 = gen.normal(n)
    lfp1 = slow1 + fast1 + 0.5 * noise1
    lfp2 = slow2 + fast2 + 0.5 * noise2

    # Spikes: a Bernoulli draw per ms. The rate rises with the slow wave and,
    # much more steeply, at the peaks of the neuron's own channel's fast
    # oscillation.
    slow_scale = sum(slow_amp)
    rate1 = 10 * (1 + 0.8 * slow1 / slow_scale) + 400 * np.maximum(fast1, 0) ** 4
    rate2 = 10 * (1 + 0.8 * slow2 / slow_scale) + 400 * np.maximum(fast2, 0) ** 4
    u1 = gen.uniform(n)
    u2 = gen.uniform(n)
    return {
        "lfp1": lfp1, "lfp2": lfp2,
        "spikes1": np.flatnonzero(u1 < rate1 / FS), "spikes2": np.flatnonzero(u2 < rate2 / FS),
    }


# ---------------------------------------------------------------------------
# The correlograms, with the batch functions: a pair of channels is a 2-D
# array, a pair of trains a list; r[0, 1] is channel (train) 1 against 2.

def correlograms(rec: Dict[str, np.ndarray]) -> Dict[str, corrkit.Result]:
    lfp = np.stack([rec["lfp1"], rec["lfp2"]])
    spikes = [rec["spikes1"], rec["spikes2"]]
    train1, channel2 = [rec["spikes1"]], rec["lfp2"]
    scaled = dict(segment=SEGMENT, window=WINDOW, trials=TRIAL_LENGTH, sampling_rate=FS)
    classic = dict(window=WINDOW, trials=TRIAL_LENGTH, sampling_rate=FS)
    pair = [[0, 1]]
    return {
        "analog_classic": corrkit.classic(lfp, normalize=3, pairs=pair, **classic),
        "analog_scaled": corrkit.scaled(lfp, pairs=pair, **scaled),
        "analog_fisher": corrkit.scaled(lfp, fisher=True, pairs=pair, **scaled),
        "events_counts": corrkit.classic(spikes, normalize=0, pairs=pair, **classic),
        "events_per_spike": corrkit.classic(spikes, normalize=1, pairs=pair, **classic),
        "events_scaled": corrkit.scaled(spikes, pairs=pair, **scaled),
        "events_fisher": corrkit.scaled(spikes, fisher=True, pairs=pair, **scaled),
        "mixed_classic": corrkit.classic(train1, channel2, normalize=1, **classic),
        "mixed_scaled": corrkit.scaled(train1, channel2, **scaled),
        "mixed_fisher": corrkit.scaled(train1, channel2, fisher=True, **scaled),
    }


LABELS = [
    ("analog_classic", "channel 1 x channel 2, classic (mean product)"),
    ("analog_scaled", "channel 1 x channel 2, scaled"),
    ("analog_fisher", "channel 1 x channel 2, scaled, Fisher Z"),
    ("events_counts", "train 1 x train 2, coincidence counts"),
    ("events_per_spike", "train 1 x train 2, coincidences per spike"),
    ("events_scaled", "train 1 x train 2, scaled"),
    ("events_fisher", "train 1 x train 2, scaled, Fisher Z"),
    ("mixed_classic", "train 1 x channel 2, spike-triggered average"),
    ("mixed_scaled", "train 1 x channel 2, scaled"),
    ("mixed_fisher", "train 1 x channel 2, scaled, Fisher Z"),
]


def row(result: corrkit.Result) -> np.ndarray:
    return result.r.reshape(-1, result.r.shape[-1])[0]


def peak(result: corrkit.Result) -> Tuple[Optional[int], float]:
    """The lag of the largest value (the first of equal ones) and the value."""
    values = row(result)
    if np.all(np.isnan(values)):
        return None, math.nan
    k = int(np.nanargmax(values))
    return int(result.lags[k]), float(values[k])


def draw_figures(folder: pathlib.Path, c: Dict[str, corrkit.Result]) -> List[pathlib.Path]:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    layouts = [
        ("analog_classic_vs_scaled.png",
         f"Two LFP channels: 40 Hz bursts coupled at {FAST_LAG:+d} ms under a slow wave ten times "
         f"stronger (at {SLOW_LAG:+d} ms)", "analog_classic", "Classic: mean product per pair",
         ("analog_scaled", "analog_fisher"), "Pearson r"),
        ("spike_trains.png", "Two spike trains, each locked to the fast oscillation of its channel",
         "events_counts", "Raw coincidences", ("events_scaled", "events_fisher"), "phi"),
        ("spikes_vs_lfp.png", "Spike train 1 against LFP channel 2", "mixed_classic",
         "Spike-triggered average", ("mixed_scaled", "mixed_fisher"), "point-biserial r"),
    ]
    files = []
    for name, heading, left, left_title, right, coefficient in layouts:
        fig, (ax_left, ax_right) = plt.subplots(1, 2, figsize=(11, 4.4), constrained_layout=True)
        fig.suptitle(heading)
        corrkit.plot(c[left], ax=ax_left, label="classic")
        ax_left.set_title(left_title)
        for key, label, style in zip(right, ("scaled", "scaled, Fisher Z"), ("-", "--")):
            corrkit.plot(c[key], ax=ax_right, label=label, linestyle=style)
        ax_right.set_title(f"Scaled (S = {SEGMENT} ms): mean {coefficient}")
        for ax in (ax_left, ax_right):
            ax.axvline(FAST_LAG, color="tab:red", linestyle=":", label=f"planted {FAST_LAG:+d} ms")
            ax.legend(loc="upper right", fontsize="small")
        path = folder / name
        fig.savefig(path, dpi=100)
        plt.close(fig)
        files.append(path)
    return files


def main(argv: Optional[List[str]] = None) -> Dict[str, object]:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--trials", type=int, default=100, help="number of trials (default 100)")
    parser.add_argument("--seed", type=int, default=7, help="seed of the generator (default 7)")
    parser.add_argument("--output-folder", type=pathlib.Path,
                        default=pathlib.Path(__file__).resolve().parent / "figures" / "python",
                        help="folder for the PNG files (default: demo/figures/python)")
    parser.add_argument("--no-figures", action="store_true", help="print the peaks only")
    args = parser.parse_args(argv)

    print(f"corrkit demo: {args.trials} trials of {TRIAL_LENGTH} ms at {FS} Hz, W = {WINDOW} ms, "
          f"S = {SEGMENT} ms")
    rec = make_recording(args.trials, args.seed)
    print(f"  spikes: {rec['spikes1'].size} in train 1, {rec['spikes2'].size} in train 2")
    c = correlograms(rec)

    print(f"\nPlanted in the data: fast coupling at {FAST_LAG:+d} ms, slow wave at {SLOW_LAG:+d} ms")
    print("(positive lag: the second signal or train later)\n")
    print(f"  {'correlogram':<46} {'peak lag':>9} {'peak value':>12}")
    peaks = {}
    for key, label in LABELS:
        lag, value = peak(c[key])
        peaks[key] = (lag, value)
        if lag is None:
            print(f"  {label:<46} {'-':>9} {'no value':>12}")
        else:
            print(f"  {label:<46} {lag:+6d} ms {value:12.4g}")

    files = []
    if not args.no_figures:
        args.output_folder.mkdir(parents=True, exist_ok=True)
        files = draw_figures(args.output_folder, c)
        print("\nFigures:")
        for path in files:
            print(f"  {path}")
    return {"recording": rec, "correlograms": c, "peaks": peaks, "figures": files}


if __name__ == "__main__":
    main()
    sys.exit(0)
