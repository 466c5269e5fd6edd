"""The six plug-in functions against the .mex files in octave-cli: random
inputs of every class and orientation, both flags (and flags that the
plug-ins truncate), valid and rejected parameters; equal bit for bit, NaN
where NaN, and the same refusals with the same messages."""

import numpy as np
import pytest

import corrkit
from conftest import needs_octave
from octave_bridge import OctaveArray, run_cases, same_bits

PLUGINS = ["segcorr_analog", "segcorr_events", "segcorr_mixed",
           "rawcorr_analog", "rawcorr_events", "rawcorr_mixed"]


def _orient(rng, vector):
    """A vector as a 1-D array, a column or a row."""
    choice = rng.integers(3)
    if choice == 1:
        return vector.reshape(-1, 1)
    if choice == 2:
        return vector.reshape(1, -1)
    return vector


def _scalar(rng, value):
    """An integer parameter in one of the forms a caller might use, some
    with a fraction that the plug-in truncates."""
    choice = rng.integers(5)
    if choice == 0:
        return int(value)
    if choice == 1:
        return np.float64(value) + (0.75 if value >= 0 else -0.75)
    if choice == 2:
        return np.int32(value)
    if choice == 3:
        return np.array([[float(value)]])
    return np.float32(value)


def _samples(rng, n):
    x = rng.standard_normal(n) * rng.choice([1.0, 1e-3, 40.0]) + rng.choice([0.0, 3.0])
    if n and rng.random() < 0.2:
        x[rng.integers(n, size=max(1, n // 50))] = np.nan
    if n and rng.random() < 0.1:
        x[: n // 3] = 1.1  # a constant stretch: segments without a coefficient
    kind = rng.choice(["float64", "float32", "int16", "bool"], p=[0.6, 0.2, 0.15, 0.05])
    if kind == "int16":
        return np.nan_to_num(np.round(x * 100)).clip(-30000, 30000).astype(np.int16)
    if kind == "bool":
        return np.nan_to_num(x) > 0
    return x.astype(kind)


def _stamps(rng, span):
    rate = rng.choice([0.01, 0.05, 0.2])
    stamps = np.flatnonzero(rng.random(max(span, 0)) < rate).astype(np.float64)
    if stamps.size and rng.random() < 0.3:
        stamps = np.sort(np.concatenate([stamps, stamps[rng.integers(stamps.size, size=3)]]))
    kind = rng.choice(["float64", "fraction", "int32", "uint16", "int64", "negative"])
    if kind == "fraction":
        return stamps + rng.random(stamps.size) * 0.99
    if kind == "negative":
        return stamps - rng.integers(0, 50)
    if kind == "uint16":
        return stamps.clip(0, 65535).astype(np.uint16)
    if kind == "float64":
        return stamps
    return stamps.astype(kind)


def random_case(rng, name):
    scaled = name.startswith("segcorr")
    t = int(rng.integers(1, 300))
    w = int(rng.integers(1, t + 1))
    s = int(rng.integers(1, min(t, 60) + 1))
    roll = rng.random()
    if roll < 0.06:
        w = t + int(rng.integers(1, 5))   # W > T: the parameter error
    elif roll < 0.09 and scaled:
        s = t + 1
    elif roll < 0.11:
        w = 0
    n = int(rng.integers(0, 5 * t)) if rng.random() > 0.05 else 0
    if name.endswith("analog"):
        a, b = _samples(rng, n), _samples(rng, max(0, n - int(rng.integers(0, 5))))
    elif name.endswith("events"):
        a, b = _stamps(rng, n), _stamps(rng, n)
    else:
        a, b = _stamps(rng, n + 20), _samples(rng, n)
    flag = rng.choice([0, 1, 1.5, 2, 3, -1, True], p=[0.35, 0.35, 0.05, 0.1, 0.1, 0.03, 0.02])
    if isinstance(flag, np.floating) and float(flag).is_integer():
        flag = int(flag)
    parameters = [s, w, t] if scaled else [w, t]
    return [_scalar(rng, p) for p in parameters] + [_orient(rng, a), _orient(rng, b), flag]


def expect_same(name, arguments, outcome):
    """The Python function's result or exception is the .mex file's."""
    function = getattr(corrkit, name)
    if outcome.status == 0:
        result = function(*arguments)
        assert result.dtype == np.float64 and result.flags.c_contiguous
        assert same_bits(result, outcome.result), (result, outcome.result)
    elif outcome.status == 1:
        with pytest.raises(ValueError) as raised:
            function(*arguments)
        # The plug-in printed its trace and then the parameter error.
        assert outcome.text.endswith(str(raised.value) + "\n"), (outcome.text, str(raised.value))
    else:
        with pytest.raises((TypeError, ValueError)) as raised:
            function(*arguments)
        assert str(raised.value) == outcome.text


@pytest.fixture(scope="module")
def random_cases():
    rng = np.random.default_rng(20240611)
    cases = [(name, random_case(rng, name)) for name in PLUGINS for _ in range(100)]
    return cases, run_cases(cases)


@needs_octave
@pytest.mark.parametrize("name", PLUGINS)
def test_random_inputs_equal_the_mex_bit_for_bit(random_cases, name):
    cases, outcomes = random_cases
    statuses = set()
    for (case_name, arguments), outcome in zip(cases, outcomes):
        if case_name == name:
            statuses.add(outcome.status)
            expect_same(name, arguments, outcome)
    # Both the published results and the parameter error were compared.
    assert statuses == {0, 1}


def _valid_arguments(name):
    rng = np.random.default_rng(5)
    samples = rng.standard_normal(400)
    stamps = np.flatnonzero(rng.random(400) < 0.1).astype(np.float64)
    first = samples if name.endswith("analog") else stamps
    second = stamps if name.endswith("events") else samples
    head = [10, 20, 200] if name.startswith("segcorr") else [20, 200]
    return head + [first, second, 0]


# Refused arguments: (position, Python value, the same thing in Octave,
# the exception). Positions count from 0 over the leading scalars, the two
# vectors and the flag; -1 is the flag.
REFUSALS = [
    ("complex vector", "first", np.array([1 + 2j, 3]), np.array([1 + 2j, 3]), TypeError),
    ("complex scalar", 0, np.complex128(3 + 1j), np.complex128(3 + 1j), TypeError),
    ("complex flag", -1, 1j, np.complex128(1j), TypeError),
    ("string scalar", 0, "abc", OctaveArray("char", 1, 3, "abc"), TypeError),
    ("string vector", "second", "abc", OctaveArray("char", 1, 3, "abc"), TypeError),
    ("object array", "first", np.array([1, "x"], dtype=object), OctaveArray("cell", 1, 2), TypeError),
    ("None flag", -1, None, OctaveArray("cell", 1, 1), TypeError),
    ("matrix as vector", "first", np.ones((3, 4)), np.ones((3, 4)), ValueError),
    ("3-D array as vector", "second", np.ones((2, 2, 2)), np.ones((2, 4)), ValueError),
    ("empty scalar", 1, np.array([]), np.zeros((1, 0)), ValueError),
    ("empty flag", -1, np.zeros((0, 3)), np.zeros((0, 3)), ValueError),
]


@needs_octave
def test_refused_arguments_raise_with_the_plugin_message():
    cases, expected = [], []
    for name in PLUGINS:
        scalars = 3 if name.startswith("segcorr") else 2
        positions = {"first": scalars, "second": scalars + 1}
        for label, position, python_value, octave_value, error in REFUSALS:
            index = positions.get(position, position)
            python_args = _valid_arguments(name)
            octave_args = _valid_arguments(name)
            python_args[index] = python_value
            octave_args[index] = octave_value
            cases.append((name, octave_args))
            expected.append((name, label, python_args, error))
    outcomes = run_cases(cases)
    for (name, label, python_args, error), outcome in zip(expected, outcomes):
        assert outcome.status == 2, (name, label, outcome)
        with pytest.raises(error) as raised:
            getattr(corrkit, name)(*python_args)
        assert str(raised.value) == outcome.text, (name, label)
