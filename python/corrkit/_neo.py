"""Neo objects in sampling units.

``neo.AnalogSignal`` objects become sampled channels, ``neo.SpikeTrain``
objects event trains in units of the signals' sampling period (or of an
explicit ``sampling_rate=``), ``neo.Epoch`` trial ranges, and time
quantities for the window, the segment or the trial length whole numbers
of samples. Nothing is ever rescaled silently: signals of different rates,
units or start times are refused with a message that says what differs,
and so are trains whose own sampling rate differs from the signals' unless
``event_rate=`` names it. With ``event_rate=``, plain arrays of stamps
counted at that rate are converted to the signals' sampling units.

Neo and quantities are imported only when such objects are given.
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any, List, Optional, Sequence

import numpy as np

# Two rates or start times closer than this (relative to the rate, or in
# sampling periods) are the same: what remains is the rounding of their
# unit conversions, not a difference of the recordings.
_RATE_TOLERANCE = 1e-9
_START_TOLERANCE = 1e-6

# What a neo.SpikeTrain made without a sampling rate carries. No sorter
# records at 1 Hz, so a train at exactly this rate states none.
_UNSTATED_RATE_HZ = 1.0


def _package_of(value: Any) -> str:
    return type(value).__module__.split(".")[0]


def _is_neo(value: Any) -> bool:
    return _package_of(value) == "neo"


def _is_quantity(value: Any) -> bool:
    return _package_of(value) == "quantities"


def _neo_members(value: Any) -> List[Any]:
    if _is_neo(value):
        return [value]
    if isinstance(value, (list, tuple)):
        return [v for v in value if _is_neo(v)]
    return []


def involved(a: Any, b: Any, trials: Any, sampling_rate: Any, event_rate: Any = None,
             durations: Sequence[Any] = ()) -> bool:
    """Whether the call needs a time base: Neo inputs, an Epoch, time
    quantities (as trials or among `durations`), an explicit sampling rate
    or an event rate."""
    return bool(_neo_members(a) or _neo_members(b) or _is_neo(trials) or _is_quantity(trials)
                or sampling_rate is not None or event_rate is not None
                or any(_is_quantity(v) for v in durations))


def _units():
    """The quantities package, or None where it does not import (some
    distributions ship one that fails while defining its constants): times
    are then plain numbers in seconds and rates in Hz."""
    try:
        import quantities
    except Exception:  # noqa: BLE001 - any failure of the import itself
        return None
    return quantities


class TimeBase:
    """Sampling rate (Hz) and the time (s) of sampling unit 0."""

    def __init__(self, rate_hz: float, origin_s: float) -> None:
        self.rate_hz = rate_hz
        self.origin_s = origin_s

    def rate_quantity(self):
        pq = _units()
        return self.rate_hz * pq.Hz if pq is not None else self.rate_hz

    def origin_quantity(self):
        pq = _units()
        return self.origin_s * pq.s if pq is not None else self.origin_s

    def lag_times(self, lags: np.ndarray):
        pq = _units()
        seconds = lags / self.rate_hz
        return seconds * pq.s if pq is not None else seconds

    def stamps(self, seconds: np.ndarray) -> np.ndarray:
        """Times (s) to the nearest sampling unit."""
        return np.rint((np.asarray(seconds, dtype=np.float64) - self.origin_s) * self.rate_hz)

    def to_units(self, value: Any, name: str) -> Any:
        """A duration quantity as a whole number of samples; anything else
        unchanged."""
        if not _is_quantity(value):
            return value
        samples = _seconds(value, name) * self.rate_hz
        if np.ndim(samples) != 0:
            raise ValueError(f"{name}: give one duration, got shape {np.shape(samples)}")
        whole = float(np.rint(samples))
        if abs(samples - whole) > _START_TOLERANCE * max(1.0, abs(whole)):
            raise ValueError(f"{name}: {value} is not a whole number of samples at {self.rate_hz:g} Hz "
                             f"({float(samples):g} samples)")
        return int(whole)


def _seconds(value: Any, name: str) -> Any:
    try:
        return value.rescale("s").magnitude
    except ValueError:
        raise ValueError(f"{name}: {value.dimensionality} is not a time") from None


def _hertz(value: Any, name: str) -> float:
    if _is_quantity(value):
        try:
            rate = float(value.rescale("Hz").magnitude)
        except ValueError:
            raise ValueError(f"{name}: {value.dimensionality} is not a frequency") from None
    else:
        try:
            rate = float(value)
        except (TypeError, ValueError):
            raise TypeError(f"{name}: must be a number (Hz) or a frequency quantity, got "
                            f"{type(value).__name__}") from None
    if not np.isfinite(rate) or rate <= 0:
        raise ValueError(f"{name}: must be a positive frequency, got {value}")
    return rate


def _same_rate(x: float, y: float) -> bool:
    return abs(x - y) <= _RATE_TOLERANCE * max(x, y)


@dataclass
class _Set:
    name: str
    kind: str  # "signals", "trains" or "plain"
    members: List[Any]
    value: Any


def _classify(value: Any, name: str) -> _Set:
    members = _neo_members(value)
    if not members:
        return _Set(name, "plain", [], value)
    items = [value] if _is_neo(value) else list(value)
    if len(members) != len(items):
        raise TypeError(f"{name}: mixes Neo objects with other arrays; give all of one kind")
    kinds = {type(m).__name__ for m in items}
    if kinds <= {"AnalogSignal"}:
        return _Set(name, "signals", items, value)
    if kinds <= {"SpikeTrain"}:
        return _Set(name, "trains", items, value)
    if kinds & {"AnalogSignal"} and kinds & {"SpikeTrain"}:
        raise TypeError(f"{name}: mixes AnalogSignal and SpikeTrain objects; put the trains in a and "
                        f"the signals in b")
    raise TypeError(f"{name}: corrkit reads neo.AnalogSignal and neo.SpikeTrain objects, got "
                    f"{', '.join(sorted(kinds - {'AnalogSignal', 'SpikeTrain'}))}")


@dataclass
class Converted:
    a: Any
    b: Any
    trials: Any
    time: TimeBase


def _signal_channels(s: _Set) -> np.ndarray:
    units = {str(sig.units.dimensionality) for sig in s.members}
    if len(units) > 1:
        raise ValueError(f"{s.name}: the signals are in different units ({', '.join(sorted(units))}); "
                         f"corrkit rescales nothing: convert them to one unit first")
    lengths = [sig.shape[0] for sig in s.members]
    if len(set(lengths)) > 1:
        raise ValueError(f"{s.name}: the signals hold different numbers of samples ({lengths})")
    blocks = [np.asarray(sig.magnitude) for sig in s.members]
    if len(blocks) == 1:
        return np.ascontiguousarray(blocks[0].T)
    return np.ascontiguousarray(np.concatenate([block.T for block in blocks], axis=0))


def _stated_rate(train: Any, name: str) -> Optional[float]:
    """A SpikeTrain's own sampling rate (Hz), None where Neo's default
    stands for none given."""
    rate = getattr(train, "sampling_rate", None)
    if rate is None:
        return None
    hz = _hertz(rate, f"{name}: sampling_rate")
    return None if hz == _UNSTATED_RATE_HZ else hz


def _check_train_rates(sets: List[_Set], rate: float, event_rate: Optional[float],
                       source: str) -> None:
    """Every SpikeTrain that states its sampling rate states `event_rate`
    when one is given, and otherwise the rate of the sampling units."""
    for s in sets:
        if s.kind != "trains":
            continue
        for i, train in enumerate(s.members):
            stated = _stated_rate(train, f"{s.name}: train {i}")
            if stated is None:
                continue
            if event_rate is not None:
                if not _same_rate(stated, event_rate):
                    raise ValueError(f"{s.name}: train {i} is sampled at {stated:g} Hz, but "
                                     f"event_rate= says {event_rate:g} Hz")
            elif not _same_rate(stated, rate):
                raise ValueError(f"{s.name}: train {i} is sampled at {stated:g} Hz, {source} at "
                                 f"{rate:g} Hz; give event_rate={stated:g} to convert its times "
                                 f"to the sampling units of {rate:g} Hz (rounded to the nearest "
                                 f"unit)")


def rescaled_stamps(value: Any, event_rate: float, rate: float) -> np.ndarray:
    """Stamps counted at `event_rate` in units of `rate`: t * rate /
    event_rate rounded to the nearest unit, halves away from zero (NaN and
    infinities kept, for the caller's refusal)."""
    x = np.asarray(value)
    if x.dtype.kind not in "iuf":
        return x
    x = x.astype(np.float64) * rate / event_rate
    with np.errstate(invalid="ignore"):
        return np.where(x >= 0, np.floor(x + 0.5), -np.floor(0.5 - x))


def _train_stamps(s: _Set, time: TimeBase, events: Optional[float]) -> List[np.ndarray]:
    """Spike times in sampling units; at an event rate of their own, first
    their sample at that rate, then that sample converted as plain stamps
    are, so that a SpikeTrain and its stamps give the same units."""
    stamps = []
    for i, train in enumerate(s.members):
        seconds = _seconds(train.times, f"{s.name}: train {i}")
        if events is None or _same_rate(events, time.rate_hz):
            stamps.append(time.stamps(seconds).astype(np.int64))
        else:
            own = TimeBase(events, time.origin_s).stamps(seconds)
            stamps.append(rescaled_stamps(own, events, time.rate_hz).astype(np.int64))
    return stamps


def _trial_ranges(trials: Any, time: TimeBase) -> Any:
    if _is_neo(trials):
        if type(trials).__name__ != "Epoch":
            raise TypeError(f"trials: a Neo object here must be a neo.Epoch, got {type(trials).__name__}")
        onsets = _seconds(trials.times, "trials")
        offsets = onsets + _seconds(trials.durations, "trials")
        ranges = np.stack([time.stamps(onsets), time.stamps(offsets)], axis=1)
        return ranges.reshape(-1, 2).astype(np.int64)
    if _is_quantity(trials):
        if np.ndim(trials) == 0:
            return time.to_units(trials, "trials")
        ranges = time.stamps(_seconds(trials, "trials"))
        if ranges.ndim != 2 or ranges.shape[1] != 2:
            raise ValueError(f"trials: give a duration or times of shape (K, 2), got shape "
                             f"{ranges.shape}")
        return ranges.astype(np.int64)
    return trials


def convert(a: Any, b: Any, trials: Any, sampling_rate: Any, event_rate: Any = None) -> Converted:
    sets = [_classify(a, "a")] + ([] if b is None else [_classify(b, "b")])
    signals = [sig for s in sets if s.kind == "signals" for sig in s.members]
    trains = [train for s in sets if s.kind == "trains" for train in s.members]

    rate: Optional[float] = None
    if signals:
        rates = [_hertz(sig.sampling_rate, "sampling rate") for sig in signals]
        if any(not _same_rate(r, rates[0]) for r in rates):
            raise ValueError("the signals are sampled at different rates ("
                             + ", ".join(f"{r:g} Hz" for r in rates)
                             + "); corrkit resamples nothing: bring them to one rate first")
        rate = rates[0]
    if sampling_rate is not None:
        given = _hertz(sampling_rate, "sampling_rate")
        if rate is not None and not _same_rate(given, rate):
            raise ValueError(f"sampling_rate: {given:g} Hz given, but the signals are sampled at "
                             f"{rate:g} Hz")
        rate = given
    events = None if event_rate is None else _hertz(event_rate, "event_rate")
    source = "the signals" if signals else "the sampling units"
    if rate is None and trains:
        # Trains alone that state one rate give it.
        stated = {r for i, train in enumerate(trains)
                  if (r := _stated_rate(train, f"train {i}")) is not None}
        if len(stated) > 1:
            raise ValueError("the trains are sampled at different rates ("
                             + ", ".join(f"{r:g} Hz" for r in sorted(stated))
                             + "); give sampling_rate= for the units and event_rate= for the "
                               "trains' own rate")
        if stated:
            rate = stated.pop()
            source = "the other trains"
    if rate is None and events is not None and not signals and not any(
            s.kind == "plain" and not isinstance(s.value, (list, tuple)) for s in sets):
        rate = events  # stamps alone: their own rate is the sampling rate
    if rate is None:
        raise ValueError("sampling_rate: needed to convert SpikeTrain, Epoch or time-quantity values "
                         "into sampling units when no AnalogSignal gives it")
    _check_train_rates(sets, rate, events, source)

    if signals:
        starts = [float(_seconds(sig.t_start, "t_start")) for sig in signals]
        if any(abs(t - starts[0]) * rate > _START_TOLERANCE for t in starts):
            raise ValueError("the signals start at different times (t_start "
                             + ", ".join(f"{t:g} s" for t in starts)
                             + "); sample i of every channel must lie at the same time")
        origin = starts[0]
    elif trains:
        origin = min(float(_seconds(train.t_start, "t_start")) for train in trains)
    else:
        origin = 0.0
    time = TimeBase(rate, origin)

    plain = []
    for s in sets:
        if s.kind == "signals":
            plain.append(_signal_channels(s))
        elif s.kind == "trains":
            plain.append(_train_stamps(s, time, events))
        elif events is not None and isinstance(s.value, (list, tuple)) and not _same_rate(events, rate):
            plain.append([rescaled_stamps(t, events, rate) for t in s.value])
        else:
            plain.append(s.value)
    return Converted(plain[0], plain[1] if b is not None else None, _trial_ranges(trials, time), time)
