"""Wrong inputs to corrkit.scaled and corrkit.classic: each raises the
right exception with a message that names the argument."""

import numpy as np
import pytest

import corrkit

CHANNELS = np.random.default_rng(0).standard_normal((2, 500))
TRAINS = [np.arange(0, 500, 7), np.arange(3, 500, 11)]
SCALED = dict(segment=10, window=20, trials=100)
CLASSIC = dict(window=20, trials=100)

# (label, function, a, b, options, exception, text the message starts with)
CASES = [
    ("complex channels", "scaled", CHANNELS + 1j, None, {}, TypeError, "a: complex"),
    ("object channels", "scaled", np.array([[1, "x"]], dtype=object), None, {}, TypeError, "a: must hold real"),
    ("string as data", "classic", "abc", None, {}, TypeError, "a: give sampled channels"),
    ("None as data", "classic", None, None, {}, TypeError, "a: give sampled channels"),
    ("3-D channels", "scaled", np.zeros((2, 2, 50)), None, {}, ValueError, "a: sampled channels must be"),
    ("no channels", "scaled", np.zeros((0, 50)), None, {}, ValueError, "a: holds no channels"),
    ("scalar as channels", "scaled", np.float64(3), None, {}, ValueError, "a: sampled channels must be"),
    ("no trains", "classic", [], None, {}, ValueError, "a: holds no trains"),
    ("one train not in a list", "classic", [5, 9, 12], None, {}, ValueError, "a: train 0: a train must be a 1-D array of time stamps, got a single number"),
    ("2-D train", "classic", [np.zeros((2, 3), dtype=int)], None, {}, ValueError, "a: train 0: a train must be"),
    ("complex train", "classic", TRAINS, [np.array([1j])], {}, TypeError, "b: train 0: complex"),
    ("boolean train", "classic", [np.ones(5, dtype=bool)], None, {}, TypeError, "a: train 0: booleans"),
    ("NaN stamp", "classic", [np.array([1.0, np.nan])], None, {}, ValueError, "a: train 0: holds NaN"),
    ("uint64 stamp of 2^63", "classic", [np.array([1, 2**63], dtype=np.uint64)], None, {}, ValueError, "a: train 0: a time stamp exceeds the int64 range"),
    ("infinite stamp", "scaled", TRAINS + [np.array([np.inf])], None, {}, ValueError, "a: train 2: holds NaN"),
    ("descending train", "classic", [np.array([5, 3, 9])], None, {}, ValueError, "a: train 0 is not ascending: stamp 3 at position 1 follows 5"),
    ("descending train in b", "classic", TRAINS, [np.array([5, 3])], {}, ValueError, "b: train 0 is not ascending: stamp 3 at position 1 follows 5"),
    ("channels against trains", "classic", CHANNELS, TRAINS, {}, ValueError, "b: sampled channels against event trains is not a method of its own; put the event trains first (a)"),
    ("unequal lengths", "scaled", CHANNELS, CHANNELS[:, :400], {}, ValueError, "b: its channels hold 400 samples and a's 500"),
    ("float window", "scaled", CHANNELS, None, {"window": 2.5}, TypeError, "window: must be an integer"),
    ("window 0", "scaled", CHANNELS, None, {"window": 0}, ValueError, "window: W must be at least 1"),
    ("window above T", "classic", CHANNELS, None, {"window": 101}, ValueError, "window: W = 101 exceeds"),
    ("window beyond 32 bits", "classic", CHANNELS, None, {"window": 2**40}, ValueError, "window: 1099511627776 is outside"),
    ("segment above T", "scaled", CHANNELS, None, {"segment": 101}, ValueError, "segment: S = 101 exceeds"),
    ("bool segment", "scaled", CHANNELS, None, {"segment": True}, TypeError, "segment: must be an integer"),
    ("trials 0", "scaled", CHANNELS, None, {"trials": 0}, ValueError, "trials: the trial length T must be positive"),
    ("float trials", "scaled", CHANNELS, None, {"trials": 100.0}, TypeError, "trials: the trial length T must be an integer"),
    ("trials of 3 columns", "classic", CHANNELS, None, {"trials": np.zeros((2, 3))}, ValueError, "trials: give an int T"),
    ("no trial ranges", "classic", CHANNELS, None, {"trials": np.zeros((0, 2))}, ValueError, "trials: the list of ranges is empty"),
    ("trial past the end", "classic", CHANNELS, None, {"trials": [[0, 600]]}, ValueError, "trials: range 0 ends at 600"),
    ("negative onset", "classic", CHANNELS, None, {"trials": [[-5, 60]]}, ValueError, "trials: range 0 has a negative onset"),
    ("trial ending before it begins", "classic", CHANNELS, None, {"trials": [[0, 50], [60, 40]]}, ValueError, "trials: range 1 ends (40)"),
    ("NaN trial", "classic", TRAINS, None, {"trials": [[0, np.nan]]}, ValueError, "trials: holds NaN"),
    ("float pairs", "scaled", CHANNELS, None, {"pairs": [[0.0, 1.0]]}, TypeError, "pairs: indices must be integers"),
    ("pairs of 3 columns", "scaled", CHANNELS, None, {"pairs": [[0, 1, 1]]}, ValueError, "pairs: give an array (P, 2)"),
    ("no pairs", "scaled", CHANNELS, None, {"pairs": np.zeros((0, 2), dtype=int)}, ValueError, "pairs: no pairs given"),
    ("negative pair", "scaled", CHANNELS, None, {"pairs": [[0, 1], [-1, 0]]}, ValueError, "pairs: pair 1 (-1, 0) is out of range: A holds 2, B holds 2"),
    ("pair out of range", "classic", CHANNELS, None, {"pairs": [[0, 2]]}, ValueError, "pairs: pair 0 (0, 2) is out of range"),
    ("uint64 pair index of 2^63", "classic", CHANNELS, None, {"pairs": np.array([[0, 2**63]], dtype=np.uint64)}, ValueError, "pairs: an index exceeds the int64 range"),
    ("uint64 trial range at 2^63", "classic", CHANNELS, None, {"trials": np.array([[2**63, 2**63 + 10]], dtype=np.uint64)}, ValueError, "trials: an onset or offset exceeds the int64 range"),
    ("threads 0", "scaled", CHANNELS, None, {"threads": 0}, ValueError, "threads: must be a positive"),
    ("float threads", "scaled", CHANNELS, None, {"threads": 2.0}, TypeError, "threads: must be a positive"),
    ("fisher 2", "scaled", CHANNELS, None, {"fisher": 2}, ValueError, "fisher: must be True or False"),
    ("keep_trials 'yes'", "classic", CHANNELS, None, {"keep_trials": "yes"}, ValueError, "keep_trials: must be True"),
    ("normalize 4 (analog)", "classic", CHANNELS, None, {"normalize": 4}, ValueError, "normalize: must be one of 0, 1, 2, 3"),
    ("normalize 2 (events)", "classic", TRAINS, None, {"normalize": 2}, ValueError, "normalize: must be one of 0, 1 for the coincidence"),
    ("normalize 1.5", "classic", CHANNELS, None, {"normalize": 1.5}, TypeError, "normalize: must be an integer"),
]


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_wrong_input_raises_naming_the_argument(case):
    _, function, a, b, options, error, text = case
    defaults = dict(SCALED if function == "scaled" else CLASSIC)
    defaults.update(options)
    with pytest.raises(error) as raised:
        getattr(corrkit, function)(a, b, **defaults)
    assert str(raised.value).startswith(text), str(raised.value)


def test_options_are_keyword_only():
    with pytest.raises(TypeError):
        corrkit.scaled(CHANNELS, None, 10, 20, 100)
