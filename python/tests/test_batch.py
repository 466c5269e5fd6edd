"""corrkit.scaled and corrkit.classic against the plug-in functions (which
test_plugins.py holds to the .mex files): every pair of every method, trial
lists, pairs, per-trial arrays and their layout, thread counts, and inputs
read where they lie."""

import numpy as np
import pytest

import corrkit
from corrkit import _batch
from octave_bridge import same_bits

S, W, T = 25, 30, 200


@pytest.fixture(scope="module")
def recording():
    """Three channels of 1200 samples (six whole trials of T), three trains
    inside them; float64 values that float32 holds exactly, so that both
    dtypes describe the same recording."""
    rng = np.random.default_rng(3)
    i = np.arange(1200)
    channels = np.stack([np.sin(0.3 * (i + 2 * c)) + 0.7 * rng.standard_normal(1200) for c in range(3)])
    channels = channels.astype(np.float32).astype(np.float64)
    trains = [np.flatnonzero(rng.random(1200) < 0.06).astype(np.int64) for _ in range(3)]
    trains[1] = np.sort(np.concatenate([trains[1], trains[1][:5]]))  # repeated stamps
    return channels, trains


# (family, kinds of a and b, flag, the plug-in of the method)
METHODS = [
    ("scaled", "sampled", "sampled", 0, "segcorr_analog"),
    ("scaled", "sampled", "sampled", 1, "segcorr_analog"),
    ("scaled", "events", "events", 0, "segcorr_events"),
    ("scaled", "events", "events", 1, "segcorr_events"),
    ("scaled", "events", "sampled", 0, "segcorr_mixed"),
    ("scaled", "events", "sampled", 1, "segcorr_mixed"),
    ("classic", "sampled", "sampled", 0, "rawcorr_analog"),
    ("classic", "sampled", "sampled", 1, "rawcorr_analog"),
    ("classic", "sampled", "sampled", 2, "rawcorr_analog"),
    ("classic", "sampled", "sampled", 3, "rawcorr_analog"),
    ("classic", "events", "events", 0, "rawcorr_events"),
    ("classic", "events", "events", 1, "rawcorr_events"),
    ("classic", "events", "sampled", 0, "rawcorr_mixed"),
    ("classic", "events", "sampled", 1, "rawcorr_mixed"),
]
METHOD_IDS = [f"{m[4]}-{m[3]}" for m in METHODS]


def run(method, recording, **options):
    family, kind_a, kind_b, flag, _ = method
    channels, trains = recording
    a = trains if kind_a == "events" else channels
    b = trains if kind_b == "events" else channels
    options.setdefault("trials", T)
    if family == "scaled":
        return corrkit.scaled(a, b, segment=S, window=W, fisher=bool(flag), **options)
    return corrkit.classic(a, b, window=W, normalize=flag, **options)


def plugin_rows(method, recording, i, j, t=T):
    family, kind_a, kind_b, flag, plugin = method
    channels, trains = recording
    a = trains[i] if kind_a == "events" else channels[i]
    b = trains[j] if kind_b == "events" else channels[j]
    head = [S, W, t] if family == "scaled" else [W, t]
    return getattr(corrkit, plugin)(*head, a, b, flag)


@pytest.mark.parametrize("method", METHODS, ids=METHOD_IDS)
def test_every_pair_equals_the_plugin_bit_for_bit(method, recording):
    res = run(method, recording)
    n = 3
    bins = 2 * W + 1
    assert res.r.shape == (n, n, bins)
    assert res.method == {"segcorr_analog": "pearson", "segcorr_events": "phi",
                          "segcorr_mixed": "point-biserial", "rawcorr_analog": "lagged-product",
                          "rawcorr_events": "coincidence", "rawcorr_mixed": "triggered-average"}[method[4]]
    assert np.array_equal(res.lags, np.arange(-W, W + 1))
    assert np.array_equal(res.trials, [[k * T, (k + 1) * T] for k in range(6)])
    for i in range(n):
        for j in range(n):
            expected = plugin_rows(method, recording, i, j)
            assert same_bits(res.r[i, j], expected[0]), (i, j)
            if method[0] == "scaled":
                assert same_bits(res.sum[i, j], expected[1]), (i, j)
                assert same_bits(res.count[i, j], expected[2]), (i, j)
    if method[0] == "classic":
        assert res.sum is None and res.count is None


@pytest.mark.parametrize("method", METHODS, ids=METHOD_IDS)
def test_a_list_of_the_fixed_trials_and_explicit_pairs_give_the_same_bits(method, recording):
    fixed = run(method, recording, keep_trials=True)
    pairs = np.array([[2, 0], [0, 0], [1, 2], [2, 0]])
    listed = run(method, recording, trials=fixed.trials, pairs=pairs, keep_trials=True, threads=3)
    k, bins = fixed.trials.shape[0], 2 * W + 1
    assert listed.r.shape == (4, bins) and not listed.all_pairs
    assert listed.trial_sum.shape == (4, k, bins) and fixed.trial_sum.shape == (3, 3, k, bins)
    assert np.array_equal(listed.pairs, pairs)
    for p, (i, j) in enumerate(pairs):
        assert same_bits(listed.r[p], fixed.r[i, j])
        assert same_bits(listed.trial_sum[p], fixed.trial_sum[i, j])
        assert same_bits(listed.trial_count[p], fixed.trial_count[i, j])
        if method[0] == "scaled":
            assert same_bits(listed.sum[p], fixed.sum[i, j])
            assert same_bits(listed.count[p], fixed.count[i, j])


def test_per_trial_arrays_are_each_trials_own_correlogram(recording):
    """trial_sum[i, j, k] is the plug-in on trial k of channels i and j alone."""
    channels, _ = recording
    res = corrkit.scaled(channels, segment=S, window=W, trials=T, keep_trials=True)
    for i, j, k in [(0, 1, 0), (1, 0, 3), (2, 2, 5), (0, 2, 4)]:
        cut = slice(k * T, (k + 1) * T)
        expected = corrkit.segcorr_analog(S, W, T, channels[i, cut], channels[j, cut], 0)
        assert same_bits(res.trial_sum[i, j, k], expected[1])
        assert same_bits(res.trial_count[i, j, k], expected[2])


def test_threads_and_omitted_b_change_no_bit(recording):
    channels, trains = recording
    reference = corrkit.scaled(trains, trains, segment=S, window=W, trials=T, threads=1)
    for threads in (2, 7, None):
        other = corrkit.scaled(trains, segment=S, window=W, trials=T, threads=threads)
        assert same_bits(other.r, reference.r) and same_bits(other.count, reference.count)


def test_inputs_of_other_dtypes_give_the_bits_of_their_values(recording):
    """float32 channels are the float64 ones rounded (here exactly); int32
    trains the int64 ones; float trains are truncated toward zero; integer
    samples are converted through float64, like the plug-ins do."""
    channels, trains = recording
    base = corrkit.classic(trains, channels, window=W, trials=T)
    assert same_bits(corrkit.classic([t.astype(np.int32) for t in trains], channels.astype(np.float32),
                                     window=W, trials=T).r, base.r)
    fractional = [t + 0.9 for t in trains]
    assert same_bits(corrkit.classic(fractional, channels, window=W, trials=T).r, base.r)
    as_lists = [list(map(int, t)) for t in trains]
    assert same_bits(corrkit.classic(as_lists, channels, window=W, trials=T).r, base.r)
    small = np.round(channels * 100).astype(np.int16)
    assert same_bits(corrkit.classic(small, window=W, trials=T).r,
                     corrkit.classic(small.astype(np.float64), window=W, trials=T).r)


def test_channels_and_trains_the_library_reads_as_they_are_are_not_copied(recording):
    channels, trains = recording
    x32 = channels.astype(np.float32)
    for array in (x32, channels, x32[::2], channels[1]):
        prepared = _batch._as_channels(array, "a")
        assert prepared.__array_interface__["data"][0] == array.__array_interface__["data"][0]
    for dtype in (np.int32, np.int64):
        train = trains[0].astype(dtype)
        assert _batch._as_time_stamps(train, "a").__array_interface__["data"][0] == \
            train.__array_interface__["data"][0]
    # (samples, channels) arrays seen as channels (.T), every other sample,
    # and int16 samples are read where they lie too; negative strides are
    # copied.
    small = np.round(channels * 100).astype(np.int16)
    for array in (x32.T.copy().T, channels.T.copy().T, small, small.T.copy().T, x32[:, ::2]):
        prepared = _batch._as_channels(array, "a")
        assert prepared.__array_interface__["data"][0] == array.__array_interface__["data"][0]
        assert prepared.strides == array.strides
    assert _batch._as_channels(x32[:, ::-1], "a").flags.c_contiguous


@pytest.mark.parametrize("dtype", [np.float32, np.float64, np.int16])
def test_channels_in_any_layout_give_the_bits_of_contiguous_ones(recording, dtype):
    """A (samples, channels) recording passed as its transpose, and a view
    of every other sample, against the same samples copied channel by
    channel: the same bits for the scaled and classic families (direct and
    FFT), with the strided channels on both sides."""
    channels, trains = recording
    values = np.round(channels * 1000) if dtype == np.int16 else channels
    recorded = np.ascontiguousarray(values.T.astype(dtype))   # (samples, channels)
    calls = [
        lambda x, y: corrkit.scaled(x, y, segment=S, window=W, trials=T),
        lambda x, y: corrkit.classic(x, y, window=W, trials=T, normalize=3),
        lambda x, y: corrkit.classic(x, y, window=W, trials=T, method="fft"),
        lambda x, y: corrkit.classic(trains, y, window=W, trials=T, normalize=1),
    ]
    for view in (recorded.T, recorded[::2].T):
        contiguous = np.ascontiguousarray(view)
        assert not view.flags.c_contiguous
        for call in calls:
            assert same_bits(call(view, view).r, call(contiguous, contiguous).r)


def test_result_arrays_are_the_library_buffers_and_stay_valid(recording):
    channels, _ = recording
    expected = corrkit.scaled(channels, segment=S, window=W, trials=T, keep_trials=True)
    expected = {name: getattr(expected, name).copy() for name in ("r", "sum", "count", "trial_sum")}
    res = corrkit.scaled(channels, segment=S, window=W, trials=T, keep_trials=True)
    assert not res.r.flags.owndata and res.r.base is not None
    # Views of the library's buffers, kept while their result goes.
    views = {name: getattr(res, name) for name in expected}
    del res
    import gc
    gc.collect()
    # Buffers freed with the result would now be reused by these (results
    # of the same sizes, other arrays) or unmapped, and read back wrong.
    others = [corrkit.scaled(channels[::-1], segment=S, window=W, trials=T, keep_trials=True)
              for _ in range(3)]
    junk = [np.full(v.size, -7.0) for v in views.values() for _ in range(3)]
    for name, view in views.items():
        assert same_bits(view, expected[name]), name
    del others, junk


def test_progress_rises_to_one(recording):
    channels, _ = recording
    seen = []
    corrkit.scaled(channels, segment=S, window=W, trials=T, progress=seen.append)
    assert seen and seen[-1] == 1.0 and all(0 <= x <= 1 for x in seen)
    assert seen == sorted(seen)


def test_progress_bar_with_tqdm(recording, capsys):
    pytest.importorskip("tqdm")
    channels, _ = recording
    corrkit.scaled(channels, segment=S, window=W, trials=T, progress=True)
    assert "corrkit.scaled" in capsys.readouterr().err


def test_a_failing_progress_callback_ends_the_call_with_its_exception(recording):
    channels, _ = recording

    def fail(fraction):
        raise ZeroDivisionError("from the callback")

    with pytest.raises(ZeroDivisionError, match="from the callback"):
        corrkit.scaled(channels, segment=S, window=W, trials=T, progress=fail)


def test_empty_trains_and_all_empty_inputs(recording):
    channels, trains = recording
    res = corrkit.classic([trains[0], np.array([], dtype=np.int64)], window=W, trials=T)
    expected = corrkit.rawcorr_events(W, T, trains[0], [], 0)
    assert same_bits(res.r[0, 1], expected[0])
    nothing = corrkit.scaled([[], []], segment=S, window=W, trials=T, keep_trials=True)
    assert nothing.trials.shape == (0, 2) and nothing.trial_sum.shape == (2, 2, 0, 2 * W + 1)
    assert np.isnan(nothing.r).all() and (nothing.count == 0).all()


def test_the_fft_method_gives_the_direct_sums_to_rounding():
    rng = np.random.default_rng(5)
    lfp = rng.standard_normal((3, 6000)).astype(np.float32)
    direct = corrkit.classic(lfp, window=150, trials=2000, normalize=1)
    try:
        fft = corrkit.classic(lfp, window=150, trials=2000, normalize=1, method="fft")
    except ValueError as error:
        if "built without it" in str(error):
            pytest.skip(str(error))
        raise
    assert fft.r.shape == direct.r.shape
    # The direct sums are single precision; the FFT's are double.
    assert np.allclose(fft.r, direct.r, rtol=1e-4, atol=1e-6 * np.abs(direct.r).max())


def test_a_nan_sample_spoils_classic_lags_and_drops_scaled_segments(recording):
    """IEEE arithmetic and the plug-ins' rules, nothing of corrkit's own: a
    NaN sample (mid-trial, W inside both edges) makes every lag of every
    classic pair with its channel NaN; the scaled segment that holds it is
    left out of its lag (one fewer count, two in the channel's own
    correlogram), and no scaled bin becomes NaN."""
    channels, _ = recording
    spoilt = channels.copy()
    spoilt[0, 2 * T + T // 2] = np.nan
    lags = 2 * W + 1
    classic = corrkit.classic(spoilt, window=W, trials=T).r
    clean = corrkit.classic(channels, window=W, trials=T).r
    for i in range(3):
        for j in range(3):
            if i == 0 or j == 0:
                assert np.isnan(classic[i, j]).all(), (i, j)
            else:
                assert same_bits(classic[i, j], clean[i, j]), (i, j)
    with_nan = corrkit.scaled(spoilt, segment=S, window=W, trials=T)
    without = corrkit.scaled(channels, segment=S, window=W, trials=T)
    assert not np.isnan(with_nan.r).any()
    dropped = without.count - with_nan.count
    for i in range(3):
        for j in range(3):
            most = 2 if i == j == 0 else 1 if 0 in (i, j) else 0
            assert ((dropped[i, j] >= 0) & (dropped[i, j] <= most)).all(), (i, j)
            assert dropped[i, j][W] == (1 if most else 0), (i, j)
    assert dropped.shape[-1] == lags
