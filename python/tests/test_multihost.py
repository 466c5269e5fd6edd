"""corrkit on Dask clusters started with Dask's own commands, as on real
machines: on loopback, and across separate hosts (network namespaces, see
netns_cluster) with mutual TLS. Every call ends with the local call's bits
or with a clear error, whatever a worker, a link or the scheduler does on
the way, and never waits without a bound."""

import json
import os
import random
import signal
import threading
import time

import numpy as np
import pytest

import corrkit

distributed = pytest.importorskip("distributed")
zarr = pytest.importorskip("zarr")

import netns_cluster as nc  # noqa: E402

# How many jobs the random-kill test runs (each kills a worker at a random
# moment); CORRKIT_KILL_JOBS runs more when the faults are being chased.
KILL_JOBS = int(os.environ.get("CORRKIT_KILL_JOBS", "6"))

LFP = {"kind": "lfp", "seed": 1, "channels": 12, "length": 200000}
TRAINS = {"kind": "trains", "seed": 2, "trains": 40, "length": 400000, "rate": 0.02}
SCALED = {"family": "scaled", "a": LFP, "options": {"segment": 25, "window": 100, "trials": 2000,
                                                    "block_size": 2}}


def same_arrays(got, local):
    """The saved arrays of a remote result against the local result's."""
    want = nc.result_arrays(local)
    assert sorted(got) == sorted(want)
    for name in want:
        assert got[name].shape == want[name].shape and got[name].tobytes() == want[name].tobytes(), name


def saved(process, k=0):
    with np.load(f"{str(process.errors)[:-4]}.{k}.npz") as data:
        return {name: data[name] for name in data.files}


@pytest.fixture(scope="module")
def loopback(tmp_path_factory):
    cluster = nc.Cluster(tmp_path_factory.mktemp("loopback"), hosts=False, tls=False)
    try:
        yield cluster.start()
    finally:
        cluster.close()


def test_a_worker_killed_at_a_random_moment_of_each_job(loopback):
    # Each job's worker kill lands at a random moment, from before the
    # inputs are scattered to the last block's gathering; the killed
    # worker is started again between jobs.
    local = nc.run_call(SCALED)
    rng = random.Random(os.environ.get("CORRKIT_KILL_SEED", "7"))
    with nc.connect(loopback.connection()) as client:
        durations = []
        for job in range(KILL_JOBS):
            victim = rng.randrange(loopback.n_workers)
            delay = rng.uniform(0.0, 1.0 if not durations else max(durations) * 1.1)
            timer = threading.Timer(delay, loopback.kill, args=(f"worker{victim}",))
            started = time.monotonic()
            timer.start()
            try:
                result = nc.run_call(SCALED, client)
            finally:
                timer.cancel()
            durations.append(time.monotonic() - started)
            same_arrays(nc.result_arrays(result), local)
            loopback.kill(f"worker{victim}")
            loopback.start_worker(victim)
            client.wait_for_workers(loopback.n_workers, timeout=60)
