"""
Monosynaptic connections on a simulated network
===============================================

Thirty units fire for 300 s at 30 kHz, each a Poisson process of 3 to 15 Hz
with a 2 ms refractory period. Four pairs are connected: a spike of the
pre-synaptic unit makes the post-synaptic unit fire 1.5 ms later with a
probability of 0.08 (excitation); one unit silences another for 3 ms after
each of its spikes (inhibition); and two units share an input that makes
both fire in the same millisecond (synchrony, which is no connection).
:func:`corrkit.connections` tests every ordered pair against the predictor
of its own correlogram and reports what it finds.
"""

import matplotlib.pyplot as plt
import numpy as np

import corrkit

rng = np.random.default_rng(12)
fs, duration, units = 30000, 300, 30
n = duration * fs


def poisson(rate):
    """A Poisson train with a 2 ms refractory period, in samples."""
    gaps = rng.exponential(fs / rate, int(rate * duration * 1.3)) + 0.002 * fs
    times = np.cumsum(gaps).astype(np.int64)
    return times[times < n]


trains = [poisson(rate) for rate in rng.uniform(3, 15, units)]
excitatory = [(0, 1), (2, 3), (4, 5), (6, 7)]
for pre, post in excitatory:                    # 1.5 ms later, with probability 0.08
    driven = trains[pre][rng.random(trains[pre].size) < 0.08] + int(0.0015 * fs)
    trains[post] = np.unique(np.concatenate([trains[post], driven[driven < n]]))
pre, post = 8, 9                                # unit 8 silences unit 9 for 3 ms
trains[post] = np.sort(np.concatenate([trains[post], poisson(20)]))
after = np.searchsorted(trains[pre], trains[post], side="right") - 1
silenced = (after >= 0) & (trains[post] - trains[pre][np.maximum(after, 0)] < 0.003 * fs)
trains[post] = trains[post][~silenced]
shared = poisson(4)                             # units 10 and 11 share an input
trains[10] = np.unique(np.concatenate([trains[10], shared]))
trains[11] = np.unique(np.concatenate([trains[11], shared + rng.integers(0, 10, shared.size)]))

found = corrkit.connections(trains, sampling_rate=fs)
table = found.table
print(table[["pre", "post", "kind", "peak_lag_ms", "transmission", "p"]].to_string(index=False))

# %%
# Every planted excitatory pair is found, in its direction, and nothing
# else is called excitatory; the shared input is reported as synchrony,
# never as a connection.
kinds = {(int(r.pre), int(r.post)): r.kind for r in table.itertuples()}
assert all(kinds.get(pair) == "excitatory" for pair in excitatory)
assert [pair for pair, kind in kinds.items() if kind == "excitatory"] == excitatory
assert kinds.get((10, 11)) in (None, "synchrony") and kinds.get((11, 10)) in (None, "synchrony")

fig, axes = plt.subplots(1, 3, figsize=(12, 3.5), constrained_layout=True)
lag_ms = found.ccg.bin_centers / fs * 1000
for ax, (a, b), title in zip(axes, [(0, 1), (8, 9), (10, 11)],
                             ["excitation 0 -> 1", "inhibition 8 -> 9", "shared input 10, 11"]):
    ax.bar(lag_ms, found.counts[a, b], width=found.bin / fs * 1000, color="0.6")
    ax.plot(lag_ms, found.predictor[a, b], color="C3", label="predictor")
    ax.set(xlim=(-15, 15), xlabel="lag (ms): post later at positive lags", title=title)
axes[0].set_ylabel("coincidences per 0.5 ms bin")
axes[0].legend()
