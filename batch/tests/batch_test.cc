// The batch layer against the plug-ins' engines: the same bits for every
// pair, every trial layout that describes the same data, and every thread
// count; refusals that name the argument; cancellation and results too
// large for the machine.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "batch/tests/batch_fixtures.h"
#include "corrkit/corrkit.h"

namespace corrkit::testing {
namespace {

// A recording for every method: three channels of 1234 samples (a partial
// last trial with T = 200), and three trains that run 66 units past the
// signals' end, into that last trial.
struct Recording {
  std::vector<std::vector<double>> channels = RandomChannels(3, 1234, 7);
  std::vector<std::vector<std::int64_t>> trains = RandomTrains(3, 1300, 0.06, 11);
  DataSet sampled = SampledSet(channels);
  DataSet events = EventSet(trains);
};

struct MethodCase {
  const char* name;
  Family family;
  bool events_a, events_b;
  std::int32_t flag;
};

const MethodCase kMethods[] = {
    {"pearson", Family::kScaled, false, false, 0},
    {"pearson fisher", Family::kScaled, false, false, 1},
    {"phi", Family::kScaled, true, true, 0},
    {"phi fisher", Family::kScaled, true, true, 1},
    {"point-biserial", Family::kScaled, true, false, 0},
    {"point-biserial fisher", Family::kScaled, true, false, 1},
    {"lagged-product raw", Family::kClassic, false, false, 0},
    {"lagged-product /Z", Family::kClassic, false, false, 1},
    {"lagged-product mean*Z", Family::kClassic, false, false, 2},
    {"lagged-product mean", Family::kClassic, false, false, 3},
    {"coincidence", Family::kClassic, true, true, 0},
    {"coincidence per reference", Family::kClassic, true, true, 1},
    {"triggered-average", Family::kClassic, true, false, 1},
    {"triggered-average scaled", Family::kClassic, true, false, 0},
};

constexpr std::int32_t kS = 25, kW = 30, kT = 200;

Request MakeRequest(const MethodCase& method, Trials trials) {
  return RequestOf(method.family, kS, kW, method.flag, std::move(trials));
}

// The plug-in's rows for pair (i, j) of the recording.
Rows PluginRows(const MethodCase& method, const Recording& rec, std::size_t i, std::size_t j,
                std::int32_t t = kT) {
  const bool scaled = method.family == Family::kScaled;
  if (!method.events_a) {
    const auto a = ToFloat(rec.channels[i]), b = ToFloat(rec.channels[j]);
    return scaled ? ScaledPluginRows<SamplePairEngine>(kS, kW, t, a, b, method.flag)
                  : ClassicPluginRows<LaggedProductCorrelogram>(kW, t, a, b, method.flag);
  }
  const auto a = ToInt32(rec.trains[i]);
  if (method.events_b) {
    const auto b = ToInt32(rec.trains[j]);
    return scaled ? ScaledPluginRows<EventPairEngine>(kS, kW, t, a, b, method.flag)
                  : ClassicPluginRows<CoincidenceCorrelogram>(kW, t, a, b, method.flag);
  }
  const auto b = ToFloat(rec.channels[j]);
  return scaled ? ScaledPluginRows<MixedPairEngine>(kS, kW, t, a, b, method.flag)
                : ClassicPluginRows<TriggeredAverage>(kW, t, a, b, method.flag);
}

Result RunBatch(const MethodCase& method, const Recording& rec, Trials trials, int threads) {
  const DataSet& a = method.events_a ? rec.events : rec.sampled;
  const DataSet& b = method.events_b ? rec.events : rec.sampled;
  return Compute(a, &b, MakeRequest(method, std::move(trials)), Threads(threads));
}

TEST(Batch, EveryPairEqualsThePluginBitForBit) {
  const Recording rec;
  for (const MethodCase& method : kMethods) {
    for (int threads : {1, 3, 16}) {
      SCOPED_TRACE(std::string(method.name) + ", threads " + std::to_string(threads));
      const Result result = RunBatch(method, rec, Trials::Fixed(kT), threads);
      ASSERT_EQ(result.pair_count(), 9u);
      for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
          ExpectSameRows(PluginRows(method, rec, i, j), BatchRows(result, result.PairOf(i, j)),
                         "pair " + std::to_string(i) + "," + std::to_string(j));
        }
      }
    }
  }
}

TEST(Batch, TrialListOfTheFixedLayoutGivesTheSameBits) {
  const Recording rec;
  for (const MethodCase& method : kMethods) {
    SCOPED_TRACE(method.name);
    const Result fixed = RunBatch(method, rec, Trials::Fixed(kT), 4);
    const Result listed = RunBatch(method, rec, Trials::List(fixed.trials), 4);
    // The last trial of a sampled layout ends at the signals' end; its
    // events past that end belong to it only in the fixed layout, where
    // the plug-ins count them. Against a signal the list stops there.
    if (method.events_a && !method.events_b) {
      EXPECT_EQ(fixed.trials.back().offset, 1234);
      continue;
    }
    EXPECT_TRUE(SameBits(fixed.r, listed.r));
    EXPECT_TRUE(SameBits(fixed.sum, listed.sum));
    EXPECT_TRUE(SameBits(fixed.count, listed.count));
  }
}

// Trials at arbitrary onsets (overlapping, with gaps) against the same data
// cut out and laid end to end with a fixed length. Two event trains share a
// segment grid on their common time axis, whose first segment (around time
// 0) is twice as wide: for them the onsets are multiples of S and the cut
// trials start one trial later, so that no trial lies at time 0 in either.
TEST(Batch, TrialListEqualsTheDataCutAndConcatenated) {
  const Recording source{RandomChannels(3, 5000, 21), RandomTrains(3, 5000, 0.05, 23)};
  const std::int64_t length = 300;
  const std::vector<std::int64_t> onsets = {100, 700, 650, 2000, 3100, 4600};
  std::vector<TrialRange> ranges;
  for (std::int64_t onset : onsets) ranges.push_back({onset, onset + length});

  Recording cut, cut_later;
  for (Recording* r : {&cut, &cut_later}) {
    r->channels.assign(3, {});
    r->trains.assign(3, {});
  }
  for (std::size_t c = 0; c < 3; ++c) {
    for (std::size_t k = 0; k < onsets.size(); ++k) {
      const std::int64_t onset = onsets[k];
      cut.channels[c].insert(cut.channels[c].end(), source.channels[c].begin() + onset,
                             source.channels[c].begin() + onset + length);
      for (std::int64_t t : source.trains[c]) {
        if (t >= onset && t < onset + length) {
          cut.trains[c].push_back(static_cast<std::int64_t>(k) * length + (t - onset));
          cut_later.trains[c].push_back(static_cast<std::int64_t>(k + 1) * length + (t - onset));
        }
      }
    }
  }
  cut.sampled = SampledSet(cut.channels);
  cut.events = EventSet(cut.trains);
  cut_later.events = EventSet(cut_later.trains);

  for (const MethodCase& method : kMethods) {
    SCOPED_TRACE(method.name);
    const bool phi = method.events_a && method.events_b && method.family == Family::kScaled;
    const Recording& concatenated = phi ? cut_later : cut;
    const Result listed = RunBatch(method, source, Trials::List(ranges), 2);
    const Result fixed = RunBatch(method, concatenated, Trials::Fixed(length), 2);
    EXPECT_TRUE(SameBits(fixed.r, listed.r));
    EXPECT_TRUE(SameBits(fixed.sum, listed.sum));
    EXPECT_TRUE(SameBits(fixed.count, listed.count));
    // And the concatenation is what the plug-in computes.
    ExpectSameRows(PluginRows(method, concatenated, 0, 2, static_cast<std::int32_t>(length)),
                   BatchRows(listed, listed.PairOf(0, 2)), "pair 0,2 against the plug-in");
  }
}

// Per-trial results are each trial's own correlogram: the plug-in on that
// trial's data alone (one trial of its own length; for two event trains,
// whose segment grid is the common time axis, the trial's events at their
// own times in one trial that reaches to its offset).
TEST(Batch, PerTrialResultsEqualThePluginOnEachTrialAlone) {
  const Recording source{RandomChannels(2, 3000, 31), RandomTrains(2, 3000, 0.08, 37)};
  const std::vector<TrialRange> ranges = {{0, 400}, {500, 1300}, {1250, 1500}, {2000, 3000}};
  for (const MethodCase& method : kMethods) {
    SCOPED_TRACE(method.name);
    const DataSet& a = method.events_a ? source.events : source.sampled;
    const DataSet& b = method.events_b ? source.events : source.sampled;
    Request request = MakeRequest(method, Trials::List(ranges));
    request.keep_trials = true;
    const Result result = Compute(a, &b, request, Threads(3));
    const std::size_t p = result.PairOf(0, 1), bins = result.bins, k_count = ranges.size();
    ASSERT_EQ(result.trial_sum.size(), result.pair_count() * k_count * bins);
    for (std::size_t k = 0; k < k_count; ++k) {
      SCOPED_TRACE("trial " + std::to_string(k));
      const TrialRange range = ranges[k];
      const auto t = static_cast<std::int32_t>(range.offset - range.onset);
      Recording trial;
      trial.channels.assign(2, {});
      trial.trains.assign(2, {});
      for (std::size_t c = 0; c < 2; ++c) {
        trial.channels[c].assign(source.channels[c].begin() + range.onset,
                                 source.channels[c].begin() + range.offset);
        const bool phi = method.events_a && method.events_b && method.family == Family::kScaled;
        for (std::int64_t time : source.trains[c]) {
          if (time >= range.onset && time < range.offset) {
            trial.trains[c].push_back(phi ? time : time - range.onset);
          }
        }
      }
      const std::vector<double> sums(result.trial_sum.begin() + (p * k_count + k) * bins,
                                     result.trial_sum.begin() + (p * k_count + k + 1) * bins);
      const std::vector<double> counts(result.trial_count.begin() + (p * k_count + k) * bins,
                                       result.trial_count.begin() + (p * k_count + k + 1) * bins);
      if (method.family == Family::kScaled) {
        const bool phi = method.events_a && method.events_b;
        const Rows expected =
            PluginRows(method, trial, 0, 1, phi ? static_cast<std::int32_t>(range.offset) : t);
        EXPECT_TRUE(SameBits(expected.sum, sums));
        EXPECT_TRUE(SameBits(expected.count, counts));
      } else if (!method.events_a) {
        const MethodCase raw = {"raw", Family::kClassic, false, false, 0};
        EXPECT_TRUE(SameBits(PluginRows(raw, trial, 0, 1, t).r, sums));
        for (std::size_t x = 0; x < bins; ++x) {
          const std::int64_t d = static_cast<std::int64_t>(x) - kW;
          EXPECT_EQ(counts[x], static_cast<double>(t - (d < 0 ? -d : d)));
        }
      } else if (method.events_b) {
        const MethodCase raw = {"raw", Family::kClassic, true, true, 0};
        EXPECT_TRUE(SameBits(PluginRows(raw, trial, 0, 1, t).r, sums));
        const double references =
            trial.trains[0].empty() || trial.trains[1].empty() ? 0.0 : double(trial.trains[0].size());
        for (double c : counts) EXPECT_EQ(c, references);
      } else {
        const MethodCase mean = {"mean", Family::kClassic, true, false, 1};
        const Rows expected = PluginRows(mean, trial, 0, 1, t);
        for (std::size_t x = 0; x < bins; ++x) {
          const double quotient =
              counts[x] > 0 ? double(float(sums[x]) / float(counts[x])) : kNaN;
          EXPECT_TRUE(SameBits(std::vector<double>{expected.r[x]}, std::vector<double>{quotient}))
              << "bin " << x;
        }
      }
    }
  }
}

TEST(Batch, EveryThreadCountGivesTheSameBits) {
  const Recording rec{RandomChannels(5, 2000, 41), RandomTrains(6, 2000, 0.05, 43)};
  for (const MethodCase& method : kMethods) {
    SCOPED_TRACE(method.name);
    const Result one = RunBatch(method, rec, Trials::Fixed(kT), 1);
    for (int threads = 2; threads <= 16; ++threads) {
      const Result many = RunBatch(method, rec, Trials::Fixed(kT), threads);
      EXPECT_TRUE(SameBits(one.r, many.r)) << threads << " threads";
      EXPECT_TRUE(SameBits(one.sum, many.sum)) << threads << " threads";
    }
  }
}

TEST(Batch, Float32ChannelsAreTheRoundedFloat64Ones) {
  const Recording rec;
  std::vector<std::vector<float>> narrow;
  for (const auto& c : rec.channels) narrow.push_back(ToFloat(c));
  const DataSet single = SampledSet32(narrow);
  for (const MethodCase& method : kMethods) {
    if (method.events_b) continue;
    SCOPED_TRACE(method.name);
    const DataSet& a = method.events_a ? rec.events : single;
    const Result wide = RunBatch(method, rec, Trials::Fixed(kT), 2);
    const Result from_single =
        Compute(a, &single, MakeRequest(method, Trials::Fixed(kT)), Threads(2));
    EXPECT_TRUE(SameBits(wide.r, from_single.r));
  }
}

TEST(Batch, ExplicitPairsAndOmittedB) {
  const Recording rec;
  const MethodCase& method = kMethods[0];
  Request request = MakeRequest(method, Trials::Fixed(kT));
  const Result all = Compute(rec.sampled, nullptr, request, Threads(2));
  EXPECT_EQ(all.pair_count(), 9u);
  request.pairs = {{2, 0}, {1, 1}, {2, 0}};
  const Result listed = Compute(rec.sampled, nullptr, request, Threads(2));
  ASSERT_EQ(listed.pair_count(), 3u);
  EXPECT_FALSE(listed.all_pairs);
  for (std::size_t p = 0; p < 3; ++p) {
    const PairIndex pair = request.pairs[p];
    ExpectSameRows(BatchRows(all, all.PairOf(pair.a, pair.b)), BatchRows(listed, p),
                   "listed pair " + std::to_string(p));
  }
}

// Times past 32 bits: a recording moved later by 5e9 units (a multiple of
// S) with its trials gives the same bits. (Its first trial starts after
// the double-width segment that two trains' grid has around time 0.)
TEST(Batch, EventTimesBeyond32BitsGiveTheSameBits) {
  const auto trains = RandomTrains(3, 2000, 0.05, 51);
  const std::int64_t shift = 5000000000LL;
  std::vector<std::vector<std::int64_t>> late = trains;
  for (auto& train : late) {
    for (auto& t : train) t += shift;
  }
  const DataSet early_set = EventSet(trains), late_set = EventSet(late);
  const std::vector<TrialRange> early_trials = {{100, 700}, {700, 1500}, {1500, 2000}};
  std::vector<TrialRange> late_trials = early_trials;
  for (auto& range : late_trials) {
    range.onset += shift;
    range.offset += shift;
  }
  for (const MethodCase& method : kMethods) {
    if (!method.events_a || !method.events_b) continue;
    SCOPED_TRACE(method.name);
    const Result early =
        Compute(early_set, nullptr, MakeRequest(method, Trials::List(early_trials)), Threads(2));
    const Result later =
        Compute(late_set, nullptr, MakeRequest(method, Trials::List(late_trials)), Threads(2));
    EXPECT_TRUE(SameBits(early.r, later.r));
    EXPECT_TRUE(SameBits(early.count, later.count));
  }
}

// The plug-ins publish the undefined marker's value as NaN; here a bin is
// undefined by what it holds, so a real sum of -1e8 stays a number.
TEST(Batch, ARealValueEqualToTheUndefinedMarkerStaysANumber) {
  const std::vector<std::vector<double>> a = {{1e4}}, b = {{-1e4}};
  const DataSet sa = SampledSet(a), sb = SampledSet(b);
  const Result result = Compute(sa, &sb, ClassicRequest(1, Trials::Fixed(1)));
  EXPECT_EQ(result.r[1], -1e8);
  const MethodCase raw = {"raw", Family::kClassic, false, false, 0};
  (void)raw;
  const Rows plugin = ClassicPluginRows<LaggedProductCorrelogram>(1, 1, ToFloat(a[0]), ToFloat(b[0]), 0);
  EXPECT_TRUE(std::isnan(plugin.r[1]));
}

TEST(Batch, EmptyInputsHaveNoValues) {
  const std::vector<std::vector<std::int64_t>> trains = {{}, {3, 9, 40}};
  const DataSet events = EventSet(trains);
  const Result result = Compute(events, nullptr, ClassicRequest(2, Trials::Fixed(50)));
  for (std::size_t k = 0; k < result.bins; ++k) {
    EXPECT_TRUE(std::isnan(result.R(result.PairOf(0, 1))[k]));
    EXPECT_TRUE(std::isnan(result.R(result.PairOf(1, 0))[k]));
    EXPECT_FALSE(std::isnan(result.R(result.PairOf(1, 1))[k]));
  }
  EXPECT_EQ(result.R(result.PairOf(1, 1))[2], 3.0);  // every event meets itself
}

struct Refusal {
  const char* name;
  std::function<void(Request&, RunOptions&)> change;
  bool events;  // on event trains instead of channels
  const char* message;
};

TEST(Batch, RefusesWhatCannotBeComputedAndNamesIt) {
  const Recording rec;
  const Refusal refusals[] = {
      {"W = 0", [](Request& r, auto&) { Scaled(r).window = 0; }, false, "window: W must be at least 1, got 0"},
      {"S = 0", [](Request& r, auto&) { Scaled(r).segment = 0; }, false, "segment: S must be at least 1, got 0"},
      {"W > T", [](Request& r, auto&) { Scaled(r).window = 201; }, false, "window: W = 201 exceeds the trial length T = 200"},
      {"S > T", [](Request& r, auto&) { Scaled(r).segment = 300; }, false, "segment: S = 300 exceeds the trial length T = 200"},
      {"threads < 0", [](Request&, RunOptions& run) { run.threads = -1; }, false, "threads: must be 0 (all cores) or more, got -1"},
      {"no trials", [](Request& r, auto&) { r.trials = Trials(); }, false, "trials: give a fixed trial length T > 0"},
      {"negative T", [](Request& r, auto&) { r.trials = Trials::Fixed(-5); }, false, "trials: the trial length T must be positive, got -5"},
      {"T = 0", [](Request& r, auto&) { r.trials = Trials::Fixed(0); }, false, "trials: the trial length T must be positive, got 0"},
      {"an empty list", [](Request& r, auto&) { r.trials = Trials::List({}); }, false, "trials: the list of ranges is empty"},
      {"the whole recording of channels", [](Request& r, auto&) { r.trials = Trials::Whole(); }, false, "trials: the whole recording as one trial is for event trains alone"},
      {"negative onset", [](Request& r, auto&) { r.trials = Trials::List({{0, 100}, {-3, 50}}); }, false, "trials: range 1 has a negative onset (-3)"},
      {"offset before onset", [](Request& r, auto&) { r.trials = Trials::List({{40, 30}}); }, false, "trials: range 0 ends (30) before it begins (40)"},
      {"past the signal", [](Request& r, auto&) { r.trials = Trials::List({{1000, 1300}}); }, false, "trials: range 0 ends at 1300, past the end of the signals (1234 samples)"},
      {"trial too long", [](Request& r, auto&) { r.trials = Trials::List({{0, 3000000000LL}}); }, true, "trials: range 0 spans 3000000000 units; a single trial must stay below"},
      {"pair out of range", [](Request& r, auto&) { r.pairs = {{0, 1}, {3, 0}}; }, false, "pairs: pair 1 (3, 0) is out of range: A holds 3, B holds 3"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    Request request = MakeRequest(kMethods[0], Trials::Fixed(kT));
    RunOptions run = Threads(2);
    refusal.change(request, run);
    const DataSet& data = refusal.events ? rec.events : rec.sampled;
    const Error error = RefusalOf(data, nullptr, request, run);
    EXPECT_EQ(error.kind(), ErrorKind::kInvalidArgument);
    EXPECT_EQ(std::string(error.what()).rfind(refusal.message, 0), 0u) << error.what();
  }
}

// The classic normalisations as the plug-ins number them and as their help
// words them (the lagged products' 0 and 1 are the biased forms); a name is
// read exactly (lower case, no blanks), and any other is refused with the
// names there are. The family is the parameters' own.
TEST(Request, ClassicNormalizationsHaveThePluginsNumbersAndAName) {
  const struct {
    std::int32_t number;
    const char* name;
  } named[] = {
      {0, "unnormalized"},
      {1, "normalized"},
      {2, "unnormalized-unbiased"},
      {3, "normalized-unbiased"},
  };
  for (const auto& n : named) {
    SCOPED_TRACE(n.name);
    const auto normalize = static_cast<ClassicNormalization>(n.number);
    EXPECT_STREQ(ClassicNormalizationName(normalize), n.name);
    EXPECT_EQ(ParseClassicNormalization(n.name), normalize);
  }
  EXPECT_STREQ(ClassicNormalizationName(static_cast<ClassicNormalization>(7)), "unknown");
  for (const char* unknown : {"", "Normalized", "normalised", "normalized ", "1", "unbiased",
                              "unknown", "normalized-biased"}) {
    SCOPED_TRACE(unknown);
    try {
      ParseClassicNormalization(unknown);
      ADD_FAILURE() << "not refused";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), ErrorKind::kInvalidArgument);
      EXPECT_EQ(std::string(error.what()),
                std::string("normalize: unknown normalisation \"") + unknown +
                    "\"; the names are unnormalized, normalized, unnormalized-unbiased, "
                    "normalized-unbiased (or their numbers 0..3)");
    }
  }
  Request request;
  EXPECT_EQ(request.family(), Family::kScaled);
  request.parameters.emplace<ClassicParameters>();
  EXPECT_EQ(request.family(), Family::kClassic);
  request.parameters.emplace<CcgParameters>();
  EXPECT_EQ(request.family(), Family::kCcg);
}

// A normalisation the method lacks is refused with its number and, where
// it has one, its name; lagged products have all four.
TEST(Request, ANormalisationTheMethodLacksIsRefused) {
  const Recording rec;
  const struct {
    const char* name;
    bool events_a, events_b;
    std::int32_t number;
    const char* message;  // empty: accepted
  } cases[] = {
      {"coincidences, 2", true, true, 2, "normalize: must be one of 0, 1 for the coincidence method, got 2 (unnormalized-unbiased)"},
      {"triggered average, 3", true, false, 3, "normalize: must be one of 0, 1 for the triggered-average method, got 3 (normalized-unbiased)"},
      {"lagged products, 4", false, false, 4, "normalize: must be one of 0, 1, 2, 3 for the lagged-product method, got 4"},
      {"lagged products, -1", false, false, -1, "normalize: must be one of 0, 1, 2, 3 for the lagged-product method, got -1"},
      {"lagged products, 3", false, false, 3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DataSet& a = c.events_a ? rec.events : rec.sampled;
    const DataSet& b = c.events_b ? rec.events : rec.sampled;
    const Request request =
        ClassicRequest(kW, Trials::Fixed(kT), static_cast<ClassicNormalization>(c.number));
    if (*c.message == '\0') {
      EXPECT_EQ(Compute(a, &b, request).bins, static_cast<std::size_t>(2 * kW + 1));
    } else {
      EXPECT_EQ(std::string(RefusalOf(a, &b, request).what()), c.message);
    }
  }
}

TEST(Batch, RefusesBadInputsAndNamesThem) {
  const Recording rec;
  const std::vector<std::vector<std::int64_t>> unsorted = {{1, 5, 9}, {3, 8, 7, 20}};
  const DataSet bad_train = EventSet(unsorted);
  // Long trains are checked in blocks: a descent at the first stamp of a
  // later block, and one at the last stamp.
  std::vector<std::vector<std::int64_t>> late(1, std::vector<std::int64_t>(10000));
  for (std::int64_t i = 0; i < 10000; ++i) late[0][i] = 3 * i;
  std::vector<std::vector<std::int64_t>> last = late;
  late[0][8193] = 0;
  last[0][9999] = 5;
  const DataSet late_descent = EventSet(late);
  const DataSet last_descent = EventSet(last);
  const std::vector<std::vector<double>> short_channel = {std::vector<double>(100)};
  const DataSet shorter = SampledSet(short_channel);
  const DataSet null_channel = DataSet::Sampled({{nullptr, SampleType::kFloat64}}, 10);
  struct Case {
    const char* name;
    const DataSet* a;
    const DataSet* b;
    const char* message;
  } cases[] = {
      {"descending stamps", &bad_train, nullptr, "a: train 1 is not ascending: stamp 7 at position 2 follows 8"},
      {"descending stamps in B", &rec.events, &bad_train, "b: train 1 is not ascending"},
      {"a late descent", &late_descent, nullptr, "a: train 0 is not ascending: stamp 0 at position 8193 follows 24576"},
      {"a descent at the end", &last_descent, nullptr, "a: train 0 is not ascending: stamp 5 at position 9999 follows 29994"},
      {"sampled x events", &rec.sampled, &rec.events, "b: sampled channels against event trains is not a method of its own; put the event trains first (a)"},
      {"unequal lengths", &rec.sampled, &shorter, "b: its channels hold 100 samples and a's 1234"},
      {"null channel", &null_channel, nullptr, "a: channel 0 has no samples (null data)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request request = MakeRequest(kMethods[0], Trials::Fixed(kT));
    Scaled(request).window = 5;
    const Error error = RefusalOf(*c.a, c.b, request, Threads(1));
    EXPECT_EQ(error.kind(), ErrorKind::kInvalidArgument);
    EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
  }
}

// A workload that takes seconds; cancelled, it ends at the first poll.
TEST(Batch, CancellationStopsTheCallAndFreesEverything) {
  const auto channels = RandomChannels(24, 20000, 61);
  const DataSet set = SampledSet(channels);
  Request request = MakeRequest(kMethods[0], Trials::Fixed(2000));
  Scaled(request).window = 400;
  RunOptions run = Threads(2);
  std::atomic<bool> flag{true};
  run.cancel_flag = &flag;
  try {
    Compute(set, nullptr, request, run);
    ADD_FAILURE() << "not cancelled";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), ErrorKind::kCancelled);
  }
  run.cancel_flag = nullptr;
  int polls = 0;
  run.cancel_requested = [&] { return ++polls >= 2; };
  std::vector<double> seen;
  run.progress = [&](double fraction) { seen.push_back(fraction); };
  try {
    Compute(set, nullptr, request, run);
    ADD_FAILURE() << "not cancelled";
  } catch (const Error& error) {
    EXPECT_EQ(error.kind(), ErrorKind::kCancelled);
  }
  EXPECT_GE(polls, 2);
}

TEST(Batch, ProgressRisesToOne) {
  const Recording rec;
  RunOptions run = Threads(2);
  std::vector<double> seen;
  run.progress = [&](double fraction) { seen.push_back(fraction); };
  Compute(rec.sampled, nullptr, MakeRequest(kMethods[0], Trials::Fixed(kT)), run);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 1.0);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]);
}

// Nothing is allocated for it: its size is checked against the machine's
// memory first (which also keeps it from a sanitizer's operator new, which
// would end the process instead of throwing).
TEST(Batch, AResultTooLargeForTheMachineFailsBeforeAnyWork) {
  // 2^20 channels of one sample: 2^40 pairs of 2W + 1 = 2001 bins.
  const double sample = 1.0;
  std::vector<SampledChannel> channels(std::size_t{1} << 20, {&sample, SampleType::kFloat64});
  const DataSet set = DataSet::Sampled(channels, 1);
  const Request request = ScaledRequest(1, 1000, Trials::Fixed(1000));
  RunOptions run;
  bool progressed = false;
  run.progress = [&](double) { progressed = true; };
  const Error error = RefusalOf(set, nullptr, request, run);
  EXPECT_EQ(error.kind(), ErrorKind::kOutOfMemory);
  EXPECT_EQ(std::string(error.what()).rfind("the result needs 5.28e+07 GB, more than", 0), 0u)
      << error.what();
  EXPECT_FALSE(progressed);
  EXPECT_EQ(ResultBytes(set, nullptr, request),
            (std::size_t{1} << 40) * (2001 * 3 * sizeof(double) + sizeof(PairIndex)) +
                sizeof(TrialRange));
}

TEST(Batch, ResultBytesAreKnownBeforehand) {
  const Recording rec;
  Request request = MakeRequest(kMethods[0], Trials::Fixed(kT));
  request.keep_trials = true;
  const std::size_t bins = 2 * kW + 1, pairs = 9, trials = 7;
  EXPECT_EQ(ResultBytes(rec.sampled, nullptr, request),
            pairs * bins * 3 * sizeof(double) + pairs * trials * bins * 2 * sizeof(double) +
                pairs * sizeof(PairIndex) + trials * sizeof(TrialRange));
}

// Calls side by side in one process, as a Dask worker runs its tasks: each
// with threads of its own, the FFT method among them, whose transforms come
// from one registry of the process that the calls fill while they run (new
// lengths every round: each round's windows and trial lengths are its
// own). Every call must give the bits it gives alone, afterwards.
TEST(Batch, ConcurrentCallsGiveTheBitsOfTheirOwn) {
  const auto channels = RandomChannels(3, 3000, 17);
  const auto trains = RandomTrains(3, 3000, 0.05, 19);
  const DataSet sampled = SampledSet(channels);
  const DataSet events = EventSet(trains);
  struct Call {
    Family family;
    bool events;
    ClassicAlgorithm algorithm;
    SurrogateMethod surrogate;
  };
  const Call calls[] = {
      {Family::kClassic, false, ClassicAlgorithm::kFft, SurrogateMethod::kNone},
      {Family::kClassic, false, ClassicAlgorithm::kFft, SurrogateMethod::kShift},
      {Family::kClassic, false, ClassicAlgorithm::kDirect, SurrogateMethod::kNone},
      {Family::kScaled, false, ClassicAlgorithm::kDirect, SurrogateMethod::kNone},
      {Family::kClassic, true, ClassicAlgorithm::kDirect, SurrogateMethod::kJitter},
      {Family::kClassic, false, ClassicAlgorithm::kFft, SurrogateMethod::kNone},
  };
  constexpr std::size_t kCalls = sizeof(calls) / sizeof(calls[0]);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::vector<Request> requests;
    for (std::size_t c = 0; c < kCalls; ++c) {
      // Windows and trial lengths that no other test and no other round
      // uses, so that their transforms are planned during the race.
      Request request =
          RequestOf(calls[c].family, 20, static_cast<std::int32_t>(37 + 29 * round + 11 * c), 0,
                    Trials::Fixed(500 + 97 * round + 13 * static_cast<std::int64_t>(c)),
                    calls[c].algorithm);
      request.surrogates.method = calls[c].surrogate;
      request.surrogates.count = calls[c].surrogate == SurrogateMethod::kJitter ? 8 : 0;
      request.surrogates.jitter = calls[c].surrogate == SurrogateMethod::kJitter ? 25 : 0;
      requests.push_back(request);
    }
    std::vector<Result> together(kCalls);
    std::vector<std::string> failures(kCalls);
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (std::size_t c = 0; c < kCalls; ++c) {
      threads.emplace_back([&, c] {
        ++ready;
        while (ready.load() < static_cast<int>(kCalls)) std::this_thread::yield();
        try {
          together[c] =
              Compute(calls[c].events ? events : sampled, nullptr, requests[c], Threads(2));
        } catch (const std::exception& error) {
          failures[c] = error.what();
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t c = 0; c < kCalls; ++c) {
      SCOPED_TRACE(c);
      ASSERT_EQ(failures[c], "");
      const Result alone =
          Compute(calls[c].events ? events : sampled, nullptr, requests[c], Threads(2));
      EXPECT_TRUE(SameBits(together[c].r, alone.r));
      EXPECT_TRUE(SameBits(together[c].surrogate.upper, alone.surrogate.upper));
    }
  }
}

// A NaN sample, as IEEE arithmetic and the plug-ins' rules treat it: the
// classic products carry it into every lag at which it meets a partner
// (here every lag: it lies mid-trial, W inside both edges), for every pair
// with its channel, the FFT method included; the scaled segment that holds
// it has no coefficient and is left out, so a lag counts at most one
// segment fewer (two in the channel's autocorrelogram, where both sides
// hold it) and no bin becomes NaN. Pairs without the channel keep
// their bits.
TEST(Batch, ANanSampleSpoilsClassicLagsAndDropsScaledSegments) {
  const auto channels = RandomChannels(2, 3000, 23);
  auto with_nan = channels;
  with_nan[0][1234] = std::numeric_limits<double>::quiet_NaN();  // trial 2 of [1000, 1500)
  const DataSet clean = SampledSet(channels);
  const DataSet spoilt = SampledSet(with_nan);
  constexpr std::int32_t w = 30;
  const std::size_t bins = 2 * w + 1;
  for (const ClassicAlgorithm algorithm : {ClassicAlgorithm::kDirect, ClassicAlgorithm::kFft}) {
    SCOPED_TRACE(algorithm == ClassicAlgorithm::kFft ? "fft" : "direct");
    const Request request =
        ClassicRequest(w, Trials::Fixed(500), ClassicNormalization::kUnnormalized, algorithm);
    const Result with = Compute(spoilt, nullptr, request);
    const Result without = Compute(clean, nullptr, request);
    for (std::size_t p = 0; p < 4; ++p) {
      const bool touched = p != 3;  // (0,0), (0,1), (1,0) hold channel 0
      for (std::size_t k = 0; k < bins; ++k) {
        const double value = with.r[p * bins + k];
        if (touched) {
          EXPECT_TRUE(std::isnan(value)) << "pair " << p << " bin " << k;
        } else {
          EXPECT_EQ(value, without.r[p * bins + k]) << "bin " << k;
        }
      }
    }
  }
  const Request request = ScaledRequest(25, w, Trials::Fixed(500));
  const Result with = Compute(spoilt, nullptr, request);
  const Result without = Compute(clean, nullptr, request);
  for (std::size_t p = 0; p < 4; ++p) {
    const bool touched = p != 3;
    for (std::size_t k = 0; k < bins; ++k) {
      SCOPED_TRACE(::testing::Message() << "pair " << p << " bin " << k);
      const std::size_t at = p * bins + k;
      EXPECT_FALSE(std::isnan(with.r[at]));
      const double dropped = without.count[at] - with.count[at];
      if (!touched) {
        EXPECT_EQ(dropped, 0.0);
        EXPECT_EQ(with.r[at], without.r[at]);
      } else {
        // Both sides of the autocorrelogram hold the sample: away from lag
        // 0 it lies in one segment of each side.
        EXPECT_TRUE(dropped >= 0.0 && dropped <= (p == 0 ? 2.0 : 1.0)) << dropped;
      }
    }
    // At lag 0 both windows start at the trial's onset: the sample lies in
    // segment (1234 - 1000) / 25 of both sides, which is left out.
    if (touched) {
      EXPECT_EQ(without.count[p * bins + w] - with.count[p * bins + w], 1.0);
    }
  }
}

// Channels as recordings hold them, one sample of every channel after the
// other ((samples, channels), so each channel's samples lie `channels`
// elements apart), read where they lie: float32, float64 and int16 (raw
// recordings: converted to float32 exactly) must give the bits of the same
// samples handed over channel by channel, contiguous, for every method that
// reads samples, on both sides and with the FFT method.
TEST(Batch, InterleavedAndInt16ChannelsGiveTheBitsOfContiguousOnes) {
  constexpr std::size_t kChannels = 3, kLength = 1234;
  const auto channels = RandomChannels(kChannels, kLength, 29);
  const auto trains = RandomTrains(2, 1300, 0.06, 31);
  const DataSet events = EventSet(trains);
  // The same values in each layout: int16 takes them scaled to integers.
  std::vector<std::vector<double>> whole(kChannels, std::vector<double>(kLength));
  std::vector<float> f32(kLength * kChannels);
  std::vector<double> f64(kLength * kChannels), w64(kLength * kChannels);
  std::vector<std::int16_t> i16(kLength * kChannels);
  for (std::size_t c = 0; c < kChannels; ++c) {
    for (std::size_t i = 0; i < kLength; ++i) {
      const double x = channels[c][i];
      f32[i * kChannels + c] = static_cast<float>(x);
      f64[i * kChannels + c] = x;
      i16[i * kChannels + c] = static_cast<std::int16_t>(std::lround(x * 3000.0));
      whole[c][i] = static_cast<double>(i16[i * kChannels + c]);
    }
  }
  auto interleaved = [&](const void* data, SampleType type, std::size_t item) {
    std::vector<SampledChannel> list;
    for (std::size_t c = 0; c < kChannels; ++c) {
      list.push_back({static_cast<const char*>(data) + c * item, type,
                      static_cast<std::int64_t>(kChannels)});
    }
    return DataSet::Sampled(list, static_cast<std::int64_t>(kLength));
  };
  std::vector<std::vector<float>> f32_rows(kChannels);
  for (std::size_t c = 0; c < kChannels; ++c) f32_rows[c] = ToFloat(channels[c]);
  const struct {
    const char* name;
    DataSet strided, contiguous;
  } layouts[] = {
      {"float32", interleaved(f32.data(), SampleType::kFloat32, sizeof(float)), SampledSet32(f32_rows)},
      {"float64", interleaved(f64.data(), SampleType::kFloat64, sizeof(double)), SampledSet(channels)},
      {"int16", interleaved(i16.data(), SampleType::kInt16, sizeof(std::int16_t)), SampledSet(whole)},
  };
  const struct {
    const char* name;
    Family family;
    bool events_a;
    ClassicAlgorithm algorithm;
    std::int32_t flag;
  } methods[] = {
      {"pearson", Family::kScaled, false, ClassicAlgorithm::kDirect, 0},
      {"lagged products", Family::kClassic, false, ClassicAlgorithm::kDirect, 3},
      {"lagged products, fft", Family::kClassic, false, ClassicAlgorithm::kFft, 3},
      {"point-biserial", Family::kScaled, true, ClassicAlgorithm::kDirect, 0},
      {"triggered average", Family::kClassic, true, ClassicAlgorithm::kDirect, 1},
  };
  for (const auto& layout : layouts) {
    for (const auto& method : methods) {
      SCOPED_TRACE(::testing::Message() << layout.name << ", " << method.name);
      const Request request =
          RequestOf(method.family, 25, 30, method.flag, Trials::Fixed(200), method.algorithm);
      const DataSet* a_strided = method.events_a ? &events : &layout.strided;
      const DataSet* a_contiguous = method.events_a ? &events : &layout.contiguous;
      const Result strided = Compute(*a_strided, &layout.strided, request, Threads(2));
      const Result contiguous = Compute(*a_contiguous, &layout.contiguous, request, Threads(2));
      EXPECT_TRUE(SameBits(strided.r, contiguous.r));
      EXPECT_TRUE(SameBits(strided.count, contiguous.count));
    }
  }
  // A stride below one is refused with the channel.
  std::vector<SampledChannel> bad = {{f32.data(), SampleType::kFloat32, 1},
                                     {f32.data(), SampleType::kFloat32, 0}};
  const Error error =
      RefusalOf(DataSet::Sampled(bad, 100), nullptr, ClassicRequest(5, Trials::Fixed(200)));
  EXPECT_EQ(std::string(error.what()),
            "a: channel 1: the stride between samples must be at least 1, got 0");
}

}  // namespace
}  // namespace corrkit::testing
