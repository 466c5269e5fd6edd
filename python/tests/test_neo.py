"""Neo objects: spike times rounded to sampling units, signals as channels,
Epochs as trials, lags in seconds; mismatched rates, units or start times
refused, never rescaled."""

import numpy as np
import pytest

import corrkit
from octave_bridge import same_bits

neo = pytest.importorskip("neo")
pq = pytest.importorskip("quantities")

FS = 30000.0


@pytest.fixture(scope="module")
def indices():
    """Sample indices of two units over 10 s at 30 kHz."""
    rng = np.random.default_rng(4)
    return [np.sort(rng.choice(300_000, 3000, replace=False)).astype(np.int64) for _ in range(2)]


def spike_trains(indices, units="s", t_start=0.0):
    """Spike times as a sorter writes them: index times the sampling period."""
    scale = 1.0 if units == "s" else 1000.0
    return [neo.SpikeTrain(i * (1.0 / FS) * scale + t_start * scale, t_stop=20.0 * scale,
                           t_start=t_start * scale, units=units) for i in indices]


def test_spike_times_are_rounded_to_the_nearest_sample(indices):
    trains = spike_trains(indices)
    truncated = [np.trunc(t.times.magnitude * FS).astype(np.int64) for t in trains]
    # The data would catch truncation: some times lie just below their sample.
    assert any((t != i).any() for t, i in zip(truncated, indices))
    plain = corrkit.classic(indices, window=30, trials=30000)
    for given in (trains, spike_trains(indices, units="ms")):
        res = corrkit.classic(given, window=30, trials=30000, sampling_rate=FS * pq.Hz)
        assert same_bits(res.r, plain.r)
    assert res.sampling_rate == FS * pq.Hz
    assert np.allclose(res.lag_times.rescale("ms").magnitude, np.arange(-30, 31) / 30.0)


def test_signals_are_channels_and_spikes_fall_on_their_samples(indices):
    rng = np.random.default_rng(5)
    first = rng.standard_normal((300_000, 2)).astype(np.float32)
    second = rng.standard_normal((300_000, 1)).astype(np.float32)
    t0 = 1.5
    signals = [neo.AnalogSignal(first, units="mV", sampling_rate=30 * pq.kHz, t_start=t0 * pq.s),
               neo.AnalogSignal(second, units="mV", sampling_rate=FS * pq.Hz, t_start=t0 * pq.s)]
    channels = np.concatenate([first.T, second.T])
    res = corrkit.scaled(spike_trains(indices, t_start=t0), signals, segment=25, window=20,
                         trials=30000)
    plain = corrkit.scaled(indices, channels, segment=25, window=20, trials=30000)
    assert res.r.shape == (2, 3, 41)
    assert same_bits(res.r, plain.r) and same_bits(res.count, plain.count)
    assert res.time_origin == t0 * pq.s
    analog = corrkit.classic(signals, window=20, trials=30000)
    assert same_bits(analog.r, corrkit.classic(channels, window=20, trials=30000).r)


def test_an_epoch_gives_the_trials(indices):
    trains = spike_trains(indices, t_start=-0.5)
    epoch = neo.Epoch(times=[0.0, 2.0, 5.25] * pq.s, durations=[1.0, 1.5, 2.0] * pq.s)
    res = corrkit.scaled(trains, segment=30, window=30, trials=epoch, sampling_rate=FS)
    # Unit 0 stands for the earliest t_start of the trains, -0.5 s.
    expected = np.rint((np.array([[0.0, 1.0], [2.0, 3.5], [5.25, 7.25]]) + 0.5) * FS)
    assert np.array_equal(res.trials, expected)
    # The trains' times are index / FS - 0.5 s: in units from -0.5 s, the indices.
    plain = corrkit.scaled(indices, segment=30, window=30, trials=expected.astype(np.int64))
    assert same_bits(res.r, plain.r)


def test_durations_in_time_units_become_whole_samples(indices):
    trains = spike_trains(indices)
    res = corrkit.classic(trains, window=1 * pq.ms, trials=1 * pq.s, sampling_rate=FS)
    assert res.window == 30 and np.array_equal(res.trials[1], [30000, 60000])
    with pytest.raises(ValueError, match="window: .* is not a whole number of samples"):
        corrkit.classic(trains, window=0.01 * pq.ms, trials=30000, sampling_rate=FS)


def signal(rate=FS * pq.Hz, units="mV", t_start=0.0 * pq.s, n=1000):
    return neo.AnalogSignal(np.zeros((n, 1)), units=units, sampling_rate=rate, t_start=t_start)


MISMATCHES = [
    ("two rates", lambda tr: ([signal(), signal(rate=1 * pq.kHz)], None, {}), ValueError,
     "the signals are sampled at different rates"),
    ("rates of a and b", lambda tr: ([signal()], [signal(rate=FS / 2 * pq.Hz)], {}), ValueError,
     "the signals are sampled at different rates"),
    ("given rate", lambda tr: (tr, [signal()], {"sampling_rate": 1000.0}), ValueError,
     "sampling_rate: 1000 Hz given, but the signals are sampled at 30000 Hz"),
    ("no rate", lambda tr: (tr, None, {}), ValueError, "sampling_rate: needed"),
    ("units", lambda tr: ([signal(), signal(units="uV")], None, {}), ValueError,
     "a: the signals are in different units"),
    ("start times", lambda tr: ([signal()], [signal(t_start=0.5 * pq.s)], {}), ValueError,
     "the signals start at different times"),
    ("neo and arrays mixed", lambda tr: ([tr[0], np.arange(5)], None, {"sampling_rate": FS}),
     TypeError, "a: mixes Neo objects"),
    ("trains and signals in one set", lambda tr: ([tr[0], signal()], None, {}), TypeError,
     "a: mixes AnalogSignal and SpikeTrain"),
    ("rate that is not a frequency", lambda tr: (tr, None, {"sampling_rate": 3 * pq.s}), ValueError,
     "sampling_rate: "),
    ("an Event as trials", lambda tr: (tr, None, {"trials": neo.Event([1.0] * pq.s), "sampling_rate": FS}),
     TypeError, "trials: a Neo object here must be a neo.Epoch"),
]


@pytest.mark.parametrize("case", MISMATCHES, ids=[c[0] for c in MISMATCHES])
def test_mismatches_are_errors_never_rescaled(case, indices):
    _, make, error, text = case
    a, b, options = make(spike_trains(indices))
    options.setdefault("trials", 1000)
    with pytest.raises(error) as raised:
        corrkit.classic(a, b, window=10, **options)
    assert str(raised.value).startswith(text), str(raised.value)
