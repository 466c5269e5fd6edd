"""The corrkit command line: exit codes, refusals, atomic outputs, and the
store it writes against corrkit.ccg on the same folder."""

import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import corrkit
from corrkit import _cli

FS = 30000.0


@pytest.fixture
def folder(tmp_path):
    """A sorter's folder of three units (ids 3, 8, 11; 8 labelled noise),
    about 2 s at 30 kHz, unit 11 firing 2 ms after unit 3's spikes."""
    rng = np.random.default_rng(5)
    first = np.sort(rng.choice(60000, 150, replace=False))
    times = np.concatenate([first, np.sort(rng.choice(60000, 120, replace=False)), first + 60])
    clusters = np.repeat([3, 8, 11], [150, 120, 150]).astype(np.int32)
    order = np.argsort(times, kind="stable")
    path = tmp_path / "sorting"
    path.mkdir()
    np.save(path / "spike_times.npy", times[order].astype(np.uint64)[:, None])
    np.save(path / "spike_clusters.npy", clusters[order])
    (path / "params.py").write_text("dat_path = 'raw.bin'\nsample_rate = 30000.0\n")
    (path / "cluster_group.tsv").write_text("cluster_id\tgroup\n3\tgood\n8\tnoise\n11\tgood\n")
    return path


def run(argv, capsys):
    code = _cli.main([str(a) for a in argv])
    captured = capsys.readouterr()
    return code, captured.out, captured.err


def leftovers(path):
    return sorted(p.name for p in path.iterdir() if ".partial-" in p.name or ".old-" in p.name)


@pytest.mark.parametrize("text, samples", [
    ("1ms", 30), ("0.5ms", 15), ("0.1ms", 3), ("10ms", 300), ("1s", 30000), ("100us", 3),
    ("1e-3s", 30), ("45", 45), ("45samples", 45), ("0.001min", 1800),
])
def test_time_values_are_exact(text, samples):
    assert _cli.samples(_cli.time_value(text), FS, "--bin") == samples


@pytest.mark.parametrize("extra, words", [
    (["--bin", "1xs"], ["'1xs'", "unknown unit"]),
    (["--bin", "1.5"], ["'1.5'", "whole"]),
    (["--bin", "0.01ms"], ["--bin", "0.01 ms", "0.3 samples"]),
    (["--window", "50.5ms"], ["--window", "1515 samples", "a whole number of bins"]),
    (["--jitter", "10ms"], ["--jitter", "only with --surrogate"]),
    (["--surrogate", "jitter"], ["--jitter", "needed"]),
    (["--units", "7"], ["no spikes of the unit(s) 7", "spike_clusters.npy"]),
    (["--units", "mua"], ["labelled 'mua'"]),
    (["--normalize", "z"], ["invalid choice: 'z'"]),
])
def test_bad_arguments_exit_2_naming_them(folder, tmp_path, capsys, extra, words):
    argv = ["ccg", folder, "--bin", "1ms", "--window", "50ms", "--out", tmp_path / "o.zarr"] + extra
    code, out, err = run(argv, capsys)
    assert code == 2, err
    for word in words:
        assert word in err
    assert not (tmp_path / "o.zarr").exists() and leftovers(tmp_path) == []


def test_bad_folders_exit_2(folder, tmp_path, capsys):
    (folder / "params.py").unlink()
    code, _, err = run(["ccg", folder, "--bin", "1ms", "--window", "5ms", "--out", tmp_path / "o.zarr"],
                       capsys)
    assert code == 2 and "params.py" in err and "missing" in err
    code, _, err = run(["ccg", tmp_path / "none", "--bin", "1ms", "--window", "5ms", "--out",
                        tmp_path / "o.zarr"], capsys)
    assert code == 2 and "no such folder" in err


def test_existing_outputs_are_kept_without_overwrite(folder, tmp_path, capsys):
    store, figure = tmp_path / "o.zarr", tmp_path / "o.png"
    store.mkdir()
    (store / "mine").write_text("keep")
    figure.write_text("keep")
    for out in (["--out", store], ["--out", tmp_path / "new.zarr", "--figure", figure]):
        code, _, err = run(["ccg", folder, "--bin", "1ms", "--window", "5ms"] + out, capsys)
        assert code == 2 and "exists; give --overwrite" in err
    assert (store / "mine").read_text() == "keep" and figure.read_text() == "keep"
    assert not (tmp_path / "new.zarr").exists()


def _disk_full():
    raise OSError("disk full")


def _interrupted():
    raise KeyboardInterrupt


def _terminated():
    # The signal's handler runs at the next step of this thread, as it would
    # for a batch system's kill arriving here.
    os.kill(os.getpid(), signal.SIGTERM)
    time.sleep(5)  # not reached: the handler raises first


@pytest.mark.parametrize("stop, status, words", [
    (_disk_full, 1, "disk full"),
    (_terminated, 143, "terminated"),
    (_interrupted, 130, "interrupted"),
], ids=["failure", "SIGTERM", "Ctrl-C"])
def test_a_stopped_write_leaves_nothing_behind(folder, tmp_path, capsys, monkeypatch, stop, status,
                                               words):
    """A write stopped halfway: no partial store, and the old output
    (replaced only with --overwrite) still there."""
    store = tmp_path / "o.zarr"
    store.mkdir()
    (store / "mine").write_text("keep")

    def stopped_write(result, out, *args, **kwargs):
        os.makedirs(out)
        (out / "r").write_text("half")
        stop()

    # The computation stands in: only the writing matters here.
    monkeypatch.setattr(corrkit, "ccg", lambda trains, **request: object(), raising=False)
    monkeypatch.setattr("corrkit._distributed.write_zarr", stopped_write)
    handler = signal.getsignal(signal.SIGTERM)
    code, _, err = run(["ccg", folder, "--bin", "1ms", "--window", "5ms", "--out", store,
                        "--overwrite"], capsys)
    assert code == status and words in err
    assert (store / "mine").read_text() == "keep" and leftovers(tmp_path) == []
    assert signal.getsignal(signal.SIGTERM) is handler  # restored


def test_the_store_holds_what_ccg_computes(folder, tmp_path, capsys):
    zarr = pytest.importorskip("zarr")
    store, figure = tmp_path / "o.zarr", tmp_path / "o.png"
    argv = ["ccg", folder, "--bin", "1ms", "--window", "5ms", "--units", "good",
            "--surrogate", "jitter", "--jitter", "10ms", "--surrogates", "50", "--seed", "3",
            "--normalize", "rate", "--out", store, "--figure", figure]
    code, out, err = run(argv, capsys)
    assert code == 0, err
    sorting = corrkit.read_phy(folder, units="good")
    expected = corrkit.ccg(sorting.trains, bin=30, window=5, sampling_rate=FS, normalize="rate",
                           surrogate="jitter", jitter=300, surrogates=50, seed=3)
    group = zarr.open_group(str(store), mode="r")
    assert np.array_equal(group["r"][...], expected.r, equal_nan=True)
    assert np.array_equal(group["corrected"][...], expected.corrected, equal_nan=True)
    assert group.attrs["unit_ids"] == [3, 11] and group.attrs["unit_labels"] == ["good", "good"]
    again = corrkit.Result.from_zarr(store)  # the store alone gives the result back
    assert np.array_equal(again.r, expected.r) and np.array_equal(again.bin_edges, expected.bin_edges)
    assert figure.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert "2 units (good)" in out and "4 pairs" in out and "11 centered bins of 30 samples" in out
    # Replaced with --overwrite, by the new result.
    code, _, err = run(argv[:-4] + ["--out", store, "--overwrite", "--bins", "floor"], capsys)
    assert code == 0, err
    assert zarr.open_group(str(store), mode="r")["r"].shape == (2, 2, 10)
    assert leftovers(tmp_path) == []


def test_help_from_python_dash_m(tmp_path):
    env = dict(os.environ, COLUMNS="100")
    for argv, words in [([], ["usage: corrkit", "ccg"]), (["ccg"], ["--bin TIME", "--overwrite"])]:
        done = subprocess.run([sys.executable, "-m", "corrkit"] + argv + ["--help"], cwd=tmp_path,
                              capture_output=True, text=True, timeout=120, env=env)
        assert done.returncode == 0, done.stderr
        for word in words:
            assert word in done.stdout
    done = subprocess.run([sys.executable, "-m", "corrkit"], cwd=tmp_path, capture_output=True,
                          text=True, timeout=120, env=env)
    assert done.returncode == 2 and "required" in done.stderr


@pytest.mark.parametrize("terminal", [False, True])
def test_a_progress_bar_only_on_a_terminal(folder, tmp_path, capsys, monkeypatch, terminal):
    asked = {}

    def stand_in(trains, **request):
        asked.update(request)
        raise MemoryError("stop here")

    monkeypatch.setattr(corrkit, "ccg", stand_in)
    monkeypatch.setattr(sys.stderr, "isatty", lambda: terminal)
    code, _, err = run(["ccg", folder, "--bin", "1ms", "--window", "5ms", "--out", tmp_path / "o.zarr"],
                       capsys)
    assert code == 1 and "MemoryError: stop here" in err
    assert asked["progress"] is terminal and leftovers(tmp_path) == []
