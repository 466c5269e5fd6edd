#include "segcorr_events/event_pair_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/testing/scaled_results.h"

namespace corrkit {
namespace {

using testing::ScaledResult;

constexpr float U = UNDEFINED_VALUE;
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

ScaledResult RunEngine(std::int32_t s, std::int32_t w, std::int32_t t,
                       const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b,
                       std::int32_t flag = 0, bool reference = false) {
  EventPairEngine engine;
  engine.UseReference(reference);
  return testing::RunScaledEngine(engine, s, w, t, a, b, flag);
}

TEST(PhiCoefficient, TablesOfOneSegment) {
  const struct { std::int32_t n11, n10, n01, n00; float r; } cases[] = {
      {1, 0, 0, 3, 1.0f},          // one coincidence in four units
      {1, 1, 0, 2, 0.57735026f},   // a repeated time stamp meets one partner
      {0, 1, 1, 2, -0.33333334f},  // two lone events
      {0, 3, 2, 0, -1.0f},         // the two trains fill the segment between them
      {0, 3, 3, -2, -3.0f},        // more events than units: outside [-1, 1]
      {2, 0, 0, 0, U},             // the first train fills the segment
      {0, 0, 1, 3, U},             // the first train is absent
      {0, 2, 1, -1, U},            // v < 0
      {kMax, kMax, kMax, kMax, 0.0f},  // marginal sums beyond 32 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.n11 << " " << c.n10 << " " << c.n01 << " " << c.n00);
    EXPECT_EQ(PhiCoefficient(c.n11, c.n10, c.n01, c.n00), c.r);
  }
}

// The worked examples, with T = 100 unless given. Examples written for W = 0
// run with W = 1 and are checked on the lag-0 column.
TEST(EventPairEngine, WorkedExamples) {
  const struct {
    const char* what;
    std::int32_t s, w, t;
    std::vector<std::int32_t> a, b;
    std::int32_t first_bin;  // the bins checked start here
    std::vector<float> correlogram, sums;
    std::vector<std::int32_t> counts;
  } cases[] = {
      {"one coincidence", 4, 1, 100, {1}, {1}, 1, {1.0f}, {1.0f}, {1}},
      {"one segment per bin", 5, 2, 100, {10, 12, 13}, {11, 13}, 0,
       {0.16666667f, 0.16666667f, -0.16666667f, 0.66666669f, -0.61237246f},
       {0.16666667f, 0.16666667f, -0.16666667f, 0.66666669f, -0.61237246f},
       {1, 1, 1, 1, 1}},
      {"shifted entries below zero share segment 0", 4, 3, 100, {3}, {0}, 0,
       {1.0f, -0.33333334f, -0.33333334f, -0.33333334f, -0.33333334f, -0.33333334f, -0.33333334f},
       {1.0f, -0.33333334f, -0.33333334f, -0.33333334f, -0.33333334f, -0.33333334f, -0.33333334f},
       {1, 1, 1, 1, 1, 1, 1}},
      {"an event below the origin", 5, 1, 100, {0, 3, 5, 6}, {1, 3, 6, 9}, 0,
       {-0.70412415f, 0.16666667f, 0.16666667f}, {-1.4082483f, 0.33333334f, 0.33333334f},
       {2, 2, 2}},
      {"repeated time stamp", 4, 1, 100, {5, 5}, {5}, 1, {0.57735026f}, {0.57735026f}, {1}},
      {"a train fills its segment", 2, 1, 100, {4, 5}, {4}, 1, {U}, {U}, {0}},
      {"no paired trial", 2, 3, 10, {9}, {11}, 0, std::vector<float>(7, U),
       std::vector<float>(7, U), std::vector<std::int32_t>(7, 0)},
      {"empty train", 2, 2, 10, {}, {1, 2}, 0, std::vector<float>(5, U),
       std::vector<float>(5, U), std::vector<std::int32_t>(5, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ScaledResult r = RunEngine(c.s, c.w, c.t, c.a, c.b);
    const std::size_t n = c.counts.size();
    auto bins = [&](const auto& v) {
      return std::vector<typename std::decay_t<decltype(v)>::value_type>(
          v.begin() + c.first_bin, v.begin() + c.first_bin + static_cast<std::ptrdiff_t>(n));
    };
    EXPECT_EQ(bins(r.correlogram), c.correlogram);
    EXPECT_EQ(bins(r.sums), c.sums);
    EXPECT_EQ(bins(r.counts), c.counts);
  }
}

TEST(EventPairEngine, LoneSegmentAddsNothingAndFisherKeepsTheCounts) {
  // Lag 0, S = 5: segment 1 holds both trains, segment 3 only the first.
  const std::vector<std::int32_t> a = {5, 7, 15, 16}, b = {5, 9};
  const ScaledResult with_lone = RunEngine(5, 1, 100, a, b);
  const ScaledResult without = RunEngine(5, 1, 100, {5, 7}, b);
  EXPECT_EQ(with_lone.counts[1], 1);
  EXPECT_EQ(with_lone.correlogram[1], without.correlogram[1]);
  const ScaledResult fisher = RunEngine(5, 1, 100, a, b, 1);
  EXPECT_EQ(fisher.counts, with_lone.counts);
  EXPECT_NEAR(fisher.correlogram[1], with_lone.correlogram[1], 1e-6);
}

// The times of segment m on the grid of origin o: o + m*S .. o + m*S + S - 1
// for m > 0; for m = 0 the times less than S away from the origin on either
// side, o - S + 1 .. o + S - 1; o + m*S - S + 1 .. o + m*S for m < 0.
struct SegmentTimes {
  std::int64_t low, high;
};

SegmentTimes TimesOfSegment(std::int64_t m, std::int64_t o, std::int64_t s) {
  if (m > 0) return {o + m * s, o + m * s + s - 1};
  if (m < 0) return {o + m * s - s + 1, o + m * s};
  return {o - s + 1, o + s - 1};
}

// The segment that holds time x. The segments follow each other along the
// time axis in the order of their index, without gap or overlap, so it is
// the first one whose last time is not before x.
std::int64_t SegmentHolding(std::int64_t x, std::int64_t o, std::int64_t s) {
  std::int64_t lo = -(std::int64_t{1} << 34), hi = std::int64_t{1} << 34;
  while (lo < hi) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    if (TimesOfSegment(mid, o, s).high >= x) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  EXPECT_LE(TimesOfSegment(lo, o, s).low, x);
  return lo;
}

// The correlogram written out from the definition: trials grouped by their
// index, a paired trial being one that both trains reach. At lag d an event
// of the second train at time u stands at u - d, so that a coincidence is a
// shared time; the segments lie on the grid of origin max(0, -d). In every
// segment that holds events of both trains the 2 x 2 table is counted unit
// by unit over the segment's times, from the multiplicity of each train's
// events there (an event meets at most one partner at its time), with the
// units without an event making up the rest of S. The coefficients that are
// defined and lie in [-1, 1] count, in the order trial, lag, segment.
ScaledResult Slow(int s, int w, int t, const std::vector<std::int32_t>& a,
                  const std::vector<std::int32_t>& b, int flag) {
  using Trains = std::map<std::int32_t, std::vector<std::int64_t>>;
  auto by_trial = [t](const std::vector<std::int32_t>& times) {
    Trains trials;
    for (std::int32_t x : times) trials[x / t].push_back(x);
    return trials;
  };
  const Trains trials_a = by_trial(a), trials_b = by_trial(b);
  std::vector<std::vector<float>> accepted(static_cast<std::size_t>(2 * w + 1));
  for (const auto& [trial, events_a] : trials_a) {
    const auto found = trials_b.find(trial);
    if (found == trials_b.end()) continue;
    for (int d = -w; d <= w; ++d) {
      const std::int64_t o = std::max(0, -d);
      // Per segment, the number of events at each of its times.
      std::map<std::int64_t, std::map<std::int64_t, int>> units_a, units_b;
      for (std::int64_t x : events_a) ++units_a[SegmentHolding(x, o, s)][x];
      for (std::int64_t u : found->second) ++units_b[SegmentHolding(u - d, o, s)][u - d];
      for (const auto& [m, times_a] : units_a) {
        const auto other = units_b.find(m);
        if (other == units_b.end()) continue;
        const SegmentTimes segment = TimesOfSegment(m, o, s);
        std::int64_t na = 0, nb = 0, n11 = 0;
        for (std::int64_t unit = segment.low; unit <= segment.high; ++unit) {
          const auto ia = times_a.find(unit);
          const auto ib = other->second.find(unit);
          const int ca = ia == times_a.end() ? 0 : ia->second;
          const int cb = ib == other->second.end() ? 0 : ib->second;
          na += ca;
          nb += cb;
          n11 += std::min(ca, cb);
        }
        // (S - nb) nb (S - na) na, the marginal sums of the table.
        const double v = static_cast<double>(s - nb) * static_cast<double>(nb) *
                         static_cast<double>(s - na) * static_cast<double>(na);
        if (!(v > 0)) continue;
        const float r = static_cast<float>(static_cast<double>(s * n11 - na * nb) / std::sqrt(v));
        if (r >= -1 && r <= 1) accepted[static_cast<std::size_t>(d + w)].push_back(r);
      }
    }
  }
  return testing::ScaledRowsOf(accepted, flag);
}

// n sorted time stamps drawn from [lo, hi], repeats allowed.
std::vector<std::int32_t> Train(std::mt19937& rng, int n, std::int64_t lo, std::int64_t hi) {
  std::uniform_int_distribution<std::int64_t> uniform(lo, hi);
  std::vector<std::int32_t> v(static_cast<std::size_t>(n));
  for (auto& x : v) x = static_cast<std::int32_t>(uniform(rng));
  std::sort(v.begin(), v.end());
  return v;
}

TEST(EventPairEngine, MatchesTheSlowComputationBitForBit) {
  std::mt19937 rng(20261222);
  const struct { int s, w, t, na, nb; std::int64_t lo, hi; } cases[] = {
      {10, 20, 200, 300, 250, 0, 2000},       // sparse trains over ten trials
      {5, 8, 50, 400, 400, -300, 300},        // negative trials, wide trial 0
      {4, 6, 30, 300, 200, 0, 120},           // dense: repeated time stamps, N00 < 0
      {1, 3, 10, 80, 80, 0, 100},             // S = 1
      {12, 12, 12, 100, 120, -60, 60},        // S = W = T
      {7, 25, 40, 200, 200, 0, 800},          // W beyond T - S
      {16, 10, 1000, 200, 200, kMax - 1500, kMax},  // next to the 32-bit limits
      {16, 10, 1000, 200, 200, kMin, kMin + 1500},
  };
  for (const auto& c : cases) {
    for (int flag : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "S=" << c.s << " W=" << c.w << " T=" << c.t
                                        << " nA=" << c.na << " nB=" << c.nb << " from " << c.lo
                                        << " flag=" << flag);
      const std::vector<std::int32_t> a = Train(rng, c.na, c.lo, c.hi);
      std::vector<std::int32_t> b = Train(rng, c.nb, c.lo, c.hi);
      // Half of B follows A at lag +2, so that coincidences are common.
      for (std::size_t i = 0; i < b.size() / 2 && i < a.size(); ++i) {
        if (a[i] <= kMax - 2) b[i] = a[i] + 2;
      }
      std::sort(b.begin(), b.end());
      const ScaledResult want = Slow(c.s, c.w, c.t, a, b, flag);
      for (const bool reference : {false, true}) {
        SCOPED_TRACE(reference ? "reference path" : "default path");
        testing::ExpectSameBits(RunEngine(c.s, c.w, c.t, a, b, flag, reference), want);
      }
      if (c.s > 1) {
        EXPECT_GT(want.counts[static_cast<std::size_t>(c.w + 2)], 0);
      }
    }
  }
}

// The default path against the reference, bit for bit, on random trains:
// sparse and dense (repeated stamps, N00 < 0), partly synchronous, unsorted,
// over negative trials and next to the 32-bit limits, S and W from 1 to T.
TEST(EventPairEngine, DefaultPathMatchesTheReferenceBitForBit) {
  std::mt19937 rng(777);
  std::uniform_int_distribution<int> pick(0, 1 << 20);
  auto bits = [](const std::vector<float>& v) {
    std::vector<std::uint32_t> out(v.size());
    std::memcpy(out.data(), v.data(), v.size() * sizeof(float));
    return out;
  };
  for (int round = 0; round < 120; ++round) {
    const std::int32_t t = 1 + pick(rng) % 300;
    std::int32_t s = 1 + pick(rng) % t;
    if (round % 10 == 0) s = t;
    const std::int32_t w = round % 7 == 0 ? t : 1 + pick(rng) % t;
    const int trials = 1 + pick(rng) % 6;
    const int n = 1 + pick(rng) % (round % 4 == 0 ? 4 * t * trials : 30 * trials);
    std::int64_t lo = round % 3 == 0 ? -static_cast<std::int64_t>(trials) * t : 0;
    if (round % 11 == 0) lo = kMax - static_cast<std::int64_t>(trials) * t;
    if (round % 13 == 0) lo = kMin;
    const std::int64_t hi = lo + static_cast<std::int64_t>(trials) * t - 1;
    const std::vector<std::int32_t> a = Train(rng, n, lo, hi);
    std::vector<std::int32_t> b = Train(rng, 1 + pick(rng) % n, lo, hi);
    const std::int32_t lag = pick(rng) % (2 * w + 1) - w;
    for (std::size_t i = 0; i < b.size() && i < a.size(); i += 2) {
      const std::int64_t moved = static_cast<std::int64_t>(a[i]) + lag;
      if (moved >= lo && moved <= hi) b[i] = static_cast<std::int32_t>(moved);
    }
    std::sort(b.begin(), b.end());
    const bool unsorted = round % 5 == 1;
    if (unsorted) std::swap(b[pick(rng) % b.size()], b[pick(rng) % b.size()]);
    const std::int32_t flag = round % 2;
    SCOPED_TRACE(::testing::Message() << "S=" << s << " W=" << w << " T=" << t << " nA="
                                      << a.size() << " nB=" << b.size() << " from " << lo
                                      << " unsorted=" << unsorted << " flag=" << flag);
    const ScaledResult want = RunEngine(s, w, t, a, b, flag, true);
    const ScaledResult got = RunEngine(s, w, t, a, b, flag, false);
    ASSERT_EQ(got.counts, want.counts);
    ASSERT_EQ(bits(got.correlogram), bits(want.correlogram));
    ASSERT_EQ(bits(got.sums), bits(want.sums));
  }
}

TEST(EventPairEngine, TimeStampsAtThe32BitLimitsStayDefined) {
  // Shifting by the lag and measuring from the origin leave 32 bits here;
  // the segments are those of the exact times.
  const std::vector<std::int32_t> top = {kMax - 2, kMax - 1, kMax};
  const std::vector<std::int32_t> bottom = {kMin, kMin + 1, kMin + 3};
  testing::ExpectSameBits(RunEngine(4, 3, kMax, top, top), Slow(4, 3, kMax, top, top, 0));
  testing::ExpectSameBits(RunEngine(4, 3, kMax, bottom, bottom), Slow(4, 3, kMax, bottom, bottom, 0));
  // One trial; at lag 0 the segments {kMax - 2} and {kMax - 1, kMax} each
  // give 1.0.
  const ScaledResult r = RunEngine(3, 2, 10, top, top);
  EXPECT_EQ(r.counts[2], 2);
  EXPECT_EQ(r.correlogram[2], 1.0f);
}

}  // namespace
}  // namespace corrkit
