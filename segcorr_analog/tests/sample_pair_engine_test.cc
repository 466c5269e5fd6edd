#include "segcorr_analog/sample_pair_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/testing/scaled_results.h"

namespace corrkit {
namespace {

using testing::ScaledResult;

ScaledResult RunEngine(std::int32_t s, std::int32_t w, std::int32_t t, const std::vector<float>& a,
                       const std::vector<float>& b, std::int32_t flag = 0) {
  SamplePairEngine engine;
  return testing::RunScaledEngine(engine, s, w, t, a, b, flag);
}

// The computation written out the slow way, from the definition: single-
// precision trial and segment quotients, explicit window bounds per lag, and
// the Pearson sums in the same operation order (the order is part of the
// result, not an implementation detail).
float SlowPearson(const float* x, const float* y, int n) {
  bool constant_x = true, constant_y = true;
  for (int i = 1; i < n; ++i) {
    constant_x = constant_x && x[i] == x[0];
    constant_y = constant_y && y[i] == y[0];
  }
  if (constant_x || constant_y) return UNDEFINED_VALUE;
  double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (int i = 0; i < n; ++i) {
    sx += x[i];
    sy += y[i];
    sxx += static_cast<double>(x[i] * x[i]);
    syy += static_cast<double>(y[i] * y[i]);
    sxy += static_cast<double>(x[i] * y[i]);
  }
  const double d = (n * syy - sy * sy) * (n * sxx - sx * sx);
  if (!(d > 0)) return d <= 0 ? UNDEFINED_VALUE : NAN;
  return static_cast<float>((n * sxy - sx * sy) / std::sqrt(d));
}

ScaledResult Slow(int s, int w, int t, const std::vector<float>& a, const std::vector<float>& b,
                  int flag) {
  const int bins = 2 * w + 1;
  std::vector<std::vector<float>> accepted(static_cast<std::size_t>(bins));
  const int na = static_cast<int>(a.size()), nb = static_cast<int>(b.size());
  const int trials = std::min(static_cast<int>(std::ceil(static_cast<float>(na) / t)),
                              static_cast<int>(std::ceil(static_cast<float>(nb) / t)));
  for (int i = 0; i < trials; ++i) {
    const int a0 = i * t, a1 = std::min(na, (i + 1) * t) - 1;
    const int b0 = i * t, b1 = std::min(nb, (i + 1) * t) - 1;
    for (int d = -w; d <= w; ++d) {
      const int fs = std::min(std::max(a0, b0 - d), a1), fe = std::max(std::min(a1, b1 - d), a0);
      const int ss = std::min(std::max(b0, b0 + d), b1), se = std::max(std::min(b1, b1 + d), b0);
      if (fs > fe || ss > se) continue;
      const int segments = std::min(static_cast<int>(std::floor(static_cast<float>(fe - fs + 1) / s)),
                                    static_cast<int>(std::floor(static_cast<float>(se - ss + 1) / s)));
      for (int j = 0; j < segments; ++j) {
        const float r = SlowPearson(&a[fs + j * s], &b[ss + j * s], s);
        if (r != UNDEFINED_VALUE && r >= -1 && r <= 1) accepted[d + w].push_back(r);
      }
    }
  }
  return testing::ScaledRowsOf(accepted, flag);
}

std::vector<float> Noise(std::mt19937& rng, int n) {
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<float> v(static_cast<std::size_t>(n));
  for (float& x : v) x = normal(rng);
  return v;
}

TEST(PearsonCoefficient, DefinedOnlyForVaryingSegments) {
  const float up[] = {1, 2, 3, 4}, down[] = {4, 3, 2, 1}, noisy[] = {1, 5, 2, 3};
  const float zeros[] = {0, 0, 0, 0}, tenths[] = {0.1f, 0.1f, 0.1f, 0.1f};
  const float with_nan[] = {1, NAN, 2, 3}, with_inf[] = {1, INFINITY, 2, 3};
  EXPECT_EQ(PearsonCoefficient(up, 4, up, 4), 1.0f);
  EXPECT_EQ(PearsonCoefficient(up, 4, down, 4), -1.0f);
  EXPECT_EQ(PearsonCoefficient(up, 4, noisy, 4), SlowPearson(up, noisy, 4));
  EXPECT_NEAR(PearsonCoefficient(up, 4, noisy, 4), 1.5 / std::sqrt(43.75), 1e-7);
  // Constant segments, whether or not the constant's square is exact.
  EXPECT_EQ(PearsonCoefficient(zeros, 4, up, 4), UNDEFINED_VALUE);
  EXPECT_EQ(PearsonCoefficient(up, 4, tenths, 4), UNDEFINED_VALUE);
  EXPECT_EQ(PearsonCoefficient(tenths, 4, tenths, 4), UNDEFINED_VALUE);
  EXPECT_EQ(PearsonCoefficient(up, 1, up, 1), UNDEFINED_VALUE);
  EXPECT_EQ(PearsonCoefficient(up, 0, up, 4), UNDEFINED_VALUE);
  EXPECT_EQ(PearsonCoefficient(up, 4, up, -1), UNDEFINED_VALUE);
  EXPECT_EQ(PearsonCoefficient(up, 3, noisy, 4), PearsonCoefficient(up, 3, noisy, 3));
  EXPECT_TRUE(std::isnan(PearsonCoefficient(up, 4, with_nan, 4)));
  EXPECT_TRUE(std::isnan(PearsonCoefficient(with_inf, 4, up, 4)));
}

TEST(SamplePairEngine, MatchesTheSlowComputationBitForBit) {
  std::mt19937 rng(20261222);
  const struct { int s, w, t, na, nb; } cases[] = {
      {20, 10, 100, 1000, 1000}, {10, 10, 100, 1000, 950}, {7, 30, 300, 1000, 2000},
      {5, 40, 40, 333, 301},     {1, 3, 8, 50, 50},        {40, 3, 40, 400, 400},
      {3, 12, 12, 30, 31},
  };
  for (const auto& c : cases) {
    for (int flag : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "S=" << c.s << " W=" << c.w << " T=" << c.t << " nA="
                                        << c.na << " nB=" << c.nb << " flag=" << flag);
      std::vector<float> a = Noise(rng, c.na), b = Noise(rng, c.nb);
      // Correlate the channels at lag +2 so that the bins are not all noise.
      for (int i = 2; i < std::min(c.na, c.nb); ++i) b[i] += a[i - 2];
      testing::ExpectSameBits(RunEngine(c.s, c.w, c.t, a, b, flag), Slow(c.s, c.w, c.t, a, b, flag));
    }
  }
}

TEST(SamplePairEngine, SegmentCountsFollowTheLagWindows) {
  std::mt19937 rng(7);
  {
    // 10 trials; lag 0 has 5 segments of 20 per trial, lags +-10 have 90
    // samples and 4 segments.
    const ScaledResult r = RunEngine(20, 10, 100, Noise(rng, 1000), Noise(rng, 1000));
    EXPECT_EQ(r.counts[10], 50);
    EXPECT_EQ(r.counts[0], 40);
    EXPECT_EQ(r.counts[20], 40);
  }
  {
    // Last trial [900, 999] against [900, 949]: 4 segments at d = +-10.
    const ScaledResult r = RunEngine(10, 10, 100, Noise(rng, 1000), Noise(rng, 950));
    EXPECT_EQ(r.counts[0], 9 * 9 + 4);
    EXPECT_EQ(r.counts[20], 9 * 9 + 4);
    EXPECT_EQ(r.counts[10], 9 * 10 + 5);
  }
  {
    // S = T: only lag 0 gets a coefficient, one per complete trial.
    const ScaledResult r = RunEngine(50, 5, 50, Noise(rng, 175), Noise(rng, 175));
    for (int k = 0; k < 11; ++k) {
      EXPECT_EQ(r.counts[k], k == 5 ? 3 : 0) << k;
      if (k != 5) {
        EXPECT_EQ(r.correlogram[k], UNDEFINED_VALUE);
      }
    }
  }
  {
    // W = T: bins with |d| > T - S have no segment.
    const ScaledResult r = RunEngine(4, 10, 10, Noise(rng, 40), Noise(rng, 40));
    for (int k = 0; k <= 20; ++k) {
      const int d = k - 10;
      EXPECT_EQ(r.counts[k], std::abs(d) <= 6 ? 4 * ((10 - std::abs(d)) / 4) : 0) << d;
    }
  }
}

TEST(SamplePairEngine, IdenticalSignalsGiveOneAtLagZero) {
  std::mt19937 rng(3);
  const std::vector<float> a = Noise(rng, 400);
  const ScaledResult plain = RunEngine(20, 5, 100, a, a, 0);
  EXPECT_EQ(plain.correlogram[5], 1.0f);
  EXPECT_EQ(plain.sums[5], 20.0f);
  EXPECT_EQ(plain.counts[5], 20);
  const ScaledResult fisher = RunEngine(20, 5, 100, a, a, 1);
  EXPECT_NEAR(fisher.correlogram[5], 1.0f, 1e-6);
  EXPECT_NEAR(fisher.sums[5], 1.12f, 1e-6);
  EXPECT_EQ(fisher.counts, plain.counts);
}

TEST(SamplePairEngine, UndefinedInputsAndSegments) {
  std::mt19937 rng(5);
  // S = 1: single-sample segments are constant, so nothing is defined.
  const ScaledResult single = RunEngine(1, 3, 10, Noise(rng, 30), Noise(rng, 30));
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(single.correlogram[k], UNDEFINED_VALUE);
    EXPECT_EQ(single.counts[k], 0);
  }
  // An empty input marks every bin undefined.
  const ScaledResult empty = RunEngine(2, 2, 10, {}, Noise(rng, 30));
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(empty.correlogram[k], UNDEFINED_VALUE);
    EXPECT_EQ(empty.sums[k], UNDEFINED_VALUE);
    EXPECT_EQ(empty.counts[k], 0);
  }
  // A NaN sample (a missing value) removes only the segments that hold it.
  std::vector<float> a = Noise(rng, 100), b = Noise(rng, 100);
  const ScaledResult clean = RunEngine(10, 0 + 1, 100, a, b);
  a[15] = NAN;
  const ScaledResult gap = RunEngine(10, 1, 100, a, b);
  EXPECT_EQ(gap.counts[1], clean.counts[1] - 1);
  EXPECT_FALSE(std::isnan(gap.correlogram[1]));
}

}  // namespace
}  // namespace corrkit
