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
                       const std::vector<float>& b, std::int32_t flag = 0,
                       bool reference = false) {
  SamplePairEngine engine;
  if (reference) engine.UseReference(true);
  return testing::RunScaledEngine(engine, s, w, t, a, b, flag);
}

// The Pearson coefficient as defined: the five sums in double precision in
// index order, the squares and products formed in single precision; no
// coefficient for a constant segment or a variance product that is not
// positive.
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

// The samples of a signal of n samples that lie in trial i: the indices t
// with t / T = i, in ascending order.
std::vector<int> TrialSamples(int n, int t, int i) {
  std::vector<int> in_trial;
  for (int x = 0; x < n; ++x) {
    if (x / t == i) in_trial.push_back(x);
  }
  return in_trial;
}

bool Holds(const std::vector<int>& samples, int x) {
  return std::binary_search(samples.begin(), samples.end(), x);
}

// The correlogram written out from the definition, sample by sample. A trial
// takes part when both signals have samples in it. At lag d the first
// signal's lag window holds its trial samples t whose partner t + d is a
// trial sample of the second signal; the second's holds its trial samples u
// for which u - d is a trial sample of the second signal as well. A window
// that no sample belongs to (|d| beyond its range) shrinks to one sample at
// an end of its range: the first window to its first sample for d > 0 and
// its last for d < 0, the second window to its last sample for d > 0 and
// its first for d < 0. Both windows are cut from their first
// samples into consecutive segments of S, as long as both still hold a whole
// one; every coefficient that is defined and lies in [-1, 1] counts, in the
// order trial, lag, segment.
ScaledResult Slow(int s, int w, int t, const std::vector<float>& a, const std::vector<float>& b,
                  int flag) {
  std::vector<std::vector<float>> accepted(static_cast<std::size_t>(2 * w + 1));
  const int na = static_cast<int>(a.size()), nb = static_cast<int>(b.size());
  for (int i = 0;; ++i) {
    const std::vector<int> trial_a = TrialSamples(na, t, i), trial_b = TrialSamples(nb, t, i);
    if (trial_a.empty() || trial_b.empty()) break;
    for (int d = -w; d <= w; ++d) {
      std::vector<int> first, second;
      for (int x : trial_a) {
        if (Holds(trial_b, x + d)) first.push_back(x);
      }
      for (int u : trial_b) {
        if (Holds(trial_b, u - d)) second.push_back(u);
      }
      if (first.empty()) first.push_back(d > 0 ? trial_a.front() : trial_a.back());
      if (second.empty()) second.push_back(d > 0 ? trial_b.back() : trial_b.front());
      const std::size_t size = static_cast<std::size_t>(s);
      for (std::size_t j = 0; (j + 1) * size <= std::min(first.size(), second.size()); ++j) {
        std::vector<float> x, y;
        for (std::size_t m = j * size; m < (j + 1) * size; ++m) {
          x.push_back(a[first[m]]);
          y.push_back(b[second[m]]);
        }
        const float r = SlowPearson(x.data(), y.data(), s);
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
      // Windows that no sample belongs to: W = T, and a last trial shorter
      // than W.
      {1, 12, 12, 30, 31},       {2, 10, 10, 40, 45},
  };
  for (const auto& c : cases) {
    for (int flag : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "S=" << c.s << " W=" << c.w << " T=" << c.t << " nA="
                                        << c.na << " nB=" << c.nb << " flag=" << flag);
      std::vector<float> a = Noise(rng, c.na), b = Noise(rng, c.nb);
      // Correlate the channels at lag +2 so that the bins are not all noise.
      for (int i = 2; i < std::min(c.na, c.nb); ++i) b[i] += a[i - 2];
      const ScaledResult want = Slow(c.s, c.w, c.t, a, b, flag);
      for (const bool reference : {false, true}) {
        SCOPED_TRACE(reference ? "reference path" : "default path");
        testing::ExpectSameBits(RunEngine(c.s, c.w, c.t, a, b, flag, reference), want);
      }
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
