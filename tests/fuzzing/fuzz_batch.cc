// libFuzzer target for the batch layer (corrkit::Compute): decodes arbitrary
// bytes into a small recording (0 to 4 sampled channels of float32 or
// float64, or 0 to 6 event trains of 32- or 64-bit stamps), a request of
// either family with a fixed trial length or a list of ranges, all pairs or
// a pair list, 1 to 4 threads and per-trial results or not; many of them
// break a rule on purpose. Traps on anything a caller must never see:
//
// - a request that breaks one of the documented rules must be refused with
//   ErrorKind::kInvalidArgument, and one that keeps them all must not be;
//   no other error may leave (nothing is cancelled, nothing is large);
// - with a fixed trial length, every pair's rows must be the bits of the
//   plug-in's engine computing that pair alone (its Compute), NaN where the
//   API leaves a bin without a value (any NaN matching any other);
// - with either layout, every pair's rows (per-trial rows included) must be
//   the bits of the same pair computed alone on one thread, which goes
//   through neither the merged walk, nor lag blocks, nor the thread pool.
// Memory errors and undefined behaviour are caught by the sanitizers.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <variant>
#include <vector>

#include "core/conversions.h"
#include "corrkit/corrkit.h"
#include "rawcorr_analog/lagged_product_correlogram.h"
#include "rawcorr_events/coincidence_correlogram.h"
#include "rawcorr_mixed/triggered_average.h"
#include "segcorr_analog/sample_pair_engine.h"
#include "segcorr_events/event_pair_engine.h"
#include "segcorr_mixed/mixed_pair_engine.h"

namespace {

using namespace corrkit;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One set of the recording with the storage its views point into.
struct Set {
  bool events = false;
  std::vector<std::vector<double>> doubles;
  std::vector<std::vector<float>> floats;
  std::vector<bool> single;  // per channel: float32 storage
  std::int64_t length = 0;
  std::vector<std::vector<std::int64_t>> wide;
  std::vector<std::vector<std::int32_t>> narrow;
  std::vector<bool> is_narrow;  // per train: int32 stamps
  bool descending = false;      // some train breaks the ascending order

  std::size_t size() const { return events ? wide.size() : doubles.size(); }

  DataSet View() const {
    if (events) {
      std::vector<EventTrain> trains;
      for (std::size_t c = 0; c < wide.size(); ++c) {
        const auto count = static_cast<std::int64_t>(wide[c].size());
        trains.push_back(is_narrow[c] ? EventTrain{narrow[c].data(), count, TimeType::kInt32}
                                      : EventTrain{wide[c].data(), count, TimeType::kInt64});
      }
      return DataSet::Events(std::move(trains));
    }
    std::vector<SampledChannel> channels;
    for (std::size_t c = 0; c < doubles.size(); ++c) {
      channels.push_back(single[c] ? SampledChannel{floats[c].data(), SampleType::kFloat32}
                                   : SampledChannel{doubles[c].data(), SampleType::kFloat64});
    }
    return DataSet::Sampled(std::move(channels), length);
  }

  // A channel as the engines take it, a train as 32-bit stamps.
  std::vector<float> Samples(std::size_t c) const {
    if (single[c]) return floats[c];
    std::vector<float> out;
    for (double v : doubles[c]) out.push_back(ToSample(v));
    return out;
  }
  std::vector<std::int32_t> Stamps(std::size_t c) const {
    return std::vector<std::int32_t>(wide[c].begin(), wide[c].end());
  }
};

// The input bytes choose the shapes and the parameters; the samples and
// stamps come from a generator seeded by them, so that a short input still
// makes a recording of varied values (the provider reads zeros once its
// bytes run out).
class Values {
 public:
  explicit Values(FuzzedDataProvider& in)
      : rng_(in.ConsumeIntegral<std::uint32_t>()),
        special_(in.ConsumeIntegralInRange<int>(0, 3)),
        gap_(in.ConsumeIntegralInRange<int>(0, 12)) {}

  // Multiples of 1/8 in [-16, 16), and with `special_` > 0 now and then a
  // NaN, an infinity, a value beyond the float range or one below it.
  double Sample() {
    const std::uint32_t draw = rng_();
    if (special_ > 0 && draw % (64u >> special_) == 0) {
      const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(), -1e300, 1e-40};
      return specials[(draw >> 8) % 4];
    }
    return static_cast<double>(static_cast<std::int8_t>(draw >> 16)) / 8.0;
  }
  // Gaps between stamps: 0 (a repeated stamp) to the chosen largest gap.
  std::int64_t Gap() {
    return static_cast<std::int64_t>(rng_() % static_cast<std::uint32_t>(gap_ + 1));
  }

 private:
  std::minstd_rand rng_;
  int special_, gap_;
};

Set DecodeSet(FuzzedDataProvider& in, bool events, std::int64_t length) {
  Set set;
  set.events = events;
  set.length = length;
  Values values(in);
  // Up to 6 trains (the merged walk takes 4 or more), up to 4 channels.
  const int count = in.ConsumeIntegralInRange<int>(0, events ? 6 : 4);
  for (int c = 0; c < count; ++c) {
    if (events) {
      std::vector<std::int64_t> train;
      std::int64_t t = in.ConsumeIntegralInRange<std::int64_t>(0, 40);
      const int n = in.ConsumeIntegralInRange<int>(0, 60);
      for (int e = 0; e < n; ++e) {
        train.push_back(t);
        t += values.Gap();
      }
      if (n >= 2 && in.ConsumeIntegralInRange<int>(0, 31) == 31) {
        std::swap(train.front(), train.back());
        set.descending |= train.front() > train.back();
      }
      set.narrow.emplace_back(train.begin(), train.end());
      set.wide.push_back(std::move(train));
      set.is_narrow.push_back(in.ConsumeBool());
    } else {
      std::vector<double> samples;
      for (std::int64_t i = 0; i < length; ++i) samples.push_back(values.Sample());
      std::vector<float> rounded;
      for (double v : samples) rounded.push_back(ToSample(v));
      set.doubles.push_back(std::move(samples));
      set.floats.push_back(std::move(rounded));
      set.single.push_back(in.ConsumeBool());
    }
  }
  return set;
}

// A pair's rows: r, and for the scaled family sum and count; with
// keep_trials, its trial sums and counts.
struct Rows {
  std::vector<double> r, sum, count, trial_sum, trial_count;
};

bool SameBits(const std::vector<double>& x, const std::vector<double>& y) {
  return x.size() == y.size() &&
         (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0);
}
// The same bits, but any NaN equal to any other: the batch layer makes the
// NaN that samples carry into a sum canonical, where the engine leaves the
// sign and payload its code path gives.
bool SameValues(const std::vector<double>& x, const std::vector<double>& y) {
  if (x.size() != y.size()) return false;
  for (std::size_t k = 0; k < x.size(); ++k) {
    if (std::isnan(x[k]) && std::isnan(y[k])) continue;
    if (std::memcmp(&x[k], &y[k], sizeof(double)) != 0) return false;
  }
  return true;
}
bool SameRows(const Rows& x, const Rows& y) {
  return SameBits(x.r, y.r) && SameBits(x.sum, y.sum) && SameBits(x.count, y.count) &&
         SameBits(x.trial_sum, y.trial_sum) && SameBits(x.trial_count, y.trial_count);
}

std::vector<double> Slice(const std::vector<double>& values, std::size_t first, std::size_t n) {
  if (values.empty()) return {};
  return std::vector<double>(values.begin() + static_cast<std::ptrdiff_t>(first),
                             values.begin() + static_cast<std::ptrdiff_t>(first + n));
}

Rows RowsOf(const Result& result, std::size_t p) {
  const std::size_t bins = result.bins, k = result.trials.size();
  return {Slice(result.r, p * bins, bins), Slice(result.sum, p * bins, bins),
          Slice(result.count, p * bins, bins), Slice(result.trial_sum, p * k * bins, k * bins),
          Slice(result.trial_count, p * k * bins, k * bins)};
}

template <class Engine>
Rows ScaledRows(const Engine& engine) {
  Rows rows;
  for (std::size_t k = 0; k < engine.BinCount(); ++k) {
    const bool defined = engine.Counts()[k] > 0;
    rows.r.push_back(defined ? static_cast<double>(engine.Correlogram()[k]) : kNaN);
    rows.sum.push_back(defined ? static_cast<double>(engine.Sums()[k]) : kNaN);
    rows.count.push_back(static_cast<double>(engine.Counts()[k]));
  }
  return rows;
}

// The plug-in's engine on pair (i, j) with the fixed trial length t.
Rows EngineRows(const Set& a, const Set& b, std::size_t i, std::size_t j, const Request& request,
                std::int32_t t) {
  const auto* scaled = std::get_if<ScaledParameters>(&request.parameters);
  const auto* classic = std::get_if<ClassicParameters>(&request.parameters);
  const std::int32_t s = scaled ? scaled->segment : 0;
  const std::int32_t w = scaled ? scaled->window : classic->window;
  const std::int32_t fisher = scaled && scaled->fisher ? 1 : 0;
  const std::int32_t flag = classic ? static_cast<std::int32_t>(classic->normalize) : 0;
  std::int32_t error = 0;
  Rows rows;
  if (scaled) {
    if (!a.events) {
      const std::vector<float> x = a.Samples(i), y = b.Samples(j);
      SamplePairEngine engine;
      engine.Setup(s, w, t, error);
      engine.Compute(x.data(), static_cast<std::int32_t>(x.size()), y.data(),
                     static_cast<std::int32_t>(y.size()), fisher);
      rows = ScaledRows(engine);
    } else if (b.events) {
      const std::vector<std::int32_t> x = a.Stamps(i), y = b.Stamps(j);
      EventPairEngine engine;
      engine.Setup(s, w, t, error);
      engine.Compute(x.data(), static_cast<std::int32_t>(x.size()), y.data(),
                     static_cast<std::int32_t>(y.size()), fisher);
      rows = ScaledRows(engine);
    } else {
      const std::vector<std::int32_t> x = a.Stamps(i);
      const std::vector<float> y = b.Samples(j);
      MixedPairEngine engine;
      engine.Setup(s, w, t, error);
      engine.Compute(x.data(), static_cast<std::int32_t>(x.size()), y.data(),
                     static_cast<std::int32_t>(y.size()), fisher);
      rows = ScaledRows(engine);
    }
  } else if (!a.events) {
    const std::vector<float> x = a.Samples(i), y = b.Samples(j);
    LaggedProductCorrelogram engine;
    engine.Setup(w, t, error);
    engine.Compute(x.data(), static_cast<std::int32_t>(x.size()), y.data(),
                   static_cast<std::int32_t>(y.size()), flag);
    for (std::size_t k = 0; k < engine.BinCount(); ++k) {
      rows.r.push_back(x.empty() ? kNaN : static_cast<double>(engine.Correlogram()[k]));
    }
  } else if (b.events) {
    const std::vector<std::int32_t> x = a.Stamps(i), y = b.Stamps(j);
    CoincidenceCorrelogram engine;
    engine.Setup(w, t, error);
    engine.Compute(x.data(), static_cast<std::int32_t>(x.size()), y.data(),
                   static_cast<std::int32_t>(y.size()), flag);
    for (std::size_t k = 0; k < engine.BinCount(); ++k) {
      rows.r.push_back(x.empty() || y.empty() ? kNaN : engine.Correlogram()[k]);
    }
  } else {
    const std::vector<std::int32_t> x = a.Stamps(i);
    const std::vector<float> y = b.Samples(j);
    TriggeredAverage engine;
    engine.Setup(w, t, error);
    engine.Compute(x.data(), static_cast<std::int32_t>(x.size()), y.data(),
                   static_cast<std::int32_t>(y.size()), flag);
    for (std::size_t k = 0; k < engine.BinCount(); ++k) {
      rows.r.push_back(engine.SampleCounts()[k] > 0 ? static_cast<double>(engine.Correlogram()[k])
                                                    : kNaN);
    }
  }
  if (error != 0) __builtin_trap();  // the batch layer accepted what the engine refuses
  return rows;
}

// The documented rules of a request, checked independently of the library.
bool Breaks(const Set& a, const Set* b, const Request& request, int threads) {
  const Set& second = b != nullptr ? *b : a;
  if (!a.events && second.events) return true;  // sampled x events
  if (a.size() == 0 || (b != nullptr && b->size() == 0)) return true;  // a set of nothing
  const auto* scaled = std::get_if<ScaledParameters>(&request.parameters);
  const auto* classic = std::get_if<ClassicParameters>(&request.parameters);
  if (classic) {
    // The normalisations each classic method has: lagged products 0..3,
    // coincidences and triggered averages 0..1.
    const std::int32_t largest = !a.events && !second.events ? 3 : 1;
    const auto flag = static_cast<std::int32_t>(classic->normalize);
    if (flag < 0 || flag > largest) return true;
  }
  const std::int32_t window = scaled ? scaled->window : classic->window;
  if (window < 1) return true;
  if (scaled && scaled->segment < 1) return true;
  if (threads < 0) return true;
  const Trials& trials = request.trials;
  const bool fixed = trials.kind() == Trials::Kind::kFixed;
  if (!fixed && trials.ranges().empty()) return true;  // no trial given
  if (fixed) {
    if (trials.length() < 1 || window > trials.length()) return true;
    if (scaled && scaled->segment > trials.length()) return true;
  }
  if (a.descending || second.descending) return true;
  const bool sampled = !second.events;
  if (!a.events && a.length != second.length) return true;
  for (const TrialRange& range : trials.ranges()) {
    if (range.onset < 0 || range.offset < range.onset) return true;
    if (sampled && range.offset > second.length) return true;
  }
  for (const PairIndex& pair : request.pairs) {
    if (pair.a >= a.size() || pair.b >= second.size()) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // The provider reads zeros once its bytes run out: every choice below
  // gives its common, valid case for zero, and breaks a rule only on a
  // chance of one in 32 (Rare).
  auto rare = [&in] { return in.ConsumeIntegralInRange<int>(0, 31) == 31; };
  Request request;
  const bool classic = in.ConsumeBool();
  // Kinds: sampled x sampled, events x events, events x sampled, and now
  // and then the refused sampled x events. Events x sampled needs B; the
  // others may leave it out (pairs within A).
  const int kinds = rare() ? 3 : in.ConsumeIntegralInRange<int>(0, 2);
  const bool first_events = kinds == 1 || kinds == 2;
  const bool second_events = kinds == 1 || kinds == 3;
  const bool has_b = in.ConsumeBool() || first_events != second_events;
  // Now and then a wide window on longer signals: lags split into blocks
  // across threads take at least 64 bins.
  const bool wide = in.ConsumeIntegralInRange<int>(0, 7) == 7;
  const std::int64_t length = in.ConsumeIntegralInRange<std::int64_t>(0, wide ? 400 : 160);
  const std::int64_t length_b = rare() ? in.ConsumeIntegralInRange<std::int64_t>(0, 160) : length;
  std::int32_t window = wide ? in.ConsumeIntegralInRange<std::int32_t>(15, 90)
                             : in.ConsumeIntegralInRange<std::int32_t>(1, 14);
  if (rare()) window = -in.ConsumeIntegralInRange<std::int32_t>(0, 1);
  std::int32_t segment = in.ConsumeIntegralInRange<std::int32_t>(1, 9);
  if (rare()) segment = -in.ConsumeIntegralInRange<std::int32_t>(0, 1);
  const bool fisher = in.ConsumeBool();
  // 4 is no normalisation of any method: a front end's number cast as it is.
  const auto normalize =
      static_cast<ClassicNormalization>(in.ConsumeIntegralInRange<std::int32_t>(0, 4));
  if (classic) {
    request.parameters = ClassicParameters{window, normalize};
  } else {
    request.parameters = ScaledParameters{segment, window, fisher};
  }
  RunOptions run;
  run.threads = rare() ? -1 : in.ConsumeIntegralInRange<int>(1, 4);
  request.keep_trials = in.ConsumeBool();
  if (!in.ConsumeBool()) {
    // T from W up (or, rarely, anything from -2 on); the scaled family
    // needs S <= T too, which a random S breaks now and then.
    std::int64_t t = window + in.ConsumeIntegralInRange<std::int64_t>(0, wide ? 300 : 50);
    if (rare()) t = in.ConsumeIntegralInRange<std::int64_t>(-2, 20);
    request.trials = Trials::Fixed(t);
  } else {
    std::vector<TrialRange> ranges;
    const int count = in.ConsumeIntegralInRange<int>(1, 5) - (rare() ? 1 : 0);
    for (int r = 0; r < count; ++r) {
      TrialRange range;
      range.onset = in.ConsumeIntegralInRange<std::int64_t>(0, 170);
      range.offset = range.onset + in.ConsumeIntegralInRange<std::int64_t>(0, wide ? 300 : 90);
      if (rare()) range.onset = -1;
      if (rare()) range.offset = range.onset - 1;
      ranges.push_back(range);
    }
    request.trials = Trials::List(std::move(ranges));
  }
  const Set a = DecodeSet(in, first_events, length);
  const Set b = DecodeSet(in, second_events, length_b);
  const Set* second = has_b ? &b : nullptr;
  if (in.ConsumeBool()) {
    // Pairs within the sets, or now and then one past their end.
    const std::size_t n_a = a.size(), n_b = has_b ? b.size() : a.size();
    const int count = in.ConsumeIntegralInRange<int>(1, 6);
    for (int p = 0; p < count; ++p) {
      PairIndex pair{in.ConsumeIntegral<std::uint8_t>() % std::max<std::size_t>(n_a, 1),
                     in.ConsumeIntegral<std::uint8_t>() % std::max<std::size_t>(n_b, 1)};
      if (rare()) pair.b = n_b;
      request.pairs.push_back(pair);
    }
  }
  const DataSet view_a = a.View(), view_b = b.View();
  const DataSet* view_second = has_b ? &view_b : nullptr;

  const bool breaks = Breaks(a, second, request, run.threads);
  Result result;
  try {
    result = Compute(view_a, view_second, request, run);
  } catch (const Error& error) {
    if (!breaks || error.kind() != ErrorKind::kInvalidArgument) __builtin_trap();
    return 0;
  }
  if (breaks) __builtin_trap();  // a broken rule went through

  const Set& other = has_b ? b : a;
  const std::int64_t t = request.trials.length();
  for (std::size_t p = 0; p < result.pairs.size(); ++p) {
    const PairIndex pair = result.pairs[p];
    const Rows rows = RowsOf(result, p);
    if (t > 0) {
      const Rows engine =
          EngineRows(a, other, pair.a, pair.b, request, static_cast<std::int32_t>(t));
      if (!SameValues(engine.r, rows.r) || !SameValues(engine.sum, rows.sum) ||
          !SameValues(engine.count, rows.count)) {
        __builtin_trap();
      }
    }
    Request alone = request;
    alone.pairs = {pair};
    RunOptions one;
    one.threads = 1;
    if (!SameRows(RowsOf(Compute(view_a, view_second, alone, one), 0), rows)) __builtin_trap();
  }
  return 0;
}
