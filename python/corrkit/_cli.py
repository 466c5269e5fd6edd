"""The ``corrkit`` command line: ``corrkit ccg FOLDER ...`` and the other
subcommands, each a thin layer over the library's public functions.

Exit status: 0 done; 2 a usage error (bad arguments, a folder that cannot
be read, an output that exists without ``--overwrite``); 1 any other
failure; 130 interrupted (Ctrl-C); 143 terminated (SIGTERM). Every output
is written under a temporary name in its own folder and renamed into place
only when complete, so a failure leaves nothing half-written (and an
existing output untouched).

Adding a subcommand: write ``_<name>_arguments(parser)``, which declares
its options on the subparser, and ``_run_<name>(args) -> int``, which does
the work and returns the exit status; add ``"<name>": Command(help,
arguments, run)`` to COMMANDS. Raise UsageError for anything the user
must fix (exit 2); the helpers below parse time values (``time_value``,
``samples``), check outputs (``check_outputs``) and write them atomically
(``Output``).
"""

from __future__ import annotations

import argparse
import fractions
import os
import pathlib
import re
import shutil
import signal
import sys
import threading
import time
import uuid
from typing import Any, Callable, Dict, List, NamedTuple, Optional, Sequence

__all__ = ["main", "COMMANDS", "UsageError", "Output"]


class UsageError(Exception):
    """Something the user must fix: printed without a traceback, exit 2."""


# ------------------------------------------------------------ time values

# Seconds per unit of a time value on the command line.
_TIME_UNITS = {"s": fractions.Fraction(1), "ms": fractions.Fraction(1, 1000),
               "us": fractions.Fraction(1, 10**6), "min": fractions.Fraction(60)}
_TIME_VALUE = re.compile(r"^\s*([0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE]([+-]?[0-9]+))?\s*([a-z]*)\s*$")


def time_value(text: str) -> Any:
    """A command-line time: an exact ``fractions.Fraction`` of seconds for
    ``1ms``, ``0.5ms``, ``10us``, ``1s``, ``2min``; an ``int`` of sampling
    units for a plain whole number (``30``) or ``30samples``. Decimal
    values are read exactly, so ``0.1ms`` at 30 kHz is exactly 3 samples."""
    match = _TIME_VALUE.match(text)
    if not match:
        raise argparse.ArgumentTypeError(
            f"{text!r} is not a time (give e.g. 1ms, 0.5ms, 10ms, 1s, or a whole number of samples)")
    number, exponent, unit = match.groups()
    value = fractions.Fraction(number) * fractions.Fraction(10) ** int(exponent or 0)
    if unit in ("", "samples", "sample"):
        if value.denominator != 1:
            raise argparse.ArgumentTypeError(
                f"{text!r}: a number of samples must be whole (or give a unit: ms, s)")
        return int(value)
    if unit not in _TIME_UNITS:
        raise argparse.ArgumentTypeError(
            f"{text!r}: unknown unit {unit!r} (use s, ms, us, min, or none for samples)")
    return value * _TIME_UNITS[unit]


def samples(value: Any, rate: float, name: str) -> int:
    """A value of ``time_value`` in sampling units at `rate` Hz; a time
    that is not a whole number of samples is a usage error naming it."""
    if isinstance(value, int):
        return value
    units = value * fractions.Fraction(rate)
    if units.denominator != 1:
        raise UsageError(f"{name}: {_seconds_text(value)} is {float(units):g} samples at {rate:g} Hz, "
                         f"not a whole number")
    return int(units)


def _seconds_text(value: Any) -> str:
    seconds = float(value)
    if seconds != 0 and abs(seconds) < 1:
        return f"{seconds * 1000:g} ms"
    return f"{seconds:g} s"


# --------------------------------------------------------------- outputs

def check_outputs(paths: Sequence[Optional[pathlib.Path]], overwrite: bool) -> None:
    """Refuses (UsageError) outputs that exist without `overwrite`, that
    name one path twice, or whose folder does not exist, before any work."""
    given = [p for p in paths if p is not None]
    resolved = [p.resolve() for p in given]
    if len(set(resolved)) != len(resolved):
        raise UsageError("the outputs must be different files")
    for path in given:
        if not path.parent.is_dir():
            raise UsageError(f"{path}: the folder {path.parent} does not exist")
        if (path.exists() or path.is_symlink()) and not overwrite:
            raise UsageError(f"{path} exists; give --overwrite to replace it")


class Output:
    """An output written under a temporary name in its own folder (with the
    same suffix, so that writers that choose a format by it still do), and
    renamed into place by `commit`. Used as a context manager: leaving it
    without `commit` (an exception) removes the temporary file or folder.

    ``with Output(path) as out: write(out.temporary); out.commit()``
    """

    def __init__(self, path: pathlib.Path) -> None:
        self.path = pathlib.Path(path)
        token = uuid.uuid4().hex[:12]
        self.temporary = self.path.with_name(f".{self.path.stem}.partial-{token}{self.path.suffix}")
        self._committed = False

    def __enter__(self) -> "Output":
        return self

    def commit(self) -> None:
        """Puts the finished output in place of any existing one."""
        if self.path.is_dir() and not self.path.is_symlink():
            # A folder (a Zarr store) cannot be renamed over another: the
            # old one is moved aside first and removed once the new one is
            # in place.
            aside = self.path.with_name(f".{self.path.stem}.old-{uuid.uuid4().hex[:12]}{self.path.suffix}")
            os.replace(self.path, aside)
            try:
                os.replace(self.temporary, self.path)
            except BaseException:
                os.replace(aside, self.path)
                raise
            _remove(aside)
        else:
            os.replace(self.temporary, self.path)
        self._committed = True

    def __exit__(self, kind: Any, value: Any, traceback: Any) -> None:
        if not self._committed:
            _remove(self.temporary)


def _remove(path: pathlib.Path) -> None:
    if path.is_dir() and not path.is_symlink():
        shutil.rmtree(path, ignore_errors=True)
    elif path.exists() or path.is_symlink():
        path.unlink()


# ------------------------------------------------------------ subcommands

class Command(NamedTuple):
    help: str
    arguments: Callable[[argparse.ArgumentParser], None]
    run: Callable[[argparse.Namespace], int]


def _read_folder(folder: str, units: Optional[str]) -> Any:
    """The units of a sorter's folder, a bad folder a usage error."""
    from ._phy import read_phy

    selection: Any = None
    if units is not None:
        if re.fullmatch(r"\s*-?[0-9]+(\s*,\s*-?[0-9]+)*\s*,?\s*", units):
            selection = [int(u) for u in units.split(",") if u.strip()]
        else:
            selection = units.strip()
    try:
        return read_phy(folder, units=selection)
    except (ValueError, OSError) as error:
        raise UsageError(str(error)) from None


def _ccg_arguments(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("folder", help="a phy/Kilosort output folder (spike_times.npy, "
                                       "spike_clusters.npy, params.py, ...)")
    parser.add_argument("--bin", required=True, type=time_value, metavar="TIME",
                        help="the bin width: 1ms, 0.5ms, or a whole number of samples")
    parser.add_argument("--window", required=True, type=time_value, metavar="TIME",
                        help="the half-width of the correlogram (50ms: lags -50 .. +50 ms); "
                             "a whole number of bins")
    parser.add_argument("--units", metavar="good|ID,ID,...",
                        help="the units: a label of cluster_group.tsv / cluster_KSLabel.tsv "
                             "(good) or a list of cluster ids (default: every unit)")
    parser.add_argument("--bins", choices=("centered", "floor"), default="centered",
                        help="bin k holds the lags rounded to k bins (centered, 2K+1 bins) or "
                             "floored (floor, 2K bins) (default: centered)")
    parser.add_argument("--normalize", choices=("count", "per_reference", "rate", "expected"),
                        default="count", help="the values (default: count)")
    parser.add_argument("--self-pairs", action="store_true",
                        help="keep each spike paired with itself at lag 0 of an autocorrelogram")
    parser.add_argument("--pairs", choices=("all", "upper"), default="all",
                        help="every ordered pair, or i <= j only (default: all)")
    parser.add_argument("--span", nargs=2, type=time_value, metavar=("START", "STOP"),
                        help="the recording's [start, stop) (default: the earliest spike to one "
                             "sample past the latest)")
    # One recording is one trial: of the surrogates, only jitter needs no
    # trials to pair.
    parser.add_argument("--surrogate", choices=("jitter",),
                        help="jitter surrogates for significance bands")
    parser.add_argument("--jitter", type=time_value, metavar="TIME",
                        help="the jitter window, with --surrogate jitter")
    parser.add_argument("--surrogates", type=int, metavar="N",
                        help="the number of surrogates (default: 1000)")
    parser.add_argument("--alpha", type=float, default=0.05,
                        help="the two-sided level of the bands (default: 0.05)")
    parser.add_argument("--seed", type=int, default=0, help="the surrogates' seed (default: 0)")
    parser.add_argument("--threads", type=int, metavar="N",
                        help="worker threads (default: every core)")
    parser.add_argument("--out", required=True, type=pathlib.Path, metavar="PATH",
                        help="the Zarr store to write (a folder, e.g. ccg.zarr)")
    parser.add_argument("--figure", type=pathlib.Path, metavar="PATH",
                        help="also draw the correlograms into an image (.png, .pdf, .svg)")
    parser.add_argument("--overwrite", action="store_true", help="replace existing outputs")
    parser.add_argument("-q", "--quiet", action="store_true", help="print no summary")


def _ccg_request(args: argparse.Namespace, rate: float) -> Dict[str, Any]:
    """The keyword arguments of corrkit.ccg for the command's options."""
    bin_width = samples(args.bin, rate, "--bin")
    half = samples(args.window, rate, "--window")
    if bin_width < 1:
        raise UsageError(f"--bin: must be at least one sample, got {bin_width}")
    if half < 0 or half % bin_width:
        raise UsageError(f"--window: the half-width ({half} samples) must be a whole number of bins "
                         f"of {bin_width} samples")
    request: Dict[str, Any] = dict(bin=bin_width, window=half // bin_width, bins=args.bins,
                                   normalize=args.normalize, self_pairs=args.self_pairs,
                                   sampling_rate=rate, threads=args.threads,
                                   pairs="upper" if args.pairs == "upper" else None)
    if args.span is not None:
        request["span"] = tuple(samples(v, rate, "--span") for v in args.span)
    if args.surrogate is None:
        for name in ("jitter", "surrogates"):
            if getattr(args, name) is not None:
                raise UsageError(f"--{name}: only with --surrogate")
    else:
        request.update(surrogate=args.surrogate, alpha=args.alpha, seed=args.seed,
                       surrogates=1000 if args.surrogates is None else args.surrogates)
        if args.surrogate == "jitter":
            if args.jitter is None:
                raise UsageError("--jitter: the jitter window is needed with --surrogate jitter")
            request["jitter"] = samples(args.jitter, rate, "--jitter")
        elif args.jitter is not None:
            raise UsageError("--jitter: only with --surrogate jitter")
    return request


def _run_ccg(args: argparse.Namespace) -> int:
    import corrkit
    from ._distributed import write_zarr

    check_outputs([args.out, args.figure], args.overwrite)
    folder = _read_folder(args.folder, args.units)
    if not folder.trains:
        raise UsageError(f"{args.folder}: no units to correlate")
    rate = folder.sampling_rate
    request = _ccg_request(args, rate)
    start = time.perf_counter()
    try:
        result = corrkit.ccg(folder.trains, progress=sys.stderr.isatty(), **request)
    except (ValueError, TypeError) as error:
        raise UsageError(str(error)) from None
    seconds = time.perf_counter() - start
    with Output(args.out) as out:
        write_zarr(result, out.temporary)
        _describe_units(out.temporary, folder)
        if args.figure is not None:
            with Output(args.figure) as figure:
                _draw(result, folder, figure.temporary)
                figure.commit()
        out.commit()
    if not args.quiet:
        print(_ccg_summary(args, folder, result, seconds))
    return 0


def _describe_units(store: pathlib.Path, folder: Any) -> None:
    """The units' ids, labels and source folder beside the result's own
    description in the store's attributes, for readers of the store alone."""
    import zarr

    group = zarr.open_group(str(store), mode="r+")
    group.attrs.update({"unit_ids": [int(u) for u in folder.unit_ids],
                        "unit_labels": list(folder.labels), "source": str(folder.folder)})


def _draw(result: Any, folder: Any, path: pathlib.Path) -> None:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    import corrkit

    names = [str(int(u)) for u in folder.unit_ids]
    drawn = corrkit.plot(result, names=(names, names))
    figure = drawn if hasattr(drawn, "savefig") else drawn.figure
    try:
        figure.savefig(path, dpi=120)
    finally:
        plt.close(figure)


def _ccg_summary(args: argparse.Namespace, folder: Any, result: Any, seconds: float) -> str:
    rate = folder.sampling_rate
    bin_width = int(result.bin)
    n_bins = result.r.shape[-1]
    n_pairs = int(result.r.shape[0] * result.r.shape[1]) if result.r.ndim == 3 else result.r.shape[0]
    chosen = f" ({args.units})" if args.units else ""
    lines = [f"corrkit ccg: {len(folder.trains)} units{chosen} of {folder.folder} at {rate:g} Hz",
             f"  {n_pairs} pairs, {n_bins} {result.convention} bins of {bin_width} samples "
             f"({bin_width / rate * 1000:g} ms), lags up to +-{result.window * bin_width / rate * 1000:g} ms, "
             f"{result.normalize}{', self-pairs kept' if result.self_pairs else ''}"]
    span = getattr(result, "span", None)
    if span is not None:
        lo, hi = (int(v) for v in span)
        lines.append(f"  span {lo} .. {hi} samples ({(hi - lo) / rate:g} s)")
    surrogate = getattr(result, "surrogate", None)
    if surrogate is not None:
        lines.append(f"  {surrogate.n} {surrogate.method} surrogates, seed {surrogate.seed}, "
                     f"alpha {surrogate.alpha:g}")
    lines.append(f"  computed in {seconds:.2f} s; wrote {args.out}"
                 + (f" and {args.figure}" if args.figure else ""))
    return "\n".join(lines)


def _connections_arguments(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("folder", help="a phy/Kilosort output folder (spike_times.npy, "
                                       "spike_clusters.npy, params.py, ...)")
    parser.add_argument("--units", metavar="good|ID,ID,...",
                        help="the units: a label (good) or a list of cluster ids (default: every unit)")
    parser.add_argument("--bin", type=time_value, metavar="TIME",
                        help="the bin width (default: 0.5ms, rounded to whole samples)")
    parser.add_argument("--window", type=time_value, metavar="TIME",
                        help="the correlograms' half-width, a whole number of bins (default: 50ms)")
    parser.add_argument("--alpha", type=float, default=0.001,
                        help="the level of each pair's test before Bonferroni over a window's bins "
                             "(default: 0.001)")
    parser.add_argument("--alpha-inhibitory", type=float, metavar="ALPHA",
                        help="the inhibitory test's own level (default: --alpha)")
    parser.add_argument("--min-spikes", type=int, default=100, metavar="N",
                        help="pairs whose reference unit has fewer spikes are not testable "
                             "(default: 100)")
    parser.add_argument("--span", nargs=2, type=time_value, metavar=("START", "STOP"),
                        help="the recording's [start, stop) (default: the earliest spike to one "
                             "sample past the latest)")
    parser.add_argument("--threads", type=int, metavar="N", help="worker threads (default: every core)")
    parser.add_argument("--out", required=True, type=pathlib.Path, metavar="PATH",
                        help="the table of connections to write (CSV: pre, post, kind, peak_lag, "
                             "peak_lag_ms, count, predictor, transmission, p; units by cluster id)")
    parser.add_argument("--store", type=pathlib.Path, metavar="PATH",
                        help="also store the correlograms the test ran on (a Zarr folder, as "
                             "corrkit ccg --out writes)")
    parser.add_argument("--overwrite", action="store_true", help="replace existing outputs")
    parser.add_argument("-q", "--quiet", action="store_true", help="print no summary")


def _run_connections(args: argparse.Namespace) -> int:
    import corrkit
    from ._distributed import write_zarr

    check_outputs([args.out, args.store], args.overwrite)
    folder = _read_folder(args.folder, args.units)
    if len(folder.trains) < 2:
        raise UsageError(f"{args.folder}: fewer than two units to test")
    rate = folder.sampling_rate
    request: Dict[str, Any] = dict(alpha=args.alpha, alpha_inhibitory=args.alpha_inhibitory,
                                   min_spikes=args.min_spikes, threads=args.threads,
                                   unit_ids=folder.unit_ids)
    if args.bin is not None:
        request["bin"] = samples(args.bin, rate, "--bin")
        if request["bin"] < 1:
            raise UsageError(f"--bin: must be at least one sample, got {request['bin']}")
    if args.window is not None:
        half = samples(args.window, rate, "--window")
        width = request.get("bin", max(1, round(0.0005 * rate)))
        if half < 1 or half % width:
            raise UsageError(f"--window: the half-width ({half} samples) must be a whole number of "
                             f"bins of {width} samples")
        request["window"] = half // width
    if args.span is not None:
        request["span"] = tuple(samples(v, rate, "--span") for v in args.span)
    start = time.perf_counter()
    try:
        found = corrkit.connections(folder.trains, sampling_rate=rate,
                                    progress=sys.stderr.isatty(), **request)
    except (ValueError, TypeError) as error:
        raise UsageError(str(error)) from None
    seconds = time.perf_counter() - start
    with Output(args.out) as out:
        found.table.to_csv(out.temporary, index=False)
        if args.store is not None:
            with Output(args.store) as store:
                write_zarr(found.ccg, store.temporary)
                _describe_units(store.temporary, folder)
                store.commit()
        out.commit()
    if not args.quiet:
        kinds = found.table["kind"].value_counts()
        n = found.testable.size
        lines = [f"corrkit connections: {len(folder.trains)} units of {folder.folder} at {rate:g} Hz",
                 f"  {int(found.testable.sum())} of {n} ordered pairs testable (the others: a unit "
                 f"with itself, or fewer than {args.min_spikes} reference spikes)",
                 f"  bins of {found.bin} samples ({found.options['bin_ms']:g} ms), K = {found.window}",
                 "  found: " + ", ".join(f"{int(kinds.get(k, 0))} {k}"
                                         for k in ("excitatory", "inhibitory", "synchrony")),
                 f"  computed in {seconds:.2f} s; wrote {args.out}"
                 + (f" and {args.store}" if args.store else "")]
        print("\n".join(lines))
    return 0


def _report_arguments(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("result", help="a stored result (the Zarr folder of corrkit ccg --out)")
    parser.add_argument("-o", "--out", required=True, type=pathlib.Path, metavar="PATH",
                        help="the HTML file to write (e.g. report.html)")
    parser.add_argument("--title", help="the page's title")
    parser.add_argument("--overwrite", action="store_true", help="replace an existing output")
    parser.add_argument("-q", "--quiet", action="store_true", help="print no summary")


def _run_report(args: argparse.Namespace) -> int:
    from ._report import report

    check_outputs([args.out], args.overwrite)
    if not pathlib.Path(args.result).is_dir():
        raise UsageError(f"{args.result}: no such result store (a folder written by corrkit ccg --out)")
    try:
        written = report(args.result, args.out, title=args.title)
    except (ValueError, TypeError, KeyError) as error:
        raise UsageError(f"{args.result}: {error}") from None
    if not args.quiet:
        print(f"corrkit report: wrote {written} ({written.stat().st_size / 2**20:.1f} MiB); "
              f"open it in a browser")
    return 0


def _decisions_arguments(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("csv", help="the decisions exported from a report (Export CSV)")
    parser.add_argument("--only", choices=("accepted", "rejected", "undecided"),
                        help="print only the connections with this decision")


def _run_decisions(args: argparse.Namespace) -> int:
    from ._report import read_decisions

    try:
        table = read_decisions(args.csv)
    except (ValueError, OSError) as error:
        raise UsageError(str(error)) from None
    counts = table["decision"].value_counts()
    print(f"{len(table)} connections: " + ", ".join(f"{int(counts.get(d, 0))} {d}"
                                                    for d in ("accepted", "rejected", "undecided")))
    if args.only is not None:
        table = table[table["decision"] == args.only]
    if len(table):
        print(table.to_string(index=False))
    return 0


# The subcommands, by name: help line, argument declarations, run.
COMMANDS: Dict[str, Command] = {
    "ccg": Command("spike-train correlograms of every unit of a sorter's folder",
                   _ccg_arguments, _run_ccg),
    "connections": Command("putative monosynaptic connections among the units of a sorter's folder",
                           _connections_arguments, _run_connections),
    "report": Command("a self-contained HTML report of a stored result, to look at every pair",
                      _report_arguments, _run_report),
    "decisions": Command("the connections accepted and rejected in a report, from its CSV export",
                         _decisions_arguments, _run_decisions),
}


# ------------------------------------------------------------------ main

def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(prog="corrkit", description="Bit-exact correlograms of neuronal recordings.")
    from . import __version__
    parser.add_argument("--version", action="version", version=f"corrkit {__version__}")
    parser.add_argument("--traceback", action="store_true",
                        help="show the full traceback of a failure (for bug reports)")
    subparsers = parser.add_subparsers(dest="command", metavar="COMMAND")
    subparsers.required = True
    for name, command in COMMANDS.items():
        sub = subparsers.add_parser(name, help=command.help, description=command.help)
        command.arguments(sub)
        sub.set_defaults(run=command.run)
    return parser


def main(argv: Optional[List[str]] = None) -> int:
    """Runs the command line with `argv` (sys.argv[1:] when None) and
    returns the exit status."""
    parser = _parser()
    try:
        args = parser.parse_args(argv)
    except SystemExit as done:  # --help, --version, or argparse's usage error (2)
        return done.code if isinstance(done.code, int) else 0
    previous = _stop_on_sigterm()
    try:
        return int(args.run(args))
    except UsageError as error:
        print(f"corrkit {args.command}: error: {error}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print(f"corrkit {args.command}: interrupted", file=sys.stderr)
        return 130
    except _Terminated:
        print(f"corrkit {args.command}: terminated", file=sys.stderr)
        return 128 + signal.SIGTERM
    except Exception as error:  # noqa: BLE001 - the command's last word on any failure
        if args.traceback:
            raise
        print(f"corrkit {args.command}: failed: {type(error).__name__}: {error}", file=sys.stderr)
        return 1
    finally:
        if previous is not None:
            signal.signal(signal.SIGTERM, previous)


class _Terminated(BaseException):
    """SIGTERM, raised where the command stands (between two Python
    steps, or inside a computation, which checks for signals), so that the
    outputs' clean-up runs as for Ctrl-C; a batch system's time limit sends
    it."""


def _raise_terminated(signum: int, frame: Any) -> None:
    raise _Terminated()


def _stop_on_sigterm() -> Any:
    """Installs the SIGTERM handler (only the main thread may) and returns
    the one it replaces, or None."""
    if threading.current_thread() is not threading.main_thread():
        return None
    return signal.signal(signal.SIGTERM, _raise_terminated)
