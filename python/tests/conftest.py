import pathlib
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
if str(HERE) not in sys.path:
    sys.path.insert(0, str(HERE))

import octave_bridge  # noqa: E402

needs_octave = pytest.mark.skipif(not octave_bridge.available(),
                                  reason="octave-cli and the built .mex files are needed")
