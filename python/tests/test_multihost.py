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
from pathlib import Path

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


# ---------------------------------------------------------------- separate hosts

WHY_NOT = nc.namespaces_available()
needs_hosts = pytest.mark.skipif(WHY_NOT is not None, reason=f"separate hosts: {WHY_NOT}")


def _cluster(factory, name, **options):
    cluster = nc.Cluster(factory.mktemp(name), **options)
    return cluster.start()


@pytest.fixture(scope="module")
def hosts(tmp_path_factory):
    # The scheduler drops a worker it has not heard from in 10 s (Dask's
    # default is minutes), and a connection whose data goes unanswered for
    # 15 s is closed (30 s by default; Dask needs at least 11), so that a
    # partition is noticed within a test.
    cluster = nc.Cluster(tmp_path_factory.mktemp("hosts"),
                         env={"DASK_DISTRIBUTED__SCHEDULER__WORKER_TTL": "10s",
                              "DASK_DISTRIBUTED__COMM__TIMEOUTS__TCP": "15s"})
    try:
        yield cluster.start()
    finally:
        cluster.close()


def restore(cluster, *victims):
    """Starts the killed workers again, waits for the whole cluster."""
    for victim in victims:
        cluster.kill(f"worker{victim}")
        cluster.start_worker(victim)
    cluster.wait_for_workers(cluster.n_workers)


def worker_index(cluster, address):
    host = address.split("://")[1].rsplit(":", 1)[0]
    return [h.address for h in cluster.worker_hosts].index(host)


CALLS = [
    SCALED,
    {"family": "classic", "a": TRAINS, "options": {"window": 50, "trials": 400000, "normalize": 1,
                                                   "block_size": 40}},
    {"family": "scaled", "a": TRAINS, "b": LFP,
     "options": {"segment": 25, "window": 20, "trials": 2000, "pairs": [[0, 1], [5, 3], [39, 11]]}},
    {"family": "ccg", "a": TRAINS, "options": {"bin": 20, "window": 25, "normalize": "per_reference",
                                               "pairs": "upper", "block_size": 64}},
    {"family": "classic", "a": dict(TRAINS, trains=8),
     "options": {"window": 30, "trials": 100000, "surrogate": "jitter", "jitter": 20,
                 "surrogates": 50, "seed": 4, "block_size": 5}},
]


@needs_hosts
def test_every_family_across_hosts_over_tls_gives_the_local_bits(hosts):
    client = hosts.client({"calls": CALLS})
    assert client.finish().get("ok"), client.stderr()
    for k, call in enumerate(CALLS):
        same_arrays(saved(client, k), nc.run_call(call))


# The moments of a job at which a worker host dies, and which one: the
# client stops at the hook, the test kills, the client goes on.
MOMENTS = [
    ("before the scatter", "connected", lambda info: 0, 0.0),
    ("during the scatter", "scatter", lambda info: 1, 0.01),
    ("holding the only copy of the inputs", "scattered", lambda info: json.loads(info)[0], 0.0),
    ("during the computation", "scattered", lambda info: 2 - json.loads(info)[0] % 2, 0.3),
    ("holding results being gathered", "gather", lambda info: json.loads(info)[0], 0.0),
]


@needs_hosts
@pytest.mark.parametrize("moment, hook, victim_of, delay", MOMENTS, ids=[m[0] for m in MOMENTS])
def test_a_worker_killed(hosts, moment, hook, victim_of, delay):
    client = hosts.client({"calls": [SCALED], "hooks": [hook]})
    info = client.expect(f"HOOK {hook}")
    if hook != "connected" and info.startswith("["):
        info = json.dumps([worker_index(hosts, a) for a in json.loads(info)])
    victim = victim_of(info)
    client.go()
    time.sleep(delay)
    hosts.kill(f"worker{victim}")
    outcome = client.finish()
    assert outcome.get("ok"), (moment, outcome, client.stderr())
    same_arrays(saved(client), nc.run_call(SCALED))
    restore(hosts, victim)


@needs_hosts
def test_a_worker_cut_off_by_a_partition_and_healed_later(hosts):
    client = hosts.client({"calls": [SCALED], "hooks": ["scattered"]})
    client.expect("HOOK scattered")
    client.go()
    time.sleep(0.2)
    hosts.partition(1)
    try:
        # Past the scheduler's 10 s: it drops the worker and gives its
        # blocks to the others; results being fetched from it are given up
        # after the connection's 15 s or the call's own bound.
        outcome = client.finish(seconds=240)
    finally:
        hosts.heal(1)
    assert outcome.get("ok"), (outcome, client.stderr())
    same_arrays(saved(client), nc.run_call(SCALED))
    restore(hosts, 1)


@needs_hosts
def test_a_client_or_worker_without_the_labs_certificate_is_refused(hosts, tmp_path):
    # A certificate of another authority, and none at all.
    import subprocess
    subprocess.run([str(nc.ROOT / "scripts" / "make-cluster-certs"), str(tmp_path / "rogue")],
                   check=True, capture_output=True, timeout=60)
    rogue = {"ca": str(hosts.certs / "ca.pem"), "cert": str(tmp_path / "rogue" / "client.pem"),
             "key": str(tmp_path / "rogue" / "client-key.pem")}
    for tls in (rogue, {"ca": str(hosts.certs / "ca.pem")}):
        job = {"calls": [SCALED], "connection": {"address": hosts.address, "tls": tls}}
        code = ("import json,sys; sys.path.insert(0, %r); import netns_cluster as n\n"
                "job = json.loads(sys.argv[1])\n"
                "import distributed\n"
                "tls = job['connection']['tls']\n"
                "security = distributed.Security(tls_ca_file=tls['ca'], "
                "tls_client_cert=tls.get('cert'), tls_client_key=tls.get('key'), "
                "require_encryption=True)\n"
                "try:\n"
                "    distributed.Client(job['connection']['address'], security=security, timeout=10)\n"
                "except Exception as error:\n"
                "    print('REFUSED', type(error).__name__, error); sys.exit(0)\n"
                "print('ADMITTED'); sys.exit(1)\n") % str(nc.HERE)
        started = time.monotonic()
        completed = subprocess.run(hosts.client_host.command([nc.sys.executable, "-c", code,
                                                              json.dumps(job)]),
                                   capture_output=True, text=True, timeout=90, env=hosts.env)
        assert "REFUSED" in completed.stdout, (tls, completed.stdout, completed.stderr[-2000:])
        assert time.monotonic() - started < 60
    # A worker with the other authority's certificate never joins.
    rogue_certs = hosts.certs
    hosts.certs = tmp_path / "rogue"
    try:
        hosts.start_worker(0, name="intruder")
    finally:
        hosts.certs = rogue_certs
    time.sleep(5)
    names = hosts.query("sorted(w['name'] for w in client.scheduler_info()['workers'].values())")
    assert "intruder" not in names and len(names) == hosts.n_workers
    hosts.kill("intruder")


@needs_hosts
def test_the_scheduler_killed_ends_the_call_promptly_naming_it(tmp_path_factory):
    cluster = _cluster(tmp_path_factory, "doomed")
    try:
        client = cluster.client({"calls": [SCALED], "hooks": ["scattered"]})
        client.expect("HOOK scattered")
        client.go()
        time.sleep(0.2)
        cluster.kill("scheduler")
        killed = time.monotonic()
        outcome = client.finish(seconds=60)
        assert time.monotonic() - killed < 20
        assert outcome.get("error"), outcome
        assert "scheduler" in outcome["message"] and cluster.address in outcome["message"], outcome
    finally:
        cluster.close()


@needs_hosts
def test_a_link_delayed_by_20_ms_finishes_and_records_the_slowdown(tmp_path_factory, hosts):
    job = {"calls": [SCALED]}
    fast = hosts.client(job).finish()
    delayed = _cluster(tmp_path_factory, "delayed", delayed={i: "20+5U" for i in range(3)})
    try:
        client = delayed.client(job)
        outcome = client.finish(seconds=180)
        assert outcome.get("ok"), (outcome, client.stderr())
        same_arrays(saved(client), nc.run_call(SCALED))
        # Every worker's link has the delay in both directions: a round
        # trip to the scheduler crosses two wirefilters' worth of it.
        worker_rtt = delayed.query("n.worker_round_trip(client, %r)" % delayed.scheduler_host.address)
        assert 20 <= worker_rtt <= 80, worker_rtt
        print(f"\ndelayed links (20 +- 5 ms each way): round trip worker -> scheduler "
              f"{worker_rtt:.1f} ms; job {outcome['seconds']:.2f} s against "
              f"{fast['seconds']:.2f} s ({outcome['seconds'] / fast['seconds']:.2f}x)")
    finally:
        delayed.close()


@needs_hosts
def test_a_job_whose_client_was_killed_resumes_with_only_the_missing_blocks(hosts, tmp_path):
    store = str(tmp_path / "job.zarr")
    job = {"calls": [SCALED], "extra": {"out": store}}
    doomed = hosts.client(dict(job, hooks=["marked"]))
    doomed.expect("HOOK marked")
    hosts.kill(doomed.name)
    with pytest.raises(ValueError, match="has not finished"):
        corrkit.Result.from_zarr(store)
    recorded = int(zarr.open_group(store, mode="r")["_blocks"][:].sum())
    assert recorded >= 3
    resumed = hosts.client(dict(job, extra={"out": store, "resume": True})).finish()
    assert resumed.get("ok"), resumed
    total = zarr.open_group(store, mode="r")["_blocks"].shape[0]
    assert len(resumed["asked"]) == total - recorded
    whole = str(tmp_path / "whole.zarr")
    assert hosts.client(dict(job, extra={"out": whole})).finish().get("ok")
    got, want = zarr.open_group(store, mode="r"), zarr.open_group(whole, mode="r")
    assert sorted(got.array_keys()) == sorted(want.array_keys())
    for name in want.array_keys():
        assert got[name][...].tobytes() == want[name][...].tobytes(), name
    assert dict(got.attrs) == dict(want.attrs)
    same_arrays(nc.result_arrays(corrkit.Result.from_zarr(store)), nc.run_call(SCALED))


# ---------------------------------------------------------------- SLURM

import slurm_cluster  # noqa: E402

WHY_NO_SLURM = slurm_cluster.available()


@pytest.mark.skipif(WHY_NO_SLURM is not None, reason=f"SLURM: {WHY_NO_SLURM}")
def test_workers_started_by_slurm_compute_the_local_bits(tmp_path):
    import subprocess

    slurm = slurm_cluster.Slurm(tmp_path / "slurm")
    (tmp_path / "slurm").mkdir()
    scheduler = None
    try:
        slurm.start()
        certs = tmp_path / "certs"
        subprocess.run([str(nc.ROOT / "scripts" / "make-cluster-certs"), str(certs)], check=True,
                       capture_output=True, timeout=60)
        tls = ["--tls-ca-file", str(certs / "ca.pem"), "--tls-cert", str(certs / "scheduler.pem"),
               "--tls-key", str(certs / "scheduler-key.pem")]
        scheduler_file = tmp_path / "scheduler.json"
        log = open(tmp_path / "scheduler.log", "wb")
        scheduler = subprocess.Popen(slurm.command(nc.dask_command("scheduler") + [
            "--host", "10.213.1.1", "--protocol", "tls", "--port", "0", "--no-dashboard",
            "--scheduler-file", str(scheduler_file)] + tls), stdout=log, stderr=subprocess.STDOUT,
            env=slurm.env, start_new_session=True)
        log.close()
        deadline = time.monotonic() + 60
        while not (scheduler_file.exists() and scheduler_file.stat().st_size):
            assert time.monotonic() < deadline and scheduler.poll() is None, "no scheduler"
            time.sleep(0.1)
        submitted = slurm.run(["sbatch", "--parsable", "--ntasks=2", "--cpus-per-task=2",
                               f"--output={tmp_path / 'workers.out'}",
                               str(nc.ROOT / "scripts" / "dask-workers.sbatch"),
                               str(scheduler_file), str(certs)])
        job_id = submitted.stdout.strip().split(";")[0]
        connection = {"address": json.loads(scheduler_file.read_text())["address"],
                      "tls": {"ca": str(certs / "ca.pem"), "cert": str(certs / "client.pem"),
                              "key": str(certs / "client-key.pem")}}
        job_file = tmp_path / "job.json"
        job_file.write_text(json.dumps({"calls": [SCALED], "connection": connection,
                                    "hooks": ["connected"]}))
        client = subprocess.Popen(slurm.command([nc.sys.executable, str(nc.HERE / "netns_cluster.py"),
                                                 str(job_file)]), stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True, env=slurm.env,
                                  start_new_session=True)
        try:
            # Both of the job's workers, then the call.
            probe = nc.ClientProcess(client, "slurm-client", Path(f"{job_file}.err"))
            probe.expect("HOOK connected", seconds=90)
            waited = slurm.run([nc.sys.executable, "-c",
                                "import json,sys; sys.path.insert(0, %r); import netns_cluster as n\n"
                                "c = n.connect(json.loads(sys.argv[1])); c.wait_for_workers(2, timeout=90)\n"
                                "print(sorted(w['nthreads'] for w in c.scheduler_info()['workers'].values()))"
                                % str(nc.HERE), json.dumps(connection)], timeout=150)
            assert waited.stdout.strip() == "[2, 2]", (waited.stderr[-2000:], slurm.logs())
            probe.go()
            outcome = probe.finish(seconds=180)
        finally:
            if client.poll() is None:
                os.killpg(client.pid, signal.SIGKILL)
            client.wait(timeout=30)
        assert outcome.get("ok"), outcome
        same_arrays(saved(probe), nc.run_call(SCALED))
        slurm.run(["scancel", job_id], check=False)
    finally:
        if scheduler is not None and scheduler.poll() is None:
            os.killpg(scheduler.pid, signal.SIGKILL)
            scheduler.wait(timeout=30)
        slurm.close()
