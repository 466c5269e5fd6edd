"""corrkit.ccg, corrkit.connections and Result.significant against
corrkit_ccg, corrkit_connections and corrkit_significant in Octave: the
same inputs give the same bits (bins, normalisations, pairs, trials, span,
converted event rates, surrogates and their per-pair global p; the
connection test's rows and table; the significant pairs)."""

import numpy as np
import pytest

import corrkit
import octave_bridge

pytestmark = pytest.mark.skipif(
    not octave_bridge.available() or not (octave_bridge.mex_dir() / "corrkit_ccg.mex").exists(),
    reason="needs octave-cli and the built corrkit_ccg/corrkit_connections")

FS = 30000
# (name, Octave options, Python keywords); the two-set case pairs units
# 1..2 with 3..5.
CASES = [
    ("centred, even B", ", 'Bin', 4, 'Window', 6", dict(bin=4, window=6)),
    ("floor, odd B, self-pairs", ", 'Bin', 5, 'Window', 9, 'Bins', 'floor', 'SelfPairs', true",
     dict(bin=5, window=9, bins="floor", self_pairs=True)),
    ("rate", ", 'Bin', 30, 'Window', 50, 'Normalize', 'rate', 'SamplingRate', 30000",
     dict(bin=30, window=50, normalize="rate", sampling_rate=FS)),
    ("expected over trials", ", 'Bin', 3, 'Window', 7, 'Bins', 'floor', 'Normalize', 'expected', "
     "'Trials', [0 400000; 350000 900000; 1000000 1200000]",
     dict(bin=3, window=7, bins="floor", normalize="expected",
          trials=np.array([[0, 400000], [350000, 900000], [1000000, 1200000]]))),
    ("per reference over a span", ", 'Bin', 15, 'Window', 20, 'Normalize', 'per_reference', "
     "'Span', [0 1800000]", dict(bin=15, window=20, normalize="per_reference", span=(0, 1800000))),
    ("upper pairs", ", 'Bin', 8, 'Window', 12, 'Pairs', 'upper'", dict(bin=8, window=12, pairs="upper")),
    ("listed pairs", ", 'Bin', 8, 'Window', 12, 'Pairs', [3 1; 2 2; 5 4]",
     dict(bin=8, window=12, pairs=np.array([[2, 0], [1, 1], [4, 3]]))),
    ("event rate", ", 'Bin', 6, 'Window', 10, 'SamplingRate', 20000, 'EventRate', 30000",
     dict(bin=6, window=10, sampling_rate=20000, event_rate=30000)),
    ("two sets", ", 'Bin', 4, 'Window', 6, 'Normalize', 'expected'",
     dict(bin=4, window=6, normalize="expected")),
    ("jitter", ", 'Bin', 15, 'Window', 20, 'Trials', 60000, 'Surrogate', 'jitter', 'Jitter', 600, "
     "'Surrogates', 199, 'Seed', 5", dict(bin=15, window=20, trials=60000, surrogate="jitter",
                                          jitter=600, surrogates=199, seed=5)),
]
SURROGATE_FIELDS = ("mean", "lower", "upper", "global_lower", "global_upper", "p")
SIGNIFICANT = [(0.1, "holm"), (0.1, "fdr"), (0.02, "none")]


def octave_order(x, per_pair=False):
    """A result array as Octave's column-major bytes: (nA, nB, bins) is
    Octave's bins x nA x nB, (nA, nB) per pair its nA x nB."""
    x = np.asarray(x, dtype=np.float64)
    if per_pair:
        return (x.T if x.ndim == 2 else x).ravel()
    return (x.transpose(1, 0, 2) if x.ndim == 3 else x).ravel()


def assert_same_bits(got, expected, what):
    got = np.asarray(got, dtype=np.float64).ravel()
    expected = np.asarray(expected, dtype=np.float64).ravel()
    assert got.shape == expected.shape, what
    assert np.array_equal(np.isnan(got), np.isnan(expected)), what
    finite = ~np.isnan(got)
    assert got[finite].tobytes() == expected[finite].tobytes(), what


def test_ccg_connections_and_significance_equal_octave(tmp_path):
    rng = np.random.default_rng(23)
    n = 60 * FS
    units = [np.sort(rng.integers(0, n, 900)) for _ in range(5)]
    drive = units[0][::2]
    units[1] = np.sort(np.concatenate([units[1], drive + rng.integers(40, 50, drive.size)]))
    units[3] = np.sort(np.concatenate([units[3], units[3][:40]]))  # equal stamps
    for k, u in enumerate(units):
        u.astype(np.float64).tofile(tmp_path / f"unit{k}.bin")

    def write(fields):
        return " ".join(f"fwrite(fid, double({f}(:)), 'double');" for f in fields)

    script = [f"cd('{tmp_path}');",
              "units = cell(1, 5); for k = 1:5; fid = fopen(sprintf('unit%d.bin', k - 1)); "
              "units{k} = fread(fid, [1 Inf], 'double'); fclose(fid); end;"]
    for c, (name, options, _) in enumerate(CASES):
        sets = "units(1:2), units(3:5)" if name == "two sets" else "units"
        fields = ["C.r", "C.bin_edges", "C.bin_centers", "C.lag_counts", "C.lag_times", "C.trials"]
        if "Surrogate" in options:
            fields += [f"C.surrogate.{f}" for f in SURROGATE_FIELDS + ("global_p",)]
        script.append(f"C = corrkit_ccg({sets}{options}); fid = fopen('case{c}.bin', 'w'); "
                      f"{write(fields)} fclose(fid);")
        if "Surrogate" in options:
            for s, (alpha, correction) in enumerate(SIGNIFICANT):
                script.append(
                    f"S = corrkit_significant(C, 'Alpha', {alpha}, 'Correction', '{correction}'); "
                    "rows = zeros(numel(S), 8); for i = 1:numel(S); x = S(i); "
                    "rows(i, :) = [x.pair - 1, x.first_lag, x.last_lag, x.peak_lag, x.peak_value, "
                    "x.p, x.p_adjusted]; end; "
                    f"fid = fopen('significant{s}.bin', 'w'); fwrite(fid, rows', 'double'); fclose(fid);")
    kinds = "{'excitatory', 'inhibitory', 'synchrony'}"
    script.append(
        "K = corrkit_connections(units, 'SamplingRate', 30000); fid = fopen('connections.bin', 'w'); "
        + write(["K.counts", "K.predictor", "K.p_excess", "K.p_deficit", "K.testable",
                 "K.zero_lag_peak", "K.reference_spikes"]) + " fclose(fid); "
        f"kinds = {kinds}; rows = zeros(numel(K.table), 9); for i = 1:numel(K.table); t = K.table(i); "
        "rows(i, :) = [t.pre - 1, t.post - 1, find(strcmp(kinds, t.kind)), t.peak_lag, "
        "t.peak_lag_ms, t.count, t.predictor, t.transmission, t.p]; end; "
        "fid = fopen('table.bin', 'w'); fwrite(fid, rows', 'double'); fclose(fid);")
    octave_bridge.run_octave(" ".join(script))

    for c, (name, options, kwargs) in enumerate(CASES):
        a, b = (units[:2], units[2:]) if name == "two sets" else (units, None)
        res = corrkit.ccg(a, b, threads=3, **kwargs)
        expected = [octave_order(res.r), res.bin_edges, res.bin_centers, res.lag_counts,
                    [] if res.lag_times is None else res.lag_times,
                    np.asarray(res.trials, dtype=np.float64).T]
        if res.surrogate is not None:
            expected += [octave_order(getattr(res.surrogate, f)) for f in SURROGATE_FIELDS]
            expected.append(octave_order(res.surrogate.global_p, per_pair=True))
        assert_same_bits(np.fromfile(tmp_path / f"case{c}.bin"),
                         np.concatenate([np.ravel(x) for x in expected]), name)
        if res.surrogate is not None:
            for s, (alpha, correction) in enumerate(SIGNIFICANT):
                table = res.significant(alpha, correction)
                columns = ["a", "b", "first_lag", "last_lag", "peak_lag", "peak_value", "p",
                           "p_adjusted"]
                assert len(table) > 0, (alpha, correction)
                assert_same_bits(np.fromfile(tmp_path / f"significant{s}.bin"),
                                 table[columns].to_numpy(dtype=np.float64),
                                 f"significant at {alpha} ({correction})")

    con = corrkit.connections(units, sampling_rate=FS, threads=3)
    arrays = [con.counts, con.predictor, con.p_excess, con.p_deficit]
    flags = [con.testable, con.zero_lag_peak, con.reference_spikes]
    assert_same_bits(np.fromfile(tmp_path / "connections.bin"),
                     np.concatenate([octave_order(x) for x in arrays]
                                    + [octave_order(x, per_pair=True) for x in flags]),
                     "connections")
    kind_code = {"excitatory": 1, "inhibitory": 2, "synchrony": 3}
    table = con.table
    assert len(table) > 0 and (0, 1) in set(zip(table["pre"], table["post"]))
    expected = np.column_stack([table["pre"], table["post"], table["kind"].map(kind_code),
                                table["peak_lag"], table["peak_lag_ms"], table["count"],
                                table["predictor"], table["transmission"], table["p"]])
    assert_same_bits(np.fromfile(tmp_path / "table.bin"), expected.astype(np.float64),
                     "connections table")
