"""corrkit: bit-exact correlograms of neuronal recordings.

The same engines as the MATLAB/Octave plug-ins, with the same bits:

- the six plug-ins, quiet, with their argument order:
  :func:`segcorr_analog`, :func:`segcorr_events`, :func:`segcorr_mixed`,
  :func:`rawcorr_analog`, :func:`rawcorr_events`, :func:`rawcorr_mixed`;
- every pair of many channels or spike trains in one call, on all cores:
  :func:`scaled` and :func:`classic`, returning a :class:`Result`;
- spike-train correlograms in bins, with the sorting labs' conventions
  (self-pairs left out, normalisations, the whole recording as one trial):
  :func:`ccg`;
- Neo objects (``neo.AnalogSignal``, ``neo.SpikeTrain``, ``neo.Epoch``)
  understood by :func:`scaled` and :func:`classic`;
- :func:`plot` draws a correlogram or a grid of them (matplotlib);
- :func:`report` writes a self-contained HTML page to look at every pair
  and curate connections, and :func:`read_decisions` reads its export;
- :func:`read_phy` reads the units of a phy/Kilosort folder; the ``corrkit``
  command line (``python -m corrkit``) runs a whole folder from a shell;
- ``client=`` runs :func:`scaled` and :func:`classic` on a Dask cluster, and
  :func:`map_sessions` one request over many recordings.

Time is counted in sampling units: a sample's index is its time, and spike
time stamps are integers in the same units.
"""

from ._corrkit import version as _version
from ._api import ccg, classic, scaled
from ._batch import Result, default_thread_count
from ._connections import Connections, connections
from ._distributed import map_sessions
from ._plot import plot
from ._phy import SortedUnits, read_phy
from ._report import read_decisions, report
from ._plugins import (rawcorr_analog, rawcorr_events, rawcorr_mixed, segcorr_analog,
                       segcorr_events, segcorr_mixed)

__version__ = "{}.{}.{}".format(*_version)

__all__ = [
    "Connections",
    "Result",
    "SortedUnits",
    "ccg",
    "classic",
    "connections",
    "default_thread_count",
    "map_sessions",
    "plot",
    "rawcorr_analog",
    "rawcorr_events",
    "rawcorr_mixed",
    "read_decisions",
    "read_phy",
    "report",
    "scaled",
    "segcorr_analog",
    "segcorr_events",
    "segcorr_mixed",
]
