"""corrkit.read_phy: the units of a phy/Kilosort output folder as event
trains in sampling units.

The folder format, as sorters write it:

- ``spike_times.npy``: every spike's time in samples, shape (n,) or (n, 1),
  usually int64 or uint64;
- ``spike_clusters.npy``: every spike's cluster id (after curation), or,
  where it is missing, ``spike_templates.npy``: its template (before);
- ``params.py``: Python assignments, among them ``sample_rate``;
- ``cluster_group.tsv`` (the curator's labels, column ``group``) and
  ``cluster_KSLabel.tsv`` (the sorter's, column ``KSLabel``), tab-separated
  with a ``cluster_id`` column; both optional.

The reader is strict: it reads nothing it would have to guess, and a file
it refuses is named with what is wrong in it.
"""

from __future__ import annotations

import ast
import csv
import math
import pathlib
from typing import Any, Dict, List, Sequence, Union

import numpy as np

__all__ = ["SortedUnits", "read_phy"]

_INT64_MAX = 2**63 - 1


class SortedUnits:
    """The units of a sorter's folder, as :func:`read_phy` returns them.

    Attributes
    ----------
    trains : list of numpy.ndarray
        One int64 array per unit, its spike times in samples, ascending
        (spikes with equal times keep their order in the folder).
    unit_ids : numpy.ndarray
        int64, the cluster (or template) id of each train.
    labels : list of str
        Each unit's label: ``cluster_group.tsv``'s where it has one, else
        ``cluster_KSLabel.tsv``'s, else ``''``.
    sampling_rate : float
        ``params.py``'s ``sample_rate``, in Hz.
    folder : pathlib.Path
        The folder read.
    """

    trains: List[np.ndarray]
    unit_ids: np.ndarray
    labels: List[str]
    sampling_rate: float
    folder: pathlib.Path

    def __init__(self, trains: List[np.ndarray], unit_ids: np.ndarray, labels: List[str],
                 sampling_rate: float, folder: pathlib.Path) -> None:
        self.trains = trains
        self.unit_ids = unit_ids
        self.labels = labels
        self.sampling_rate = sampling_rate
        self.folder = folder

    def __len__(self) -> int:
        return len(self.trains)

    def __repr__(self) -> str:
        spikes = sum(len(t) for t in self.trains)
        return (f"<corrkit.SortedUnits {len(self.trains)} units, {spikes} spikes at "
                f"{self.sampling_rate:g} Hz from {self.folder}>")


def _load_column(path: pathlib.Path, what: str) -> np.ndarray:
    """A .npy file of one value per spike as a 1-D array: shape (n,) or
    (n, 1), integers or whole-number floats."""
    if not path.is_file():
        raise FileNotFoundError(f"{path}: missing ({what})")
    try:
        array = np.load(path, allow_pickle=False)
    except (ValueError, OSError, EOFError) as error:
        raise ValueError(f"{path}: not a readable .npy array ({error})") from None
    if array.ndim == 2 and array.shape[1] == 1:
        array = array[:, 0]
    if array.ndim != 1:
        raise ValueError(f"{path}: must hold one value per spike, shape (n,) or (n, 1), "
                         f"got shape {array.shape}")
    kind = array.dtype.kind
    if kind == "f":
        bad = ~np.isfinite(array)
        if bad.any():
            raise ValueError(f"{path}: value {int(np.flatnonzero(bad)[0])} is {array[bad][0]} "
                             f"(NaN or infinite)")
        fractional = array != np.trunc(array)
        if fractional.any():
            k = int(np.flatnonzero(fractional)[0])
            raise ValueError(f"{path}: value {k} is {array[k]!r}, not a whole number")
        if array.size and (array.max() >= 2.0**63 or array.min() < -(2.0**63)):
            raise ValueError(f"{path}: a value exceeds the int64 range")
        return array.astype(np.int64)
    if kind == "u":
        # Compared as uint64: against a Python int NumPy may compare as float64,
        # where 2**63 and 2**63 - 1 are one number.
        if array.dtype.itemsize == 8 and array.size and array.max() > np.uint64(_INT64_MAX):
            raise ValueError(f"{path}: a value exceeds the int64 range")
        return array.astype(np.int64)
    if kind == "i":
        return array.astype(np.int64, copy=False)
    raise ValueError(f"{path}: must hold integers, got dtype {array.dtype}")


def _sample_rate(path: pathlib.Path) -> float:
    """``sample_rate`` of params.py, read as a literal: the file is parsed,
    never run."""
    if not path.is_file():
        raise FileNotFoundError(f"{path}: missing (it gives the sample_rate)")
    try:
        tree = ast.parse(path.read_text(), filename=str(path))
    except (SyntaxError, ValueError, UnicodeDecodeError) as error:
        raise ValueError(f"{path}: not readable as Python assignments ({error})") from None
    value: Any = None
    found = False
    for node in tree.body:
        if isinstance(node, ast.Assign) and any(isinstance(t, ast.Name) and t.id == "sample_rate"
                                                for t in node.targets):
            try:
                value = ast.literal_eval(node.value)
            except ValueError:
                raise ValueError(f"{path}: line {node.lineno}: sample_rate must be a plain number, "
                                 f"got {ast.get_source_segment(path.read_text(), node.value)!r}") from None
            found = True
    if not found:
        raise ValueError(f"{path}: no sample_rate = ... assignment")
    if isinstance(value, bool) or not isinstance(value, (int, float)) or \
            not math.isfinite(value) or value <= 0:
        raise ValueError(f"{path}: sample_rate must be a positive number of Hz, got {value!r}")
    return float(value)


def _labels(path: pathlib.Path, column: str) -> Dict[int, str]:
    """cluster id -> label of a cluster_*.tsv file; {} where it is missing."""
    if not path.is_file():
        return {}
    with path.open(newline="") as handle:
        rows = list(csv.reader(handle, delimiter="\t"))
    if not rows:
        raise ValueError(f"{path}: empty (expected a header with cluster_id and {column})")
    header = [name.strip() for name in rows[0]]
    if "cluster_id" not in header or column not in header:
        raise ValueError(f"{path}: the header must name the columns cluster_id and {column}, "
                         f"got {header}")
    at_id, at_label = header.index("cluster_id"), header.index(column)
    labels: Dict[int, str] = {}
    for line, row in enumerate(rows[1:], start=2):
        if not any(cell.strip() for cell in row):
            continue
        if len(row) <= max(at_id, at_label):
            raise ValueError(f"{path}: line {line} has {len(row)} columns, the header {len(header)}")
        try:
            cluster = int(row[at_id].strip())
        except ValueError:
            raise ValueError(f"{path}: line {line}: cluster_id {row[at_id]!r} is not an integer") from None
        if cluster in labels:
            raise ValueError(f"{path}: line {line}: cluster {cluster} is labelled twice")
        labels[cluster] = row[at_label].strip()
    return labels


def read_phy(folder: Union[str, pathlib.Path],
             units: Union[None, str, Sequence[int], np.ndarray] = None) -> SortedUnits:
    """Read the units of a phy/Kilosort output folder.

    Parameters
    ----------
    folder : str or pathlib.Path
        The folder holding ``spike_times.npy``, ``spike_clusters.npy`` (or
        ``spike_templates.npy``), ``params.py`` and, optionally,
        ``cluster_group.tsv`` and ``cluster_KSLabel.tsv``.
    units : str or sequence of int, optional
        None: every unit that has spikes, by ascending id. A label (such as
        ``'good'``): the units carrying it, by ascending id. A list of ids:
        those units, in the order given.

    Returns
    -------
    SortedUnits
        ``trains`` (int64 spike times in samples, ascending, one per unit),
        ``unit_ids``, ``labels`` and ``sampling_rate`` (Hz).

    Raises
    ------
    FileNotFoundError
        The folder, ``spike_times.npy``, both ``spike_clusters.npy`` and
        ``spike_templates.npy``, or ``params.py`` is missing.
    ValueError
        A file that cannot be read as the format says (its name and what is
        wrong: a shape or dtype, negative, NaN or fractional times, lengths
        that differ, a sample_rate that is no positive number, a malformed
        label file), or a selection of ids the folder does not hold, or of a
        label no unit carries.

    Notes
    -----
    Labels of clusters that have no spikes are ignored (curation leaves
    them behind). Spike times are read as stored, in samples: corrkit's
    sampling units, at `sampling_rate`.

    Examples
    --------
    >>> sorting = corrkit.read_phy("kilosort4/", units="good")   # doctest: +SKIP
    >>> res = corrkit.ccg(sorting.trains, bin=30, window=50,
    ...                   sampling_rate=sorting.sampling_rate)   # doctest: +SKIP
    """
    folder = pathlib.Path(folder)
    if not folder.is_dir():
        raise FileNotFoundError(f"{folder}: no such folder")
    times_path = folder / "spike_times.npy"
    times = _load_column(times_path, "the spike times")
    clusters_path = folder / "spike_clusters.npy"
    if not clusters_path.is_file() and (folder / "spike_templates.npy").is_file():
        clusters_path = folder / "spike_templates.npy"
    if not clusters_path.is_file():
        raise FileNotFoundError(f"{clusters_path}: missing (and no spike_templates.npy either): "
                                f"each spike's unit is unknown")
    clusters = _load_column(clusters_path, "each spike's unit")
    if len(clusters) != len(times):
        raise ValueError(f"{clusters_path}: {len(clusters)} values, but {times_path.name} holds "
                         f"{len(times)} spikes")
    if times.size and times.min() < 0:
        k = int(np.argmin(times))
        raise ValueError(f"{times_path}: spike {k} has the negative time {times[k]}")
    rate = _sample_rate(folder / "params.py")
    curated = _labels(folder / "cluster_group.tsv", "group")
    sorter = _labels(folder / "cluster_KSLabel.tsv", "KSLabel")

    # By unit, then by time; lexsort is stable, so spikes with equal times
    # keep the folder's order.
    order = np.lexsort((times, clusters))
    ids, starts = np.unique(clusters[order], return_index=True)
    sorted_times = times[order]
    bounds = list(starts) + [len(order)]
    all_trains = {int(u): np.ascontiguousarray(sorted_times[bounds[k]:bounds[k + 1]])
                  for k, u in enumerate(ids)}

    def label(unit: int) -> str:
        return curated.get(unit, sorter.get(unit, ""))

    chosen = _select(units, ids, label, folder, clusters_path.name, bool(curated or sorter))
    return SortedUnits(trains=[all_trains[u] for u in chosen],
                       unit_ids=np.array(chosen, dtype=np.int64),
                       labels=[label(u) for u in chosen], sampling_rate=rate, folder=folder)


def _select(units: Any, ids: np.ndarray, label: Any, folder: pathlib.Path, source: str,
            labelled: bool) -> List[int]:
    """The ids of the units to return, checked against the folder's."""
    every = [int(u) for u in ids]
    if units is None:
        return every
    if isinstance(units, str):
        if not labelled:
            raise ValueError(f"units={units!r}: {folder} has no cluster_group.tsv or "
                             f"cluster_KSLabel.tsv to read labels from")
        chosen = [u for u in every if label(u) == units]
        if not chosen:
            present = sorted({label(u) for u in every} - {""})
            raise ValueError(f"units={units!r}: no unit of {folder} is labelled {units!r} "
                             f"(labels present: {', '.join(present) or 'none'})")
        return chosen
    requested = np.asarray(units)
    if requested.ndim != 1 or requested.dtype.kind not in "iu":
        raise ValueError(f"units: give a label such as 'good' or a list of integer ids, got {units!r}")
    requested_ids = [int(u) for u in requested]
    if len(set(requested_ids)) != len(requested_ids):
        raise ValueError(f"units: an id is listed twice in {requested_ids}")
    known = set(every)
    unknown = [u for u in requested_ids if u not in known]
    if unknown:
        raise ValueError(f"units: {folder / source} has no spikes of the unit(s) "
                         f"{', '.join(str(u) for u in unknown)}")
    return requested_ids
