"""corrkit.scaled and corrkit.classic against corrkit_scaled and
corrkit_classic in Octave: the same inputs give the same bits, for all six
methods, a trial list and surrogates."""

import numpy as np
import pytest

import corrkit
import octave_bridge

pytestmark = pytest.mark.skipif(
    not octave_bridge.available() or not (octave_bridge.mex_dir() / "corrkit_scaled.mex").exists(),
    reason="needs octave-cli and the built corrkit_scaled/corrkit_classic")

# (name, family, a kind, b kind, options as (Octave text, Python keywords))
CASES = [
    ("pearson", "scaled", "lfp", "lfp", "", {}),
    ("pearson fisher", "scaled", "lfp", "lfp", ", 'Fisher', true", {"fisher": True}),
    ("phi", "scaled", "units", "units", "", {}),
    ("point-biserial", "scaled", "units", "lfp", ", 'Fisher', true", {"fisher": True}),
    ("lagged-product", "classic", "lfp", "lfp", ", 'Normalize', 2", {"normalize": 2}),
    ("coincidence", "classic", "units", "units", ", 'Normalize', 1", {"normalize": 1}),
    ("triggered-average", "classic", "units", "lfp", ", 'Normalize', 0", {"normalize": 0}),
    ("trial list", "scaled", "lfp", "lfp", "", {}),
    ("jitter", "classic", "units", "units",
     ", 'Surrogate', 'jitter', 'Jitter', 15, 'Surrogates', 80, 'Seed', 4",
     {"surrogate": "jitter", "jitter": 15, "surrogates": 80, "seed": 4}),
    ("shuffle", "scaled", "lfp", "lfp", ", 'Surrogate', 'shuffle', 'Surrogates', 40, 'Seed', 2",
     {"surrogate": "shuffle", "surrogates": 40, "seed": 2}),
]
SURROGATE_FIELDS = ("mean", "lower", "upper", "global_lower", "global_upper", "p")


def test_batch_calls_equal_octave(tmp_path):
    rng = np.random.default_rng(11)
    lfp = rng.standard_normal((3, 1500))
    lfp[1, 2:] += 0.6 * lfp[0, :-2]
    units = [np.sort(rng.integers(0, 1500, 90)).astype(np.int64) for _ in range(3)]
    trial_list = np.array([[0, 500], [450, 1100], [1200, 1500]], dtype=np.int64)
    lfp.tofile(tmp_path / "lfp.bin")  # channel after channel: Octave reads samples x channels
    for k, u in enumerate(units):
        u.astype(np.float64).tofile(tmp_path / f"unit{k}.bin")

    script = [f"cd('{tmp_path}');",
              "fid = fopen('lfp.bin'); lfp = fread(fid, [1500 3], 'double'); fclose(fid);",
              "units = cell(1, 3); for k = 1:3; fid = fopen(sprintf('unit%d.bin', k - 1)); "
              "units{k} = fread(fid, [1 Inf], 'double'); fclose(fid); end;"]
    for n, (name, family, a, b, octave_options, _) in enumerate(CASES):
        trials = "[0 500; 450 1100; 1200 1500]" if name == "trial list" else "300"
        head = "corrkit_scaled(%s, %s, 25, 20, %s" if family == "scaled" else "corrkit_classic(%s, %s, 20, %s"
        call = head % (a, b, trials) + octave_options + ")"
        script.append(f"C = {call}; fid = fopen('case{n}.bin', 'w'); fwrite(fid, C.r(:), 'double');")
        if family == "scaled":
            script.append("fwrite(fid, C.sum(:), 'double'); fwrite(fid, C.count(:), 'double');")
        if "surrogate" in _:
            for field in SURROGATE_FIELDS:
                script.append(f"fwrite(fid, C.surrogate.{field}(:), 'double');")
        script.append("fclose(fid);")
    octave_bridge.run_octave(" ".join(script))

    data = {"lfp": lfp, "units": units}
    for n, (name, family, a, b, _, options) in enumerate(CASES):
        function = corrkit.scaled if family == "scaled" else corrkit.classic
        kwargs = dict(window=20, trials=trial_list if name == "trial list" else 300, threads=3, **options)
        if family == "scaled":
            kwargs["segment"] = 25
        res = function(data[a], data[b], **kwargs)
        arrays = [res.r] + ([res.sum, res.count] if family == "scaled" else [])
        if res.surrogate is not None:
            arrays += [getattr(res.surrogate, f) for f in SURROGATE_FIELDS]
        got = np.fromfile(tmp_path / f"case{n}.bin")
        # Octave's (2W+1) x nA x nB in column-major order is NumPy's (nB, nA, 2W+1).
        expected = np.concatenate([x.transpose(1, 0, 2).ravel() for x in arrays])
        # Bit for bit, NaN where NaN (whatever payload each side's NaN has).
        assert got.shape == expected.shape, name
        assert np.array_equal(np.isnan(got), np.isnan(expected)), name
        finite = ~np.isnan(got)
        assert got[finite].tobytes() == expected[finite].tobytes(), name
