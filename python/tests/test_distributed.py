"""corrkit on a Dask LocalCluster of worker processes: the same bits as the
local call for all six methods and several block sizes, a worker killed
during a job, the Zarr store read back, and errors with the local call's
message."""

import os
import signal
import threading
import time

import numpy as np
import pytest

import corrkit

distributed = pytest.importorskip("distributed")
zarr = pytest.importorskip("zarr")


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=3, threads_per_worker=2, processes=True,
                                       dashboard_address=None, silence_logs=40)
    with distributed.Client(cluster) as c:
        yield c
    cluster.close()


def recording(seed, channels=5, trains=6, length=3000):
    rng = np.random.default_rng(seed)
    lfp = rng.standard_normal((channels, length))
    lfp[1:] += 0.5 * np.roll(lfp[:-1], 3, axis=1)
    units = [np.sort(rng.integers(0, length, rng.integers(40, 120))) for _ in range(trains)]
    units[2] = np.array([], dtype=np.int64)  # an empty train has no values
    return lfp, units


# (family, a, b) for the six methods, with both flags where there are two.
def method_calls(lfp, units):
    return [
        ("scaled", lfp, None, {"fisher": False}),
        ("scaled", lfp, None, {"fisher": True}),
        ("scaled", units, None, {}),
        ("scaled", units, lfp, {}),
        ("classic", lfp, None, {"normalize": 3}),
        ("classic", units, None, {"normalize": 1}),
        ("classic", units, lfp, {"normalize": 0}),
        # ccg over every pair: blocks of whole rows, the diagonal of one set
        # apart, and the recording's span taken from every train.
        ("ccg", units, None, {}),
        ("ccg", units, None, {"self_pairs": True, "bins": "floor", "normalize": "expected"}),
        ("ccg", units[:3], [u[u > 1500] for u in units], {"normalize": "per_reference"}),
        ("ccg", units, None, {"trials": [[0, 1000], [1200, 3000]], "keep_trials": True}),
    ]


def call(family, a, b, options, **extra):
    function = getattr(corrkit, family)
    if family == "ccg":
        return function(a, b, **dict(dict(bin=7, window=6), **options, **extra))
    kwargs = dict(window=20, trials=300, **options, **extra)
    if family == "scaled":
        kwargs["segment"] = 25
    return function(a, b, **kwargs)


def same(x, y):
    if x is None or y is None:
        return x is None and y is None
    x, y = np.asarray(x), np.asarray(y)
    return x.shape == y.shape and x.tobytes() == y.tobytes()


def test_every_method_and_block_size_gives_the_local_bits(client):
    lfp, units = recording(1)
    for family, a, b, options in method_calls(lfp, units):
        local = call(family, a, b, options)
        for block_size in (None, 1, 2, 100):
            remote = call(family, a, b, options, client=client, block_size=block_size)
            assert remote.method == local.method
            assert same(remote.r, local.r), (family, local.method, block_size)
            assert same(remote.sum, local.sum)
            assert same(remote.count, local.count)
            assert same(remote.trials, local.trials)
            assert same(remote.pairs, local.pairs)
            assert same(remote.trial_sum, local.trial_sum)
            assert remote.span == local.span


def test_pair_lists_and_per_trial_results(client):
    lfp, _ = recording(2)
    pairs = np.array([[4, 0], [1, 1], [0, 3], [2, 2], [3, 1]])
    local = corrkit.scaled(lfp, segment=25, window=10, trials=[[0, 700], [900, 2500]],
                           pairs=pairs, keep_trials=True)
    remote = corrkit.scaled(lfp, segment=25, window=10, trials=[[0, 700], [900, 2500]],
                            pairs=pairs, keep_trials=True, client=client, block_size=2)
    assert remote.r.shape == (5, 21)
    assert same(remote.r, local.r)
    assert same(remote.trial_sum, local.trial_sum)
    assert same(remote.trial_count, local.trial_count)


def test_a_worker_killed_during_the_job_changes_nothing(client):
    rng = np.random.default_rng(3)
    lfp = rng.standard_normal((16, 300000))
    options = dict(segment=25, window=100, trials=2000)
    local = corrkit.scaled(lfp, **options)
    victim = sorted(client.run(os.getpid).values())[0]
    killed = []

    def kill_soon():
        time.sleep(0.5)
        os.kill(victim, signal.SIGKILL)
        killed.append(time.monotonic())

    killer = threading.Thread(target=kill_soon)
    killer.start()
    remote = corrkit.scaled(lfp, **options, client=client, block_size=1, threads=1)
    finished = time.monotonic()
    killer.join()
    assert killed and killed[0] < finished, "the job ended before the worker was killed"
    assert same(remote.r, local.r)
    assert same(remote.count, local.count)
    # The nanny starts a new worker in the killed one's place.
    client.wait_for_workers(3, timeout=60)


def test_the_zarr_store_reads_back_as_the_result(client, tmp_path):
    lfp, units = recording(4)
    local = corrkit.scaled(lfp, segment=25, window=20, trials=300)
    remote = corrkit.scaled(lfp, segment=25, window=20, trials=300, client=client,
                            block_size=2, out=tmp_path / "lfp.zarr")
    group = zarr.open_group(str(tmp_path / "lfp.zarr"), mode="r")
    for name in ("r", "sum", "count"):
        assert same(group[name][:], getattr(local, name)), name
        assert same(getattr(remote, name)[:], getattr(local, name)), name
    assert group.attrs["method"] == "pearson"
    assert group.attrs["window"] == 20
    # Without a client the local result is written the same way.
    corrkit.classic(units, window=5, trials=300, out=tmp_path / "units.zarr")
    again = zarr.open_group(str(tmp_path / "units.zarr"), mode="r")
    assert same(again["r"][:], corrkit.classic(units, window=5, trials=300).r)


def test_a_task_that_raises_fails_the_call_with_the_local_message(client):
    lfp, units = recording(5)
    with pytest.raises(ValueError) as local:
        corrkit.scaled(lfp, segment=25, window=400, trials=300)
    with pytest.raises(ValueError) as remote:
        corrkit.scaled(lfp, segment=25, window=400, trials=300, client=client)
    assert str(remote.value) == str(local.value)
    descending = [units[0][::-1].copy()] + units[1:]
    with pytest.raises(ValueError) as local:
        corrkit.classic(descending, window=5, trials=300)
    with pytest.raises(ValueError) as remote:
        corrkit.classic(descending, window=5, trials=300, client=client)
    assert str(remote.value) == str(local.value)


def test_map_sessions_streams_every_session_back(client):
    sessions = [recording(10 + k)[0] for k in range(4)]

    def job(lfp):
        return corrkit.scaled(lfp, segment=25, window=10, trials=300).r

    seen = dict(corrkit.map_sessions(sessions, job, client=client))
    assert sorted(seen) == [0, 1, 2, 3]
    for k, lfp in enumerate(sessions):
        assert same(seen[k], job(lfp))


def test_surrogates_distribute_to_the_same_bits(client):
    lfp, units = recording(6)
    units = [u for u in units if u.size]
    for family, data, options in (("classic", units, dict(surrogate="jitter", jitter=10)),
                                  ("scaled", lfp, dict(surrogate="shuffle"))):
        local = call(family, data, None, dict(options, surrogates=60, seed=9))
        remote = call(family, data, None, dict(options, surrogates=60, seed=9), client=client,
                      block_size=1)
        for name in ("mean", "lower", "upper", "global_lower", "global_upper", "p"):
            assert same(getattr(remote.surrogate, name), getattr(local.surrogate, name)), name
        assert same(remote.corrected, local.corrected)


def test_neo_trains_with_jitter_in_time_units_and_results_without_surrogates(client):
    # Every option a Neo call converts to samples, the jitter included, is
    # converted for the cluster as for the local call; a result without
    # surrogates says so as the local one does.
    neo = pytest.importorskip("neo")
    pq = pytest.importorskip("quantities")
    _, units = recording(8)
    fs = 1000.0
    trains = [neo.SpikeTrain(u / fs, t_stop=3.0, units="s") for u in units if u.size]
    options = dict(window=20 * pq.ms, trials=300 * pq.ms, sampling_rate=fs)
    jittered = dict(options, surrogate="jitter", jitter=10 * pq.ms, surrogates=40, seed=3)
    local = corrkit.classic(trains, **jittered)
    remote = corrkit.classic(trains, **jittered, client=client, block_size=2)
    assert same(remote.r, local.r) and same(remote.surrogate.p, local.surrogate.p)
    assert same(remote.lag_times, local.lag_times)
    plain = corrkit.classic(trains, **options, client=client)
    assert plain.surrogate is None and plain.corrected is None


def stored_arrays(path):
    group = zarr.open_group(str(path), mode="r")
    return {name: group[name][...] for name in sorted(group.array_keys())}


def test_a_store_reads_back_alone_and_is_never_replaced_unasked(client, tmp_path):
    lfp, units = recording(20)
    options = dict(segment=25, window=20, trials=300, surrogate="shuffle", surrogates=30, seed=5)
    local = corrkit.scaled(lfp, **options)
    for where, extra in (("remote", dict(client=client, block_size=3)), ("local", {})):
        path = tmp_path / f"{where}.zarr"
        corrkit.scaled(lfp, **options, out=path, **extra)
        back = corrkit.Result.from_zarr(path)
        for name in ("r", "sum", "count", "corrected", "lags", "trials", "pairs"):
            assert same(getattr(back, name), getattr(local, name)), (where, name)
        for name in _SURROGATE_NAMES:
            assert same(getattr(back.surrogate, name), getattr(local.surrogate, name)), name
        assert (back.method, back.window, back.all_pairs) == ("pearson", 20, True)
        assert (back.surrogate.n, back.surrogate.seed, back.surrogate.alpha) == (30, 5, 0.05)
        before = stored_arrays(path)
        with pytest.raises(FileExistsError, match="overwrite=True"):
            corrkit.scaled(lfp[:2], **options, out=path, **extra)
        assert all(same(before[n], a) for n, a in stored_arrays(path).items())
        corrkit.scaled(lfp[:2], **options, out=path, overwrite=True, **extra)
        assert corrkit.Result.from_zarr(path).r.shape == (2, 2, 41)
    # Trains with a sampling rate: lag times come back in seconds.
    trains = [u for u in units if u.size]
    timed = corrkit.classic(trains, window=5, trials=300, sampling_rate=1000.0,
                            out=tmp_path / "timed.zarr")
    back = corrkit.Result.from_zarr(tmp_path / "timed.zarr")
    assert same(back.lag_times.magnitude, timed.lag_times.magnitude)
    assert float(back.sampling_rate) == 1000.0
    # A ccg result keeps its bins, normalisation, span and rate.
    ccg = dict(bin=3, window=4, bins="floor", normalize="rate", sampling_rate=1000.0,
               span=(0, 3000), pairs="upper", surrogate="jitter", jitter=30, surrogates=20, seed=2)
    local = corrkit.ccg(trains, **ccg)
    corrkit.ccg(trains, **ccg, client=client, block_size=4, out=tmp_path / "ccg.zarr")
    back = corrkit.Result.from_zarr(tmp_path / "ccg.zarr")
    for name in ("r", "lags", "trials", "pairs", "bin_edges", "bin_centers", "lag_counts",
                 "corrected"):
        assert same(getattr(back, name), getattr(local, name)), name
    assert same(back.lag_times.magnitude, local.lag_times.magnitude)
    for name in ("family", "method", "bin", "window", "convention", "normalize", "self_pairs",
                 "span", "all_pairs"):
        assert getattr(back, name) == getattr(local, name), name
    assert same(back.surrogate.global_p, local.surrogate.global_p)
    # A folder that is not a store is never replaced.
    (tmp_path / "folder").mkdir()
    (tmp_path / "folder" / "notes.txt").write_text("mine")
    with pytest.raises(FileExistsError, match="not a Zarr store"):
        corrkit.scaled(lfp, **options, out=tmp_path / "folder", overwrite=True)
    assert (tmp_path / "folder" / "notes.txt").read_text() == "mine"


_SURROGATE_NAMES = ("mean", "lower", "upper", "global_lower", "global_upper", "p", "global_p")


def test_a_store_of_another_request_is_refused_with_what_differs(client, tmp_path):
    lfp, _ = recording(21)
    options = dict(segment=25, window=20, trials=300, surrogate="shift", surrogates=5, seed=1)
    path = tmp_path / "job.zarr"
    corrkit.scaled(lfp, **options, client=client, block_size=4, out=path)
    other = lfp.copy()
    other[2, 7] += 1.0
    cases = [
        (dict(options, window=10), r"parameters\.window: 20 in the store, 10 in this call"),
        (dict(options, seed=2), r"seed: 1 in the store, 2 in this call"),
        (dict(options, trials=200), r"trials.*in the store"),
        (dict(options, pairs=[[0, 1]]), r"pairs: none in the store, \[\[0, 1\]\] in this call"),
    ]
    for changed, message in cases:
        with pytest.raises(ValueError, match=message):
            corrkit.scaled(lfp, **changed, client=client, out=path, resume=True)
    with pytest.raises(ValueError, match=r"a: the same shape but other values"):
        corrkit.scaled(other, **options, client=client, out=path, resume=True)
    with pytest.raises(ValueError, match=r"a: shape \[5, 3000\].* in the store, shape \[4, 3000\]"):
        corrkit.scaled(lfp[:4], **options, out=path, resume=True)
    with pytest.raises(ValueError, match="only with out="):
        corrkit.scaled(lfp, **options, resume=True)


def test_resume_computes_only_the_missing_blocks(client, tmp_path, monkeypatch):
    from corrkit import _distributed

    lfp, units = recording(22)
    asked = []
    run = _distributed._Job.run

    def counted(self, indices):
        indices = list(indices)
        asked.append(indices)
        return run(self, indices)

    monkeypatch.setattr(_distributed._Job, "run", counted)
    for data, call, options in ((lfp, corrkit.scaled, dict(segment=25, window=20, trials=300)),
                                ([u for u in units if u.size], corrkit.classic,
                                 dict(window=5, trials=300, pairs=[[0, 1], [4, 2], [3, 3], [1, 0], [2, 4], [0, 0]]))):
        local = call(data, **options)
        path = tmp_path / f"{call.__name__}.zarr"
        call(data, **options, client=client, block_size=2, out=path)
        # As a client killed midway leaves it: blocks 1 and 2 unrecorded,
        # their rows part written.
        group = zarr.open_group(str(path), mode="r+")
        group["_blocks"][1:3] = 0
        group.attrs["corrkit"] = dict(group.attrs["corrkit"], complete=False)
        with pytest.raises(ValueError, match="has not finished"):
            corrkit.Result.from_zarr(path)
        if group["r"].ndim == 3:  # the rows of pairs 2 .. 3 of A x B
            group["r"][0, 2:4] = 7.0
        else:
            group["r"][2:4] = 7.0
        asked.clear()
        resumed = call(data, **options, client=client, block_size=5, out=path, resume=True)
        assert asked == [[1, 2]]
        assert same(resumed.r[...], local.r)
        assert same(corrkit.Result.from_zarr(path).r, local.r)
        # Resuming a complete store computes nothing.
        asked.clear()
        again = call(data, **options, client=client, out=path, resume=True)
        assert asked == [[]] and same(again.r[...], local.r)


def test_map_sessions_resumes_a_store_of_sessions(client, tmp_path):
    sessions = [recording(30 + k)[0] for k in range(4)]

    def job(lfp, window):
        return corrkit.scaled(lfp, segment=25, window=window, trials=300)

    path = tmp_path / "sessions.zarr"
    first = dict(corrkit.map_sessions(sessions, job, client=client, out=path, window=10))
    group = zarr.open_group(str(path), mode="r+")
    group["_sessions"][2] = 0
    order = []
    seen = {}
    for k, result in corrkit.map_sessions(sessions, job, client=client, out=path, resume=True,
                                          window=10):
        seen[k] = result
        order.append(k)
    # The stored sessions come back first, read from the store; then the
    # one computed again.
    assert order == [0, 1, 3, 2]
    for k in range(4):
        assert same(np.asarray(seen[k].r[...]), first[k].r), k
    with pytest.raises(ValueError, match=r"kwargs\.window: 10 in the store, 12 in this call"):
        list(corrkit.map_sessions(sessions, job, client=client, out=path, resume=True, window=12))
    with pytest.raises(FileExistsError):
        list(corrkit.map_sessions(sessions, job, client=client, out=path, window=10))


def test_blocks_fit_the_workers_memory_and_what_fits_none_is_refused_before_sending(tmp_path):
    import dask

    # Workers with 8 MiB each, their own monitoring off (it would read the
    # test process's memory): the call plans half of it per worker.
    off = {f"distributed.worker.memory.{k}": False for k in ("target", "spill", "pause", "terminate")}
    with dask.config.set(off):
        cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=False,
                                           memory_limit="8MiB", dashboard_address=None,
                                           silence_logs=40)
        with distributed.Client(cluster) as small:
            rng = np.random.default_rng(40)
            lfp = rng.standard_normal((6, 20000))
            # 100 trials kept per pair: 203 arrays of 41 bins, twice, 133 kB
            # a pair; (4 MiB - 0.96 MB of input) / 2 threads holds 12.
            options = dict(segment=25, window=20, trials=200, keep_trials=True)
            local = corrkit.scaled(lfp, **options)
            path = tmp_path / "fits.zarr"
            remote = corrkit.scaled(lfp, **options, client=small, block_size=36, out=path)
            assert zarr.open_group(str(path), mode="r").attrs["corrkit"]["blocks"]["size"] == 12
            assert same(remote.trial_sum[...], local.trial_sum)
            # The tasks the scheduler knows (the last call's may still be
            # on their way out): the refused call adds none.
            tasks = small.run_on_scheduler(lambda dask_scheduler: sorted(dask_scheduler.tasks))
            big = rng.standard_normal((6, 100000))  # 4.8 MB: beyond half of any worker
            with pytest.raises(MemoryError, match="cannot fit any Dask worker.*nothing was sent"):
                corrkit.scaled(big, segment=25, window=20, trials=2000, client=small,
                               out=tmp_path / "never.zarr")
            after = small.run_on_scheduler(lambda dask_scheduler: sorted(dask_scheduler.tasks))
            assert set(after) <= set(tasks)
            assert not (tmp_path / "never.zarr").exists()
        cluster.close()
