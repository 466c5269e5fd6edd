#include "rawcorr_events/coincidence_correlogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <new>
#include <random>
#include <utility>
#include <vector>

#include "core/constants.h"
#include "core/testing/classic_setup.h"

namespace corrkit {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

using Train = std::vector<std::int32_t>;

struct Result {
  std::vector<double> row;
  std::vector<std::int64_t> counts;
  std::int64_t references = 0;
};

Result RunEngine(std::int32_t w, std::int32_t t, const Train& a, const Train& b,
              std::int32_t flag, bool reference = false) {
  CoincidenceCorrelogram engine;
  engine.UseReference(reference);
  std::int32_t error = 1;
  engine.Setup(w, t, error);
  EXPECT_EQ(error, 0);
  if (error != 0) return {};
  engine.Compute(a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                 static_cast<std::int32_t>(b.size()), flag);
  const std::size_t bins = engine.BinCount();
  return {{engine.Correlogram(), engine.Correlogram() + bins},
          {engine.CoincidenceCounts(), engine.CoincidenceCounts() + bins},
          engine.ReferenceEventCount()};
}

// Direct computation from the definition: events grouped by their trial
// index t / T; in every trial that both trains reach, each event of the
// first train is a reference event and every pair of it with an event of
// the second train at a lag within W is a coincidence, whatever their order,
// with the lag in 64 bits. The normalised row is the single-precision
// quotient of the two counts, which equals the quotient rounded once for the
// counts below 2^24 that the callers use.
Result BruteForce(std::int32_t w, std::int32_t t, const Train& a, const Train& b,
               std::int32_t flag) {
  std::map<std::int32_t, std::vector<std::int32_t>> trials_a, trials_b;
  for (const std::int32_t x : a) trials_a[x / t].push_back(x);
  for (const std::int32_t y : b) trials_b[y / t].push_back(y);
  Result out;
  out.counts.assign(2 * static_cast<std::size_t>(w) + 1, 0);
  for (const auto& [trial, events_a] : trials_a) {
    const auto partner = trials_b.find(trial);
    if (partner == trials_b.end()) continue;
    out.references += static_cast<std::int64_t>(events_a.size());
    for (const std::int32_t x : events_a) {
      for (const std::int32_t y : partner->second) {
        const std::int64_t d = static_cast<std::int64_t>(y) - x;
        if (-w <= d && d <= w) ++out.counts[static_cast<std::size_t>(d + w)];
      }
    }
  }
  for (const std::int64_t c : out.counts) {
    out.row.push_back(flag == 1 && out.references > 0
                          ? static_cast<double>(static_cast<float>(c) /
                                                static_cast<float>(out.references))
                          : static_cast<double>(c));
  }
  return out;
}

// A row of 2W + 1 zeros with the given (bin, value) entries.
std::vector<double> Row(std::int32_t w, const std::vector<std::pair<int, double>>& entries) {
  std::vector<double> row(2 * static_cast<std::size_t>(w) + 1, 0.0);
  for (const auto& [bin, value] : entries) row[static_cast<std::size_t>(bin)] = value;
  return row;
}

TEST(CoincidenceCorrelogram, SetupAcceptsOneToTAndRejectsTheRest) {
  const testing::ClassicSetupCase cases[] = {
      {10, 10, 0}, {1, 10, 0}, {11, 10, 1}, {0, 10, 1}, {10, 0, 1}, {0, 0, 1},
      {-1, 10, 1}, {5, -2, 1},
      // Passes the sign tests, but 2W + 1 < 0 cannot size the bins.
      {-3, -2, 1}, {kMin, -1, 1},
  };
  testing::ExpectClassicSetup<CoincidenceCorrelogram>(cases);
  CoincidenceCorrelogram huge;
  std::int32_t error = 0;
  EXPECT_THROW(huge.Setup(kMax, kMax, error), std::bad_alloc);
  EXPECT_EQ(huge.Correlogram(), nullptr);
}

TEST(CoincidenceCorrelogram, WorkedExamplesRawAndPerReferenceEvent) {
  const double third = static_cast<double>(1.0f / 3.0f);
  const struct {
    const char* what;
    std::int32_t w, t;
    Train a, b;
    std::vector<std::pair<int, double>> raw, normalised;
    std::int64_t references;
  } cases[] = {
      {"lag +3 ends the scan", 2, 100, {10}, {8, 10, 11, 13},
       {{0, 1}, {2, 1}, {3, 1}}, {{0, 1}, {2, 1}, {3, 1}}, 1},
      {"two reference events", 2, 100, {10, 11}, {10, 12},
       {{1, 1}, {2, 1}, {3, 1}, {4, 1}}, {{1, 0.5}, {2, 0.5}, {3, 0.5}, {4, 0.5}}, 2},
      {"equal stamps are separate events", 2, 100, {10}, {10, 10},
       {{2, 2}}, {{2, 2}}, 1},
      {"equal reference stamps", 2, 100, {10, 10, 10}, {11},
       {{3, 3}}, {{3, 1}}, 3},
      {"partner in the next trial", 6, 100, {95}, {99, 101}, {{10, 1}}, {{10, 1}}, 1},
      {"reference event in an unpaired trial", 5, 100, {95, 150}, {99},
       {{9, 1}}, {{9, 1}}, 1},
      {"no paired trial", 5, 100, {10, 20, 250}, {120, 130}, {}, {}, 0},
      {"paired trial without coincidence", 5, 100, {10}, {50}, {}, {}, 1},
      {"three reference events, one coincidence", 2, 100, {10, 30, 50}, {31},
       {{3, 1}}, {{3, third}}, 3},
      {"W = T, trial 0 spans -(T-1) .. T-1", 10, 10, {0}, {-9, 9},
       {{1, 1}, {19, 1}}, {{1, 1}, {19, 1}}, 1},
      {"negative trial", 60, 100, {-100}, {-150}, {{10, 1}}, {{10, 1}}, 1},
      // Stamps of one trial almost 2^32 apart: a 32-bit difference would
      // wrap round to a lag of 4 or -4.
      {"difference beyond 32 bits, positive", 5, kMax, {-2147483646}, {2147483646}, {}, {}, 1},
      {"difference beyond 32 bits, negative", 5, kMax, {2147483646}, {-2147483646}, {}, {}, 1},
      // INT32_MIN and INT32_MIN + 1 lie in trial -1, INT32_MAX in trial 1.
      {"extreme stamps", 3, kMax, {kMin, kMin + 1, kMax - 1}, {kMin, kMin + 2, kMax - 3, kMax},
       {{1, 1}, {2, 1}, {3, 1}}, {{1, third}, {2, third}, {3, third}}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result raw = RunEngine(c.w, c.t, c.a, c.b, 0);
    EXPECT_EQ(raw.row, Row(c.w, c.raw));
    EXPECT_EQ(raw.references, c.references);
    EXPECT_EQ(RunEngine(c.w, c.t, c.a, c.b, 1).row, Row(c.w, c.normalised));
    // The oracle agrees on every worked example.
    EXPECT_EQ(BruteForce(c.w, c.t, c.a, c.b, 1).row, Row(c.w, c.normalised));
  }
}

TEST(CoincidenceCorrelogram, OnlyFlagOneNormalises) {
  const Train a = {10, 11}, b = {10, 12};
  const std::vector<double> raw = {0, 1, 1, 1, 1}, half = {0, 0.5, 0.5, 0.5, 0.5};
  const struct {
    std::int32_t flag;
    const std::vector<double>& row;
  } cases[] = {{1, half}, {0, raw}, {2, raw}, {-1, raw}, {kMin, raw}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    EXPECT_EQ(RunEngine(2, 100, a, b, c.flag).row, c.row);
  }
}

TEST(CoincidenceCorrelogram, EmptyTrainMarksEveryBinUndefined) {
  const Train some = {1, 2, 3}, none;
  const double undefined = static_cast<double>(UNDEFINED_VALUE);
  for (const auto& [a, b] : {std::pair(none, some), std::pair(some, none), std::pair(none, none)}) {
    for (const std::int32_t flag : {0, 1}) {
      const Result run = RunEngine(2, 10, a, b, flag);
      EXPECT_EQ(run.row, std::vector<double>(5, undefined));
      EXPECT_EQ(run.counts, std::vector<std::int64_t>(5, 0));
      EXPECT_EQ(run.references, 0);
    }
  }
  CoincidenceCorrelogram engine;
  std::int32_t error = 1;
  engine.Setup(1, 10, error);
  engine.Compute(nullptr, 3, some.data(), 3, 0);
  EXPECT_EQ(std::vector<double>(engine.Correlogram(), engine.Correlogram() + 3),
            std::vector<double>(3, undefined));
  // The next Compute on the same engine starts from fresh bins.
  engine.Compute(some.data(), 3, some.data(), 3, 0);
  EXPECT_EQ(std::vector<double>(engine.Correlogram(), engine.Correlogram() + 3),
            (std::vector<double>{2, 3, 2}));
}

// Sorted random trains over a few trials, with repeated stamps, sometimes
// with one train confined to some of the trials.
Train RandomTrain(std::mt19937& rng, std::int64_t low, std::int64_t high, int n) {
  std::uniform_int_distribution<std::int64_t> stamp(low, high);
  std::uniform_int_distribution<int> repeat(0, 5);
  Train train;
  while (static_cast<int>(train.size()) < n) {
    const auto x = static_cast<std::int32_t>(stamp(rng));
    train.push_back(x);
    if (repeat(rng) == 0) train.push_back(x);
  }
  std::sort(train.begin(), train.end());
  return train;
}

TEST(CoincidenceCorrelogram, MatchesAllPairsOfEveryPairedTrial) {
  std::mt19937 rng(6);
  for (int trial = 0; trial < 400; ++trial) {
    const std::int32_t t = std::vector<std::int32_t>{1, 3, 50, 100, 1000}[trial % 5];
    const std::int32_t w = std::uniform_int_distribution<std::int32_t>(1, t)(rng);
    const std::int64_t span = 6 * static_cast<std::int64_t>(t);
    const int n_a = std::uniform_int_distribution<int>(1, 120)(rng);
    const int n_b = std::uniform_int_distribution<int>(1, 120)(rng);
    const Train a = RandomTrain(rng, -2 * static_cast<std::int64_t>(t), span, n_a);
    const std::int64_t b_low = (trial % 3 == 0) ? 2 * static_cast<std::int64_t>(t) : -2 * t;
    const Train b = RandomTrain(rng, b_low, span, n_b);
    for (const std::int32_t flag : {0, 1}) {
      const Result slow = BruteForce(w, t, a, b, flag);
      for (const bool reference : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "case " << trial << ", W = " << w << ", T = " << t
                                          << ", flag " << flag
                                          << (reference ? ", reference" : ", default path"));
        const Result fast = RunEngine(w, t, a, b, flag, reference);
        ASSERT_EQ(fast.counts, slow.counts);
        ASSERT_EQ(fast.references, slow.references);
        ASSERT_EQ(fast.row, slow.row);
      }
    }
  }
}

TEST(CoincidenceCorrelogram, MatchesAllPairsNearTheThirtyTwoBitLimits) {
  // With T = 2^31 - 1 trial 0 spans -(2^31 - 2) .. 2^31 - 2, so stamps near
  // both ends share a trial; INT32_MIN and INT32_MAX lie in trials -1 and 1.
  std::mt19937 rng(32);
  for (int trial = 0; trial < 50; ++trial) {
    const std::int32_t w = std::uniform_int_distribution<std::int32_t>(1, 3000)(rng);
    auto train = [&](int n) {
      Train lows = RandomTrain(rng, kMin, kMin + 2000, n);
      Train mids = RandomTrain(rng, -2000, 2000, n);
      Train highs = RandomTrain(rng, kMax - 2000, kMax, n);
      lows.insert(lows.end(), mids.begin(), mids.end());
      lows.insert(lows.end(), highs.begin(), highs.end());
      return lows;
    };
    const Train a = train(30), b = train(30);
    SCOPED_TRACE(::testing::Message() << "case " << trial << ", W = " << w);
    const Result slow = BruteForce(w, kMax, a, b, 1);
    for (const bool reference : {false, true}) {
      SCOPED_TRACE(reference ? "reference" : "default path");
      const Result fast = RunEngine(w, kMax, a, b, 1, reference);
      ASSERT_EQ(fast.counts, slow.counts);
      ASSERT_EQ(fast.row, slow.row);
    }
  }
}

TEST(CoincidenceCorrelogram, DefaultPathMatchesTheReference) {
  // Sparse and dense trains (the blocks take the dense ones), a few stamps
  // out of order, and stamps next to the 32-bit limits.
  std::mt19937 rng(8);
  for (int trial = 0; trial < 200; ++trial) {
    const std::int32_t t = trial % 9 == 0 ? kMax : 1 + trial % 400;
    const std::int32_t w = std::uniform_int_distribution<std::int32_t>(1, std::min(t, 500))(rng);
    const std::int64_t low = trial % 9 == 0 ? kMax - 3000 : -static_cast<std::int64_t>(t);
    const std::int64_t high = trial % 9 == 0 ? kMax : 4 * static_cast<std::int64_t>(t);
    const int n = std::uniform_int_distribution<int>(1, trial % 2 ? 40 : 400)(rng);
    Train a = RandomTrain(rng, low, high, n), b = RandomTrain(rng, low, high, n);
    const bool unordered = trial % 4 == 1;
    if (unordered) {
      std::swap(a[rng() % a.size()], a[rng() % a.size()]);
      std::swap(b[rng() % b.size()], b[rng() % b.size()]);
    }
    SCOPED_TRACE(::testing::Message() << "case " << trial << ", W = " << w << ", T = " << t
                                      << ", unordered " << unordered);
    const Result got = RunEngine(w, t, a, b, 1);
    const Result want = RunEngine(w, t, a, b, 1, true);
    ASSERT_EQ(got.counts, want.counts);
    ASSERT_EQ(got.references, want.references);
    ASSERT_EQ(got.row, want.row);
  }
}

TEST(CoincidenceCorrelogram, UnorderedTrainsStayInsideTheBins) {
  // The result for unordered trains is not defined; the bins must still be
  // the only memory written, and every count at most the pairs there are.
  std::mt19937 rng(7);
  for (int trial = 0; trial < 50; ++trial) {
    Train a = RandomTrain(rng, -300, 600, 80), b = RandomTrain(rng, -300, 600, 80);
    std::shuffle(a.begin(), a.end(), rng);
    std::shuffle(b.begin(), b.end(), rng);
    const Result run = RunEngine(20, 100, a, b, 0);
    for (const std::int64_t c : run.counts) {
      EXPECT_GE(c, 0);
      EXPECT_LE(c, static_cast<std::int64_t>(a.size() * b.size()));
    }
  }
}

TEST(CoincidenceCorrelogram, CountsStayExactBeyondTwoToTheTwentyFour) {
  // 5000 x 5000 equal stamps: 25,000,000 coincidences at lag 0, where a
  // single-precision bin would have stopped at 16,777,216. One more
  // reference event without a coincidence makes the quotient inexact.
  Train a(5000, 10), b(5000, 10);
  a.push_back(50);
  b.push_back(11);
  const Result raw = RunEngine(2, 100, a, b, 0);
  EXPECT_EQ(raw.row, (std::vector<double>{0, 0, 25000000, 5000, 0}));
  EXPECT_EQ(raw.references, 5001);
  const Result per_reference = RunEngine(2, 100, a, b, 1);
  EXPECT_EQ(per_reference.row[2], static_cast<double>(static_cast<float>(25000000.0 / 5001.0)));
  EXPECT_EQ(per_reference.row[3], static_cast<double>(5000.0f / 5001.0f));
  EXPECT_NE(per_reference.row[2], static_cast<double>(16777216.0f / 5001.0f));
}

TEST(CoincidenceCorrelogram, RoundingOnceEqualsFloatDivisionBelowTwoToTheTwentyFour) {
  // The engine divides in double and rounds to float; for operands that are
  // exact floats this must equal the float division bit for bit.
  std::mt19937 rng(24);
  std::uniform_int_distribution<std::int64_t> count(0, (1 << 24) - 1);
  std::uniform_int_distribution<std::int64_t> references(1, (1 << 24) - 1);
  for (int i = 0; i < 200000; ++i) {
    const std::int64_t c = i < 100000 ? count(rng) : count(rng) % 1000;
    const std::int64_t n = i % 2 == 0 ? references(rng) : references(rng) % 1000 + 1;
    const float once = static_cast<float>(static_cast<double>(c) / static_cast<double>(n));
    const float single = static_cast<float>(c) / static_cast<float>(n);
    ASSERT_EQ(once, single) << c << " / " << n;
  }
}

// Under a stop flag a trial goes in stretches of reference events, each
// against the second train's events within W of it. The second train here
// leaves whole stretches without a partner (before it starts, in its gap,
// after its end): their reference events still count. Once the flag is
// set, the trial ends early.
TEST(CoincidenceCorrelogram, StretchesUnderAStopFlagCountTheSamePairs) {
  constexpr std::int32_t kW = 100, kSpan = 1000000;
  std::mt19937 rng(72);
  Train a = RandomTrain(rng, 0, kSpan, 20000);
  Train b = RandomTrain(rng, 200000, 400000, 2000);
  const Train late = RandomTrain(rng, 700000, 800000, 1000);
  b.insert(b.end(), late.begin(), late.end());
  for (const std::int32_t flag : {0, 1}) {
    SCOPED_TRACE(::testing::Message() << "flag " << flag);
    const Result slow = BruteForce(kW, kSpan, a, b, flag);
    for (const bool set : {false, true}) {
      CoincidenceCorrelogram engine;
      std::int32_t error = 1;
      engine.Setup(kW, kSpan, error);
      ASSERT_EQ(error, 0);
      const std::atomic<bool> stop{set};
      engine.SetStopFlag(&stop);
      engine.Begin();
      engine.AddTrial(a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                      static_cast<std::int32_t>(b.size()));
      if (set) {
        EXPECT_EQ(engine.ReferenceEventCount(), 0);
        continue;
      }
      engine.Finish(flag);
      const std::size_t bins = 2 * kW + 1;
      EXPECT_EQ(std::vector<std::int64_t>(engine.CoincidenceCounts(),
                                          engine.CoincidenceCounts() + bins),
                slow.counts);
      EXPECT_EQ(engine.ReferenceEventCount(), slow.references);
      EXPECT_EQ(std::vector<double>(engine.Correlogram(), engine.Correlogram() + bins), slow.row);
    }
  }
}

}  // namespace
}  // namespace corrkit
