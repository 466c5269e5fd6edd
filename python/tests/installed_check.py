"""Run by the pip install test with the venv's interpreter: the installed
package is the one imported, and it computes what the plug-ins compute."""

import pathlib
import subprocess
import sys

import numpy as np

import corrkit

venv = pathlib.Path(sys.argv[1]).resolve()
location = pathlib.Path(corrkit.__file__).resolve()
assert venv in location.parents, f"corrkit imported from {location}, not from {venv}"

rng = np.random.default_rng(0)
x = rng.standard_normal((3, 3000))
trains = [np.flatnonzero(rng.random(3000) < 0.05) for _ in range(2)]
res = corrkit.scaled(x, segment=25, window=40, trials=1000, threads=2)
one = corrkit.segcorr_analog(25, 40, 1000, x[2], x[1], 0)
assert np.array_equal(res.r[2, 1], one[0], equal_nan=True)
events = corrkit.classic(trains, window=40, trials=1000, normalize=1)
assert np.array_equal(events.r[0, 1], corrkit.rawcorr_events(40, 1000, trains[0], trains[1], 1)[0],
                      equal_nan=True)
# Where the machine has FFTW, the installed package has the FFT method too.
if subprocess.run(["pkg-config", "--exists", "fftw3"], check=False).returncode == 0:
    fft = corrkit.classic(x, window=40, trials=1000, method="fft")
    direct = corrkit.classic(x, window=40, trials=1000)
    assert np.allclose(fft.r, direct.r, rtol=1e-4, atol=1e-3), "the FFT method differs"
# The console script is installed beside the interpreter and runs.
script = venv / "bin" / "corrkit"
shown = subprocess.run([str(script), "ccg", "--help"], capture_output=True, text=True, timeout=120,
                       check=False)
assert shown.returncode == 0 and "--window" in shown.stdout, f"{script}: {shown.stderr}"
print(f"corrkit {corrkit.__version__} from {location.parent}: ok")
