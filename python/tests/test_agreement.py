"""The calls of tests/agreement/cases.txt, which the C++ library and the
MATLAB/Octave functions read too: the same outcome here, refusals as
ValueError naming the same argument (by its keyword) at the same positions,
with the library's text in Python's names."""

import os
import pathlib
import re

import numpy as np
import pytest

import corrkit

HERE = pathlib.Path(__file__).resolve().parent
REPO = pathlib.Path(os.environ.get("CORRKIT_REPO", HERE.parents[1]))

# The library's argument names that Python's keywords call otherwise.
KEYWORDS = {"ccg": {"half": "window"}}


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
    if kind == "descending":
        return [np.array([1, 5, 9, 30, 44]), np.array([2, 6, 4, 41])]
    if kind == "nochannels":
        return np.zeros((0, 100))
    if kind == "none":
        return []
    assert kind == "-"
    return None


def _number(text):
    value = float(text)
    return int(value) if "." not in text else value


def _couples(text):
    return np.array([[int(x) for x in couple.split(":")] for couple in text.split(",")])


def _keywords(family, parameters):
    """The table's parameters as the keywords of corrkit.<family>."""
    call = {}
    for parameter in parameters.split():
        key, value = parameter.split("=")
        if key == "trials":
            call["trials"] = None if value == "whole" else (
                _couples(value) if ":" in value else int(value))
        elif key == "pairs":
            call["pairs"] = value if value == "upper" else _couples(value)
        elif key == "span":
            call["span"] = tuple(int(x) for x in value.split(":"))
        elif key == "surrogate" or (key == "normalize" and not value.lstrip("-").isdigit()):
            # Words: a surrogate method, ccg's normalisation, a classic
            # normalisation by its name.
            call[key] = value
        else:
            call[KEYWORDS.get(family, {}).get(key, key)] = _number(value)
    return call


def _rendered(text, positions, family):
    """The table's text with its positions counted from 0 and other
    arguments by their keywords."""
    text = re.sub(r"\{(\d+)\}", lambda m: str(positions[int(m.group(1))]), text)
    return re.sub(r"\{([a-z_]+)\}", lambda m: KEYWORDS.get(family, {}).get(m.group(1), m.group(1)),
                  text)


@pytest.mark.parametrize("name, family, a, b, parameters, outcome", _cases())
def test_the_table_of_calls(name, family, a, b, parameters, outcome):
    function = getattr(corrkit, family)
    call = _keywords(family, parameters)
    verdict, _, rest = outcome.partition(" ")
    if verdict == "same":
        # The values of the call with one parameter given another way.
        other = rest.removeprefix("as ")
        key = other.split("=")[0]
        given = " ".join(other if p.startswith(key + "=") else p for p in parameters.split())
        expected = function(_data(a), _data(b), **_keywords(family, given)).r
        np.testing.assert_array_equal(function(_data(a), _data(b), **call).r, expected)
        return
    if verdict == "refused":
        argument, listed, text = rest.split(" ", 2)
        positions = () if listed == "-" else tuple(int(p) for p in listed.split(","))
        keyword = KEYWORDS.get(family, {}).get(argument, argument)
        with pytest.raises(ValueError) as raised:
            function(_data(a), _data(b), **call)
        assert raised.value.argument == keyword
        assert raised.value.positions == positions
        assert str(raised.value) == f"{keyword}: {_rendered(text, positions, family)}"
    else:
        assert verdict == "ok"
        bins, pairs = (int(x) for x in rest.split())
        result = function(_data(a), _data(b), **call)
        assert result.r.shape[-1] == bins and result.r.size == bins * pairs
