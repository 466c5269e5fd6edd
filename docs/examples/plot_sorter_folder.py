"""
All pairs from a sorter's folder, with significance
===================================================

A phy/Kilosort output folder (``spike_times.npy``, ``spike_clusters.npy``,
``params.py``, ``cluster_group.tsv``) of 6 units at 30 kHz over 200 s, of
which unit 3 drives unit 7 two milliseconds later. :func:`corrkit.read_phy`
reads the good units; the spike-train correlogram of every pair in 1 ms
bins over +-50 ms, with jitter surrogates, and ``Result.significant``
correcting the pairs' global p-values across all pairs (Holm), find the one
driven pair.
"""

import tempfile
from pathlib import Path

import matplotlib.pyplot as plt
import numpy as np
import quantities as pq

import corrkit

rng = np.random.default_rng(30)
fs, duration, units = 30000, 200, 6
trains = [np.sort(rng.integers(0, duration * fs, int(rng.uniform(4, 12) * duration)))
          for _ in range(units)]
driven = trains[1][rng.random(trains[1].size) < 0.3] + int(0.002 * fs)
trains[4] = np.sort(np.concatenate([trains[4], driven]))

folder = Path(tempfile.mkdtemp()) / "sorting"
folder.mkdir()
times = np.concatenate(trains)
clusters = np.concatenate([np.full(t.size, 10 + u) for u, t in enumerate(trains)])
order = np.argsort(times, kind="stable")
np.save(folder / "spike_times.npy", times[order].astype(np.uint64).reshape(-1, 1))
np.save(folder / "spike_clusters.npy", clusters[order].astype(np.int32))
(folder / "params.py").write_text(f"sample_rate = {fs}.0\nn_channels_dat = 32\n")
(folder / "cluster_group.tsv").write_text(
    "cluster_id\tgroup\n" + "".join(f"{10 + u}\t{'mua' if u == 5 else 'good'}\n" for u in range(units)))

sorting = corrkit.read_phy(folder, units="good")
print(len(sorting.trains), "good units:", sorting.unit_ids)

res = corrkit.ccg(sorting.trains, bin=1 * pq.ms, window=50 * pq.ms,
                  sampling_rate=sorting.sampling_rate, span=(0, duration * fs),
                  surrogate="jitter", jitter=20 * pq.ms, surrogates=1000, seed=1)
found = res.significant(alpha=0.05, correction="holm")
print(found.to_string(index=False))

# %%
# The driven pair, and only it, leaves its global band after the correction
# across all pairs: in both orders, peaking at +2 ms as (11, 14), unit 14
# later, and at -2 ms as (14, 11).
peaks = {(int(sorting.unit_ids[r.a]), int(sorting.unit_ids[r.b])): int(r.peak_lag)
         for r in found.itertuples()}
assert peaks == {(11, 14): 2, (14, 11): -2}, peaks

fig, ax = plt.subplots(figsize=(6, 3.5), constrained_layout=True)
corrkit.plot(res, (1, 4), ax=ax)
ax.set_title("unit 11 -> unit 14, with the jitter surrogates' bands")
