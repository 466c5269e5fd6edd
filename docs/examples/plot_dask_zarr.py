"""
A Dask run with a Zarr store
============================

The same call as on one machine, run on a Dask cluster: here a
``LocalCluster`` of two workers inside this process (so that the example
starts in a second), in practice ``Client("tcp://...")`` of a lab's
scheduler, whose workers may run on other machines. The pairs are split into blocks of whole pairs, each
computed by the compiled engines as one task, and written into a Zarr store
as the blocks finish, so the client never holds the whole result; the
result is the local call's to the last bit.
"""

import tempfile
from pathlib import Path

import matplotlib.pyplot as plt
import numpy as np
import zarr
from distributed import Client, LocalCluster

import corrkit

rng = np.random.default_rng(8)
channels, trials, length = 12, 40, 1000
lfp = rng.standard_normal((channels, trials * length)).astype(np.float32)
for c in range(1, channels):
    lfp[c, c:] += 0.5 * lfp[0, :-c]             # channel c repeats channel 0, c ms later

store = Path(tempfile.mkdtemp()) / "session.zarr"
with LocalCluster(n_workers=2, threads_per_worker=1, processes=False, dashboard_address=None) as cluster, \
        Client(cluster) as client:
    res = corrkit.scaled(lfp, segment=25, window=20, trials=length, client=client, out=str(store))
local = corrkit.scaled(lfp, segment=25, window=20, trials=length)

# %%
# The store holds the arrays and what they mean; read back, it is the local
# call's result bit for bit.
group = zarr.open_group(str(store), mode="r")
print(sorted(group.array_keys()), dict(group.attrs)["method"])
stored = group["r"][:]
assert np.array_equal(stored, local.r, equal_nan=True)
print("stored", stored.shape, "equals the local call's result")

fig, ax = plt.subplots(figsize=(6, 3.5), constrained_layout=True)
ax.imshow(stored[0], aspect="auto", extent=(-20.5, 20.5, channels - 0.5, -0.5), cmap="viridis")
ax.set(xlabel="lag (ms)", ylabel="channel b", title="channel 0 against every channel, from the store")
