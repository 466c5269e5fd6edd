"""The calls of tests/agreement/cases.txt, which the C++ library and the
MATLAB/Octave functions read too: the same outcome here, refusals as
ValueError with the table's text in the message."""

import os
import pathlib

import numpy as np
import pytest

import corrkit

HERE = pathlib.Path(__file__).resolve().parent
REPO = pathlib.Path(os.environ.get("CORRKIT_REPO", HERE.parents[1]))


def _cases():
    lines = (REPO / "tests" / "agreement" / "cases.txt").read_text().splitlines()
    rows = [[f.strip() for f in line.split("|")] for line in lines
            if line.strip() and not line.startswith("#")]
    return [pytest.param(*row, id=row[0]) for row in rows]


def _data(kind):
    if kind == "sampled":
        i = np.arange(100)
        return np.stack([np.sin(0.1 * i * (c + 1)) for c in range(2)])
    if kind == "events":
        return [np.array([1, 5, 9, 30, 44]), np.array([2, 6, 40, 41])]
    assert kind == "none"
    return []


def _number(text):
    value = float(text)
    return int(value) if "." not in text else value


@pytest.mark.parametrize("name, a, window, trials, normalize, outcome", _cases())
def test_the_table_of_calls(name, a, window, trials, normalize, outcome):
    # A normalisation by its number or by its name, as the table gives it.
    numbered = normalize.lstrip("-").isdigit()
    call = dict(window=_number(window), trials=int(trials),
                normalize=int(normalize) if numbered else normalize)
    verdict, _, rest = outcome.partition(" ")
    if verdict == "same":
        number = int(rest.removeprefix("as "))
        expected = corrkit.classic(_data(a), **dict(call, normalize=number)).r
        np.testing.assert_array_equal(corrkit.classic(_data(a), **call).r, expected)
        return
    if verdict == "refused":
        with pytest.raises(ValueError) as raised:
            corrkit.classic(_data(a), **call)
        assert rest in str(raised.value)
    else:
        assert verdict == "ok"
        bins, pairs = (int(x) for x in rest.split())
        result = corrkit.classic(_data(a), **call)
        assert result.r.shape == (2, 2, bins) and 2 * 2 == pairs
