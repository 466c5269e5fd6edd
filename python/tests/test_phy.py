"""corrkit.read_phy on small sorter folders made here: the shapes and dtypes
sorters write, the labels, the selections, and malformed folders refused
with the file's name."""

import numpy as np
import pytest

import corrkit

# Eight spikes of units 2, 5 and 7, out of time order, with equal times
# within and across units.
TIMES = np.array([40, 3, 17, 3, 40, 8, 1000, 17])
CLUSTERS = np.array([5, 2, 7, 2, 2, 5, 7, 5])


def make_folder(path, times=TIMES, clusters=CLUSTERS, *, cluster_file="spike_clusters.npy",
                params="dat_path = 'raw.bin'\nn_channels_dat = 32\nsample_rate = 30000.0\n",
                group=None, ks_label=None):
    path.mkdir(parents=True, exist_ok=True)
    if times is not None:
        np.save(path / "spike_times.npy", times)
    if clusters is not None:
        np.save(path / cluster_file, clusters)
    if params is not None:
        (path / "params.py").write_text(params)
    if group is not None:
        (path / "cluster_group.tsv").write_text(group)
    if ks_label is not None:
        (path / "cluster_KSLabel.tsv").write_text(ks_label)
    return path


def expected_trains(times, clusters):
    """Per unit id, ascending: each spike whose cluster is that id."""
    times = np.asarray(times).ravel()
    clusters = np.asarray(clusters).ravel()
    return {int(u): np.sort(times[clusters == u]).astype(np.int64) for u in set(clusters.tolist())}


@pytest.mark.parametrize("times, clusters, cluster_file", [
    (TIMES.astype(np.int64), CLUSTERS.astype(np.int64), "spike_clusters.npy"),
    (TIMES.astype(np.uint64)[:, None], CLUSTERS.astype(np.int32), "spike_clusters.npy"),
    (TIMES.astype(np.uint64), CLUSTERS.astype(np.uint32)[:, None], "spike_templates.npy"),
    (TIMES.astype(np.float64), CLUSTERS.astype(np.int64), "spike_clusters.npy"),
], ids=["int64", "(n,1) uint64 and int32 clusters", "templates only", "whole floats"])
def test_the_shapes_and_dtypes_sorters_write(tmp_path, times, clusters, cluster_file):
    sorting = corrkit.read_phy(make_folder(tmp_path, times, clusters, cluster_file=cluster_file))
    expected = expected_trains(TIMES, CLUSTERS)
    assert sorting.unit_ids.dtype == np.int64 and sorting.unit_ids.tolist() == [2, 5, 7]
    for unit, train in zip(sorting.unit_ids, sorting.trains):
        assert train.dtype == np.int64 and train.ndim == 1
        assert np.array_equal(train, expected[int(unit)])
    assert sorting.sampling_rate == 30000.0 and sorting.labels == ["", "", ""]


def test_templates_are_used_only_without_clusters(tmp_path):
    make_folder(tmp_path)
    np.save(tmp_path / "spike_templates.npy", np.zeros(len(TIMES), dtype=np.int64))
    assert corrkit.read_phy(tmp_path).unit_ids.tolist() == [2, 5, 7]


def test_labels_and_selections(tmp_path):
    # The curator's label wins over the sorter's; a label of a cluster with
    # no spikes (9) is ignored; a unit with neither label gets ''.
    make_folder(tmp_path, group="cluster_id\tgroup\n5\tgood\n2\tmua\n9\tgood\n",
                ks_label="cluster_id\tKSLabel\n2\tgood\n7\tgood\n5\tmua\n")
    every = corrkit.read_phy(tmp_path)
    assert every.labels == ["mua", "good", "good"]
    expected = expected_trains(TIMES, CLUSTERS)
    cases = [("good", [5, 7]), ("mua", [2]), ([7, 2], [7, 2]), (np.array([5], dtype=np.uint8), [5])]
    for units, ids in cases:
        chosen = corrkit.read_phy(tmp_path, units=units)
        assert chosen.unit_ids.tolist() == ids, units
        assert [every.labels[every.unit_ids.tolist().index(u)] for u in ids] == chosen.labels
        assert all(np.array_equal(t, expected[u]) for t, u in zip(chosen.trains, ids))


def test_params_py_is_parsed_never_run(tmp_path):
    marker = tmp_path / "ran"
    make_folder(tmp_path / "f", params=f"import pathlib\npathlib.Path({str(marker)!r}).touch()\n"
                                       f"sample_rate = 20000\n")
    assert corrkit.read_phy(tmp_path / "f").sampling_rate == 20000.0
    assert not marker.exists()


def _remove(name):
    return lambda folder: (folder / name).unlink()


def _save(name, value):
    return lambda folder: np.save(folder / name, value)


def _write(name, text):
    return lambda folder: (folder / name).write_text(text)


@pytest.mark.parametrize("change, error, words", [
    (_remove("spike_times.npy"), FileNotFoundError, ["spike_times.npy", "missing"]),
    (_remove("spike_clusters.npy"), FileNotFoundError, ["spike_clusters.npy", "spike_templates.npy"]),
    (_remove("params.py"), FileNotFoundError, ["params.py", "missing"]),
    (_save("spike_clusters.npy", CLUSTERS[:-1]), ValueError, ["spike_clusters.npy", "7 values", "8 spikes"]),
    (_save("spike_times.npy", np.where(TIMES == 8, -8, TIMES)), ValueError,
     ["spike_times.npy", "spike 5", "negative time -8"]),
    (_save("spike_times.npy", np.where(TIMES == 8, np.nan, TIMES)), ValueError, ["spike_times.npy", "NaN"]),
    (_save("spike_times.npy", TIMES + 0.5), ValueError, ["spike_times.npy", "not a whole number"]),
    (_save("spike_times.npy", np.stack([TIMES, TIMES], axis=1)), ValueError, ["spike_times.npy", "(8, 2)"]),
    (_save("spike_clusters.npy", CLUSTERS.astype(str)), ValueError, ["spike_clusters.npy", "integers"]),
    (_save("spike_clusters.npy", np.array(list(CLUSTERS), dtype=object)), ValueError,
     ["spike_clusters.npy", "not a readable"]),
    (_save("spike_times.npy", np.array([2**63] * 8, dtype=np.uint64)), ValueError,
     ["spike_times.npy", "int64 range"]),
    (_write("params.py", "n_channels_dat = 4\n"), ValueError, ["params.py", "no sample_rate"]),
    (_write("params.py", "sample_rate = 3e4 * 1\n"), ValueError, ["params.py", "line 1", "plain number"]),
    (_write("params.py", "sample_rate = -30000\n"), ValueError, ["params.py", "positive"]),
    (_write("params.py", "sample_rate = (\n"), ValueError, ["params.py", "not readable"]),
    (_write("cluster_group.tsv", "id\tgroup\n2\tgood\n"), ValueError, ["cluster_group.tsv", "cluster_id"]),
    (_write("cluster_KSLabel.tsv", "cluster_id\tKSLabel\ntwo\tgood\n"), ValueError,
     ["cluster_KSLabel.tsv", "line 2", "'two'"]),
    (_write("cluster_group.tsv", "cluster_id\tgroup\n2\tgood\n2\tmua\n"), ValueError,
     ["cluster_group.tsv", "line 3", "twice"]),
])
def test_malformed_folders_are_refused_naming_the_file(tmp_path, change, error, words):
    folder = make_folder(tmp_path)
    change(folder)
    with pytest.raises(error) as raised:
        corrkit.read_phy(folder)
    for word in words:
        assert word in str(raised.value)


@pytest.mark.parametrize("units, labels, words", [
    ([2, 99, 98], None, ["spike_clusters.npy", "99, 98"]),
    ([2, 2], None, ["twice"]),
    ("good", None, ["no cluster_group.tsv or cluster_KSLabel.tsv"]),
    ("goood", "cluster_id\tgroup\n2\tgood\n", ["labelled 'goood'", "labels present: good"]),
    ([1.5], None, ["integer ids"]),
])
def test_selections_of_what_the_folder_lacks_are_refused(tmp_path, units, labels, words):
    folder = make_folder(tmp_path, group=labels)
    with pytest.raises(ValueError) as raised:
        corrkit.read_phy(folder, units=units)
    for word in words:
        assert word in str(raised.value)


def test_a_missing_folder(tmp_path):
    with pytest.raises(FileNotFoundError, match="no such folder"):
        corrkit.read_phy(tmp_path / "nowhere")
