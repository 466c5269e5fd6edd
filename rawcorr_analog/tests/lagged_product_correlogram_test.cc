#include "rawcorr_analog/lagged_product_correlogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "core/constants.h"
#include "core/testing/classic_setup.h"

namespace corrkit {
namespace {

struct Result {
  std::vector<float> row;
  std::vector<std::int32_t> pairs;
};

Result RunEngine(std::int32_t w, std::int32_t t, const std::vector<float>& a,
                 const std::vector<float>& b, std::int32_t flag, bool reference = false) {
  LaggedProductCorrelogram engine;
  if (reference) engine.UseReference(true);
  std::int32_t error = 1;
  engine.Setup(w, t, error);
  EXPECT_EQ(error, 0);
  if (error != 0) return {};
  engine.Compute(a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                 static_cast<std::int32_t>(b.size()), flag);
  const std::size_t bins = engine.BinCount();
  return {{engine.Correlogram(), engine.Correlogram() + bins},
          {engine.PairCounts(), engine.PairCounts() + bins}};
}

// The correlogram written out from the definition: a sample at index t lies
// in trial t / T, and lag d pairs A(t) with B(t + d) at every t at which both
// samples exist and lie in the same trial, in ascending t; each product is
// taken to single precision and added in single precision. Then the
// normalisation by the lag-0 pair count or each lag's own.
Result Slow(int w, int t, const std::vector<float>& a, const std::vector<float>& b, int flag) {
  const int na = static_cast<int>(a.size()), nb = static_cast<int>(b.size());
  Result out{std::vector<float>(2 * w + 1, 0.0f), std::vector<std::int32_t>(2 * w + 1, 0)};
  for (int d = -w; d <= w; ++d) {
    float& sum = out.row[d + w];
    for (int time = 0; time < na; ++time) {
      const int partner = time + d;
      if (partner < 0 || partner >= nb || partner / t != time / t) continue;
      const float product = a[time] * b[partner];
      sum = sum + product;
      ++out.pairs[d + w];
    }
  }
  const float z = static_cast<float>(out.pairs[w]);
  for (int k = 0; k <= 2 * w; ++k) {
    const float c = static_cast<float>(out.pairs[k]);
    float& s = out.row[k];
    if (flag == 1 && z != 0) s = s / z;
    if (flag == 2 && c != 0) {
      const float mean = s / c;
      s = mean * z;
    }
    if (flag == 3 && c != 0) s = s / c;
  }
  return out;
}

std::vector<float> Ones(int n) { return std::vector<float>(n, 1.0f); }

TEST(LaggedProductCorrelogram, WorkedExamples) {
  const std::vector<float> six = {1, 2, 3, 4, 5, 6};
  const struct {
    const char* what;
    int w, t;
    std::vector<float> a, b;
    int flag;
    std::vector<float> row;
    std::vector<std::int32_t> pairs;
  } cases[] = {
      // Two trials, 0-3 and 4-5; the pairs (3, 4) and (4, 3) cross a trial
      // boundary and are not counted.
      {"six, raw", 1, 4, six, Ones(6), 0, {15, 21, 11}, {4, 6, 4}},
      {"six, by lag-0 pairs", 1, 4, six, Ones(6), 1, {2.5f, 3.5f, 11.0f / 6.0f}, {4, 6, 4}},
      {"six, unbiased x lag-0 pairs", 1, 4, six, Ones(6), 2, {22.5f, 21, 16.5f}, {4, 6, 4}},
      {"six, unbiased", 1, 4, six, Ones(6), 3, {3.75f, 3.5f, 2.75f}, {4, 6, 4}},
      // The second signal ends one sample earlier: its last trial is index 4.
      {"five, raw", 1, 4, six, Ones(5), 0, {15, 15, 6}, {4, 5, 3}},
      {"five, unbiased", 1, 4, six, Ones(5), 3, {3.75f, 3, 2}, {4, 5, 3}},
      // Lags without pairs stay 0, not undefined, under every flag.
      {"W = T, raw", 3, 3, {1, 2}, {3, 4}, 0, {0, 0, 6, 11, 4, 0, 0}, {0, 0, 1, 2, 1, 0, 0}},
      {"W = T, by lag-0 pairs", 3, 3, {1, 2}, {3, 4}, 1, {0, 0, 3, 5.5f, 2, 0, 0}, {0, 0, 1, 2, 1, 0, 0}},
      {"W = T, unbiased x lag-0", 3, 3, {1, 2}, {3, 4}, 2, {0, 0, 12, 11, 8, 0, 0}, {0, 0, 1, 2, 1, 0, 0}},
      {"W = T, unbiased", 3, 3, {1, 2}, {3, 4}, 3, {0, 0, 6, 5.5f, 4, 0, 0}, {0, 0, 1, 2, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = RunEngine(c.w, c.t, c.a, c.b, c.flag);
    EXPECT_EQ(r.row, c.row);
    EXPECT_EQ(r.pairs, c.pairs);
  }
}

TEST(LaggedProductCorrelogram, FlagsOutsideOneToThreeGiveTheRawSums) {
  const std::vector<float> a = {1, 2, 3, 4, 5, 6}, b = {0.5f, -1, 2, 3, 1, 7};
  const Result raw = RunEngine(2, 4, a, b, 0);
  for (const int flag : {-1, 4, 100, INT32_MIN}) {
    SCOPED_TRACE(flag);
    EXPECT_EQ(RunEngine(2, 4, a, b, flag).row, raw.row);
  }
}

TEST(LaggedProductCorrelogram, SetupAcceptsOneToTAndRejectsTheRest) {
  const testing::ClassicSetupCase cases[] = {
      {4, 4, 0}, {1, 100, 0}, {5, 4, 1}, {0, 4, 1}, {4, 0, 1}, {0, 0, 1},
      {-1, 4, 1},   // opposite signs
      {1, -4, 1},   // W > T
      {-4, -1, 1},  // W <= T < 0 passes the sign test but sizes no bins
      {-1, -1, 1},
  };
  testing::ExpectClassicSetup<LaggedProductCorrelogram>(cases);
}

TEST(LaggedProductCorrelogram, BinsBeyondTheAllocationLimitThrow) {
  LaggedProductCorrelogram engine;
  std::int32_t error = 0;
  EXPECT_THROW(engine.Setup(INT32_MAX, INT32_MAX, error), std::bad_alloc);
  EXPECT_EQ(engine.Correlogram(), nullptr);
}

TEST(LaggedProductCorrelogram, EmptySignalMarksEveryBinUndefined) {
  const std::vector<float> some = {1, 2, 3}, none;
  for (const int flag : {0, 1, 2, 3}) {
    SCOPED_TRACE(flag);
    for (const auto* pair : {&none, &some}) {
      const std::vector<float>& a = *pair;
      const std::vector<float>& b = pair == &none ? some : none;
      const Result r = RunEngine(2, 10, a, b, flag);
      EXPECT_EQ(r.row, std::vector<float>(5, UNDEFINED_VALUE));
      EXPECT_EQ(r.pairs, std::vector<std::int32_t>(5, 0));
    }
  }
  LaggedProductCorrelogram engine;
  std::int32_t error = 0;
  engine.Setup(1, 2, error);
  engine.Compute(nullptr, 3, some.data(), 3, 0);
  EXPECT_EQ(engine.Correlogram()[1], UNDEFINED_VALUE);
}

// Random signals of unequal lengths, against the slow computation, bit for
// bit. The shapes cover a trial length that does not divide either signal,
// W = T (no sample sees its full window), windows just wide enough for the
// four-sample path, and each signal being the longer one.
TEST(LaggedProductCorrelogram, MatchesTheSlowComputationBitForBit) {
  const struct {
    int w, t, na, nb;
  } shapes[] = {
      {1, 4, 6, 5},     {3, 3, 2, 2},     {5, 37, 200, 173}, {37, 37, 150, 160},
      {10, 21, 63, 64}, {8, 19, 91, 300}, {2, 7, 1000, 999}, {50, 120, 1111, 1000},
      {1, 1, 9, 4},     {6, 16, 40, 33},   {5, 50, 100, 57},  {20, 64, 128, 70},
  };
  std::mt19937 rng(20240611);
  std::normal_distribution<float> normal(0.0f, 3.0f);
  for (const auto& s : shapes) {
    std::vector<float> a(s.na), b(s.nb);
    for (auto& x : a) x = normal(rng);
    for (auto& x : b) x = normal(rng);
    for (const int flag : {0, 1, 2, 3}) {
      SCOPED_TRACE(::testing::Message() << "W " << s.w << " T " << s.t << " nA " << s.na
                                      << " nB " << s.nb << " flag " << flag);
      const Result slow = Slow(s.w, s.t, a, b, flag);
      for (const bool reference : {false, true}) {
        SCOPED_TRACE(reference ? "reference walk" : "default path");
        const Result fast = RunEngine(s.w, s.t, a, b, flag, reference);
        EXPECT_EQ(fast.row, slow.row);
        EXPECT_EQ(fast.pairs, slow.pairs);
      }
    }
  }
}

// Blocks of lags: engines restricted to a block each, their bins put side
// by side, give the bits of the whole row, through the kernel and through
// the reference, for every flag. The blocks reach both ends of the window
// (where most pairs are clipped at the trial edges), hold one or two lags,
// an even or odd number, the whole window but one lag, and centres beyond
// the trial (W = T).
TEST(LaggedProductCorrelogram, BlocksOfLagsGiveTheBitsOfTheWholeRow) {
  const struct {
    int w, t, na, nb;
  } shapes[] = {
      {1, 4, 6, 5},     {3, 3, 2, 2},      {5, 37, 200, 173}, {37, 37, 150, 160},
      {10, 21, 63, 64}, {8, 19, 91, 300},  {50, 120, 1111, 1000}, {1, 1, 9, 4},
      {40, 41, 500, 500}, {200, 700, 2800, 2800},
  };
  std::mt19937 rng(77);
  std::normal_distribution<float> normal(0.0f, 3.0f);
  for (const auto& s : shapes) {
    std::vector<float> a(s.na), b(s.nb);
    for (auto& x : a) x = normal(rng);
    for (auto& x : b) x = normal(rng);
    const int bins = 2 * s.w + 1;
    // Block sizes, the last block taking what remains.
    std::vector<std::vector<int>> partitions = {{1}, {2}, {3}, {bins - 1}, {1, bins - 2}};
    for (int blocks : {2, 3, 4, 7, 15}) {
      if (blocks <= bins) partitions.push_back({(bins + blocks - 1) / blocks});
    }
    for (const bool reference : {false, true}) {
      for (const int flag : {0, 1, 2, 3}) {
        LaggedProductCorrelogram whole;
        std::int32_t error = 1;
        whole.Setup(s.w, s.t, error);
        ASSERT_EQ(error, 0);
        if (reference) whole.UseKernel(nullptr);
        whole.Compute(a.data(), s.na, b.data(), s.nb, flag);
        const Result slow = Slow(s.w, s.t, a, b, flag);
        ASSERT_EQ(std::vector<float>(whole.Correlogram(), whole.Correlogram() + bins), slow.row);
        for (const auto& sizes : partitions) {
          SCOPED_TRACE(::testing::Message() << "W " << s.w << " T " << s.t << " nA " << s.na
                                          << " nB " << s.nb << " flag " << flag
                                          << (reference ? " reference" : " kernel")
                                          << " first block " << sizes[0]);
          std::vector<float> row(bins);
          LaggedProductCorrelogram part;
          part.Setup(s.w, s.t, error);
          if (reference) part.UseKernel(nullptr);
          for (int first = 0, block = 0; first < bins; ++block) {
            const int size = block < static_cast<int>(sizes.size()) ? sizes[block] : sizes.back();
            const int last = std::min(bins - 1, first + std::max(size, 1) - 1);
            part.RestrictLags(first, last);
            part.Compute(a.data(), s.na, b.data(), s.nb, flag);
            std::copy(part.Correlogram() + first, part.Correlogram() + last + 1,
                      row.begin() + first);
            first = last + 1;
          }
          EXPECT_EQ(0, std::memcmp(row.data(), whole.Correlogram(), bins * sizeof(float)));
        }
      }
    }
  }
}

// With a stop flag the engine walks a long trial in stretches of samples
// (2^17) and blocks of lags (641), reading the flag between them; a trial
// of less work than one such step goes in one pass. The bits must stay
// those of the definition, written out here for the bins of the block.
// Trials over one stretch, unequal lengths, the whole row in two blocks,
// a restriction that straddles lag 0, and a short trial in one pass.
TEST(LaggedProductCorrelogram, AStopFlagThatStaysClearChangesNoBit) {
  const struct {
    int w, na, nb, first, last;  // last < 0: the whole row
  } shapes[] = {
      {350, 140000, 139000, 0, -1},
      {700, 135000, 135500, 300, 1000},
      {40, 3000, 2900, 0, -1},
  };
  std::mt19937 rng(91);
  std::normal_distribution<float> normal(0.0f, 3.0f);
  const std::atomic<bool> clear{false};
  for (const auto& s : shapes) {
    SCOPED_TRACE(::testing::Message() << "W " << s.w << " nA " << s.na << " nB " << s.nb
                                      << " bins " << s.first << ".." << s.last);
    std::vector<float> a(s.na), b(s.nb);
    for (auto& x : a) x = normal(rng);
    for (auto& x : b) x = normal(rng);
    const int bins = 2 * s.w + 1;
    const int first = s.first, last = s.last < 0 ? bins - 1 : s.last;
    // Bin k: a[t] * b[t + d] (d = k - W) for every t with both samples,
    // in ascending t, each product rounded to single precision.
    std::vector<float> expected(bins, 0.0f);
    for (int k = first; k <= last; ++k) {
      const int d = k - s.w;
      float sum = 0.0f;
      for (int t = std::max(0, -d); t < std::min(s.na, s.nb - d); ++t) {
        const float product = a[t] * b[t + d];
        sum = sum + product;
      }
      expected[k] = sum;
    }
    LaggedProductCorrelogram engine;
    std::int32_t error = 1;
    engine.Setup(s.w, std::max(s.na, s.nb), error);
    ASSERT_EQ(error, 0);
    engine.SetStopFlag(&clear);
    engine.RestrictLags(first, last);
    engine.Compute(a.data(), s.na, b.data(), s.nb, 0);
    EXPECT_EQ(0, std::memcmp(engine.Correlogram() + first, expected.data() + first,
                             static_cast<std::size_t>(last - first + 1) * sizeof(float)));
  }
}

// A flag already set ends the walk before any product: the pair counts are
// complete, the sums untouched.
TEST(LaggedProductCorrelogram, ASetStopFlagEndsTheTrialEarly) {
  const std::vector<float> a(300000, 1.0f);
  const std::atomic<bool> set{true};
  LaggedProductCorrelogram engine;
  std::int32_t error = 1;
  engine.Setup(500, 300000, error);
  ASSERT_EQ(error, 0);
  engine.SetStopFlag(&set);
  engine.Begin();
  engine.AddTrial(a.data(), 300000, a.data(), 300000);
  EXPECT_EQ(engine.PairCounts()[500], 300000);
  for (int k = 0; k <= 1000; ++k) EXPECT_EQ(engine.Correlogram()[k], 0.0f) << k;
}

}  // namespace
}  // namespace corrkit
