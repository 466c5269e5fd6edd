"""A simulated network of spike trains with planted interactions, for the
validation of the connection test (written with NumPy alone: nothing of
corrkit makes these trains).

Each unit fires as a renewal process: a dead time (its refractory
period) plus an exponential wait, at a rate of 2 to 20 Hz. Then, once
each, in this order:
- shared inputs: a common Poisson source per chosen pair, each of whose
  events reaches both units (each with probability `shared_reach`) within
  `shared_jitter_ms` of the same time;
- excitatory connections pre -> post: each spike of pre adds a spike to
  post with the connection's transmission probability, after its delay
  (1 to 2.5 ms) plus a small Gaussian jitter;
- inhibitory connections pre -> post: each spike of pre deletes post's
  spikes in [delay, delay + duration) with probability `inhibition`;
- the refractory period enforced again on every train (a spike within
  the dead time after a kept spike is dropped), so that shared inputs
  carve refractory troughs beside their zero-lag peaks.
Times are rounded to whole samples.
"""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import List, Tuple

import numpy as np


@dataclass
class Network:
    trains: List[np.ndarray]
    sampling_rate: float
    rates: np.ndarray
    # (pre, post, transmission probability, delay in ms)
    excitatory: List[Tuple[int, int, float, float]] = field(default_factory=list)
    # (pre, post, delay in ms, duration in ms)
    inhibitory: List[Tuple[int, int, float, float]] = field(default_factory=list)
    # (i, j): pairs sharing an input at zero lag
    shared: List[Tuple[int, int]] = field(default_factory=list)


def _renewal(rng: np.random.Generator, rate: float, dead: float, duration: float) -> np.ndarray:
    # The exponential part's rate so that the mean rate is `rate`.
    free = 1.0 / (1.0 / rate - dead)
    n = int(rate * duration * 1.2 + 50)
    times = np.cumsum(dead + rng.exponential(1.0 / free, size=n))
    while times[-1] < duration:
        more = times[-1] + np.cumsum(dead + rng.exponential(1.0 / free, size=n))
        times = np.concatenate([times, more])
    return times[times < duration]


def _enforce_dead_time(times: np.ndarray, dead: float) -> np.ndarray:
    times = np.sort(times)
    keep = np.ones(times.size, dtype=bool)
    last = -np.inf
    for i, t in enumerate(times):
        if t - last < dead:
            keep[i] = False
        else:
            last = t
    return times[keep]


def simulate(units: int = 100, duration: float = 600.0, sampling_rate: float = 30000.0, *,
             seed: int = 0, excitatory: int = 100, inhibitory: int = 30, shared: int = 30,
             transmissions=(0.02, 0.04, 0.06, 0.08, 0.1), refractory_ms=(1.5, 3.0),
             shared_rate: float = 2.0, shared_reach: float = 0.8, shared_jitter_ms: float = 0.25,
             inhibition: float = 0.8, inhibition_ms=(2.0, 4.0)) -> Network:
    rng = np.random.default_rng(seed)
    rates = rng.uniform(2.0, 20.0, size=units)
    dead = rng.uniform(refractory_ms[0], refractory_ms[1], size=units) / 1000.0
    spikes = [_renewal(rng, rates[u], dead[u], duration) for u in range(units)]

    # Distinct unordered pairs for every planted interaction: a pair has at
    # most one, in one direction.
    chosen = rng.permutation(units * (units - 1) // 2)[:excitatory + inhibitory + shared]
    iu, ju = np.triu_indices(units, k=1)
    planted = [(int(iu[c]), int(ju[c])) for c in chosen]
    flips = rng.random(len(planted)) < 0.5
    planted = [(j, i) if f else (i, j) for (i, j), f in zip(planted, flips)]
    net = Network(trains=[], sampling_rate=sampling_rate, rates=rates)
    for n, (i, j) in enumerate(planted):
        if n < excitatory:
            net.excitatory.append((i, j, float(transmissions[n % len(transmissions)]),
                                   float(rng.uniform(1.0, 2.5))))
        elif n < excitatory + inhibitory:
            net.inhibitory.append((i, j, float(rng.uniform(0.8, 1.5)),
                                   float(rng.uniform(*inhibition_ms))))
        else:
            net.shared.append((i, j))

    for i, j in net.shared:
        source = rng.uniform(0.0, duration, size=rng.poisson(shared_rate * duration))
        for u in (i, j):
            reach = source[rng.random(source.size) < shared_reach]
            jitter = rng.uniform(-shared_jitter_ms, shared_jitter_ms, size=reach.size) / 1000.0
            spikes[u] = np.concatenate([spikes[u], reach + jitter])
    driven = [s.copy() for s in spikes]
    for pre, post, p, delay in net.excitatory:
        cause = spikes[pre][rng.random(spikes[pre].size) < p]
        effect = cause + (delay + rng.normal(0.0, 0.15, size=cause.size)) / 1000.0
        driven[post] = np.concatenate([driven[post], effect])
    for pre, post, delay, length in net.inhibitory:
        times = np.sort(driven[post])
        start = np.sort(spikes[pre]) + delay / 1000.0
        # Post's spikes in [start, start + length) of some pre spike.
        index = np.searchsorted(start, times, side="right") - 1
        inside = (index >= 0) & (times - start[np.maximum(index, 0)] < length / 1000.0)
        drop = inside & (rng.random(times.size) < inhibition)
        driven[post] = times[~drop]
    for u in range(units):
        times = _enforce_dead_time(driven[u], dead[u])
        times = times[(times >= 0.0) & (times < duration)]
        stamps = np.unique(np.round(times * sampling_rate).astype(np.int64))
        net.trains.append(stamps)
    return net


def score(net: Network, table) -> dict:
    """Sensitivity per transmission probability, inhibitory sensitivity,
    the false positives among the ordered pairs without a planted
    connection, and the shared-input pairs reported as connections."""
    units = len(net.trains)
    connected = {(pre, post) for pre, post, _, _ in net.excitatory}
    connected |= {(pre, post) for pre, post, _, _ in net.inhibitory}
    shared = {(i, j) for i, j in net.shared} | {(j, i) for i, j in net.shared}
    found = {}
    for row in table.itertuples():
        found.setdefault((int(row.pre), int(row.post)), set()).add(row.kind)
    per_p = {}
    for pre, post, p, _ in net.excitatory:
        hit = "excitatory" in found.get((pre, post), set())
        total, hits = per_p.get(p, (0, 0))
        per_p[p] = (total + 1, hits + hit)
    inhibitory_hits = sum("inhibitory" in found.get((pre, post), set())
                          for pre, post, _, _ in net.inhibitory)
    unconnected = units * (units - 1) - len(connected)
    false = sum(1 for pair, kinds in found.items()
                if pair not in connected and kinds & {"excitatory", "inhibitory"})
    shared_reported = sum(1 for pair, kinds in found.items()
                          if pair in shared and kinds & {"excitatory", "inhibitory"})
    return {"sensitivity": {p: hits / total for p, (total, hits) in sorted(per_p.items())},
            "inhibitory": inhibitory_hits / max(1, len(net.inhibitory)),
            "false_positives": false, "unconnected": unconnected,
            "false_rate": false / unconnected, "shared_reported": shared_reported}
