"""demo/corrkit_demo.py analyses the recording of demo/corrkit_demo.m and
shows the same peaks; on the Octave demo's own recording its correlograms
are the plug-ins' bit for bit."""

import importlib.util
import math

import numpy as np
import pytest

from conftest import needs_octave
from octave_bridge import REPO, run_octave, same_bits

TRIALS = 20


@pytest.fixture(scope="module")
def demo():
    found = importlib.util.spec_from_file_location("corrkit_demo", REPO / "demo" / "corrkit_demo.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


@pytest.fixture(scope="module")
def octave_demo(tmp_path_factory):
    """The Octave demo's recording and correlograms (20 trials)."""
    work = tmp_path_factory.mktemp("octave-demo")
    out = work / "demo.bin"
    run_octave(
        f"addpath('{REPO / 'demo'}');"
        f"evalc('res = corrkit_demo(struct(''trials'', {TRIALS}, ''output_folder'', ''{work}''));');"
        "r = res.recording; c = res.correlograms; fid = fopen('" + str(out) + "', 'w');"
        "fwrite(fid, [numel(r.lfp1) numel(r.spikes1) numel(r.spikes2)], 'double');"
        "fwrite(fid, [r.lfp1 r.lfp2 r.spikes1 r.spikes2], 'double');"
        # The ten plug-in correlograms; the probe's all-pairs result is a
        # struct of its own.
        "names = fieldnames(c); names = names(cellfun(@(n) isnumeric(c.(n)), names));"
        "for i = 1:numel(names); fwrite(fid, numel(names{i}), 'double'); fwrite(fid, names{i}, 'char');"
        "fwrite(fid, c.(names{i})(1, :), 'double'); end; fclose(fid);")
    data = out.read_bytes()
    head = np.frombuffer(data, count=3)
    n, n1, n2 = (int(x) for x in head)
    offset = 24
    values = np.frombuffer(data, count=2 * n + n1 + n2, offset=offset)
    offset += values.nbytes
    rec = {"lfp1": values[:n], "lfp2": values[n:2 * n],
           "spikes1": values[2 * n:2 * n + n1].astype(np.int64),
           "spikes2": values[2 * n + n1:].astype(np.int64)}
    rows = {}
    while offset < len(data):
        length = int(np.frombuffer(data, count=1, offset=offset)[0])
        offset += 8
        name = data[offset:offset + length].decode()
        offset += length
        rows[name] = np.frombuffer(data, count=161, offset=offset)
        offset += 161 * 8
    return rec, rows


@needs_octave
def test_same_recording_and_peaks_as_the_octave_demo(demo, octave_demo):
    octave_rec, octave_rows = octave_demo
    rec = demo.make_recording(TRIALS)
    # The generator is exact; the waves go through the platform's sin, cos
    # and exp, which NumPy and Octave may round differently in the last bit.
    for key in ("lfp1", "lfp2"):
        assert np.allclose(rec[key], octave_rec[key], rtol=0, atol=1e-12)
    for key in ("spikes1", "spikes2"):
        assert np.setxor1d(rec[key], octave_rec[key]).size <= 2
    ours = demo.correlograms(rec)
    assert set(ours) == set(octave_rows)
    for key, result in ours.items():
        values, theirs = demo.row(result), octave_rows[key]
        assert int(np.nanargmax(values)) == int(np.nanargmax(theirs)), key


@needs_octave
def test_on_the_octave_recording_the_correlograms_are_the_plugins_bits(demo, octave_demo):
    octave_rec, octave_rows = octave_demo
    for key, result in demo.correlograms(octave_rec).items():
        assert same_bits(demo.row(result), octave_rows[key]), key


def test_the_demo_prints_the_planted_peaks_and_writes_its_figures(demo, tmp_path, capsys):
    out = demo.main(["--trials", str(TRIALS), "--output-folder", str(tmp_path)])
    text = capsys.readouterr().out
    for key in ("analog_scaled", "analog_fisher", "events_scaled", "mixed_scaled"):
        lag, value = out["peaks"][key]
        assert abs(lag - demo.FAST_LAG) <= 1 and math.isfinite(value), key
    assert "+4 ms" in text
    names = sorted(p.name for p in tmp_path.glob("*.png"))
    assert names == ["analog_classic_vs_scaled.png", "spike_trains.png", "spikes_vs_lfp.png"]
    for path in out["figures"]:
        assert path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and str(path) in text
