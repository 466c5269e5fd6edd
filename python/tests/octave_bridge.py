"""Running plug-in calls in octave-cli on the built .mex files, many calls
per Octave session, exchanging the arguments and results through plain
binary files (see plugin_cases.m for the layout)."""

from __future__ import annotations

import os
import pathlib
import shutil
import struct
import subprocess
import tempfile
from dataclasses import dataclass
from typing import Any, List, Optional, Sequence, Tuple

import numpy as np

HERE = pathlib.Path(__file__).resolve().parent
REPO = pathlib.Path(os.environ.get("CORRKIT_REPO", HERE.parents[1]))

# MEX class codes of plugin_cases.m, by NumPy dtype.
_CODES = {np.dtype(np.float64): 0, np.dtype(np.float32): 1, np.dtype(np.int8): 2,
          np.dtype(np.uint8): 3, np.dtype(np.int16): 4, np.dtype(np.uint16): 5,
          np.dtype(np.int32): 6, np.dtype(np.uint32): 7, np.dtype(np.int64): 8,
          np.dtype(np.uint64): 9, np.dtype(np.bool_): 10}

# The MATLAB names of the plug-ins, by Python function name.
MEX_NAMES = {"segcorr_analog": "SegcorrAnalog", "segcorr_events": "SegcorrEvents",
             "segcorr_mixed": "SegcorrMixed", "rawcorr_analog": "RawcorrAnalog",
             "rawcorr_events": "RawcorrEvents", "rawcorr_mixed": "RawcorrMixed"}


@dataclass
class OctaveArray:
    """An argument Octave builds from something NumPy has no class for."""
    kind: str  # "char" or "cell"
    rows: int
    columns: int
    text: str = ""


@dataclass
class Outcome:
    status: int  # 0 result, 1 no result (printed text), 2 error (message)
    result: Optional[np.ndarray] = None
    text: str = ""


def mex_dir() -> Optional[pathlib.Path]:
    folder = os.environ.get("CORRKIT_MEX_DIR")
    if folder:
        return pathlib.Path(folder)
    guess = REPO / "build" / "mex"
    return guess if (guess / "SegcorrAnalog.mex").exists() else None


def octave_cli() -> Optional[str]:
    return os.environ.get("CORRKIT_OCTAVE_CLI") or shutil.which("octave-cli")


def available() -> bool:
    folder = mex_dir()
    return bool(octave_cli()) and folder is not None and (folder / "SegcorrAnalog.mex").exists()


def _matrix_shape(array: np.ndarray) -> Tuple[int, int]:
    """MATLAB's view of a NumPy array: 1-D arrays are rows, 0-d arrays 1 x 1."""
    if array.ndim == 0:
        return 1, 1
    if array.ndim == 1:
        return 1, array.shape[0]
    return array.shape[0], int(np.prod(array.shape[1:]))


def _encode(value: Any) -> bytes:
    if isinstance(value, OctaveArray):
        code = 11 if value.kind == "char" else 12
        head = struct.pack("<3i", code, value.rows, value.columns)
        return head + (value.text.encode() if value.kind == "char" else b"")
    array = np.asarray(value)
    rows, columns = _matrix_shape(array)
    if array.dtype.kind == "c":
        column_order = np.asarray(array, dtype=np.complex128).reshape(rows, columns).ravel(order="F")
        return (struct.pack("<3i", 13, rows, columns) + column_order.real.astype("<f8").tobytes()
                + column_order.imag.astype("<f8").tobytes())
    code = _CODES[array.dtype]
    column_order = array.reshape(rows, columns).ravel(order="F")
    data = column_order.astype(array.dtype.newbyteorder("<")).tobytes()
    return struct.pack("<3i", code, rows, columns) + data


def run_octave(script: str) -> None:
    """Runs `script` in octave-cli with the plug-ins on the path."""
    completed = subprocess.run([octave_cli(), "--norc", "--quiet", "--no-history",
                                "--no-window-system", "--eval",
                                f"addpath('{mex_dir()}'); addpath('{HERE}'); {script}"],
                               capture_output=True, text=True, timeout=600)
    if completed.returncode != 0:
        raise RuntimeError(f"octave-cli failed ({completed.returncode}):\n{completed.stderr}")


def run_cases(cases: Sequence[Tuple[str, Sequence[Any]]]) -> List[Outcome]:
    """Calls every (python plug-in name, arguments) in one Octave session."""
    with tempfile.TemporaryDirectory(prefix="corrkit-octave-") as work:
        cases_file = pathlib.Path(work) / "cases.bin"
        results_file = pathlib.Path(work) / "results.bin"
        with open(cases_file, "wb") as out:
            out.write(struct.pack("<i", len(cases)))
            for name, arguments in cases:
                mex = MEX_NAMES[name].encode()
                out.write(struct.pack("<i", len(mex)) + mex + struct.pack("<i", len(arguments)))
                for argument in arguments:
                    out.write(_encode(argument))
        run_octave(f"plugin_cases('{cases_file}', '{results_file}');")
        data = results_file.read_bytes()
    outcomes = []
    offset = 0

    def ints(n: int) -> Tuple[int, ...]:
        nonlocal offset
        values = struct.unpack_from(f"<{n}i", data, offset)
        offset += 4 * n
        return values

    for _ in cases:
        (status,) = ints(1)
        if status == 0:
            rows, columns = ints(2)
            values = np.frombuffer(data, dtype="<f8", count=rows * columns, offset=offset)
            offset += 8 * rows * columns
            outcomes.append(Outcome(0, values.reshape(columns, rows).T.astype(np.float64)))
        else:
            (length,) = ints(1)
            text = data[offset:offset + length].decode()
            offset += length
            outcomes.append(Outcome(status, text=text))
    if offset != len(data):
        raise RuntimeError("results file longer than its cases")
    return outcomes


def same_bits(x: np.ndarray, y: np.ndarray) -> bool:
    """Equal shapes, NaN at the same places and the same bits elsewhere."""
    x = np.asarray(x, dtype=np.float64)
    y = np.asarray(y, dtype=np.float64)
    if x.shape != y.shape:
        return False
    nan_x, nan_y = np.isnan(x), np.isnan(y)
    if not np.array_equal(nan_x, nan_y):
        return False
    return np.array_equal(x[~nan_x].view(np.uint64), y[~nan_y].view(np.uint64))
