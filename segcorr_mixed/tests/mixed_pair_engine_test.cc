#include "segcorr_mixed/mixed_pair_engine.h"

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

ScaledResult RunEngine(std::int32_t s, std::int32_t w, std::int32_t t,
                       const std::vector<std::int32_t>& events, const std::vector<float>& samples,
                       std::int32_t flag = 0) {
  MixedPairEngine engine;
  return testing::RunScaledEngine(engine, s, w, t, events, samples, flag);
}

ScaledResult RunReference(std::int32_t s, std::int32_t w, std::int32_t t,
                          const std::vector<std::int32_t>& events,
                          const std::vector<float>& samples, std::int32_t flag) {
  MixedPairEngine engine;
  engine.UseReference(true);
  return testing::RunScaledEngine(engine, s, w, t, events, samples, flag);
}

// The point-biserial coefficient as defined, from the number of events at
// each of the n positions of a segment: the events' samples summed in
// position order, means, the sample standard deviation (divisor n - 1) and
// the proportion of events, in single precision with the square roots taken
// in double. No coefficient without events, with more events than samples,
// or for samples that are all equal.
float SlowPointBiserial(const std::vector<int>& event_count, const float* y, int n) {
  int h = 0;
  float s1 = 0;
  for (int i = 0; i < n; ++i) {
    for (int e = 0; e < event_count[i]; ++e) s1 += y[i];
    h += event_count[i];
  }
  if (h == 0 || h > n) return UNDEFINED_VALUE;
  if (std::all_of(y, y + n, [&](float v) { return v == y[0]; })) return UNDEFINED_VALUE;
  float tot = 0;
  for (int i = 0; i < n; ++i) tot += y[i];
  const float mean0 = n > h ? (tot - s1) / static_cast<float>(n - h) : 0.0f;
  const float mean1 = s1 / static_cast<float>(h);
  const float mu = tot / static_cast<float>(n);
  float ss = 0;
  for (int i = 0; i < n; ++i) ss += (y[i] - mu) * (y[i] - mu);
  if (n > 1) ss /= static_cast<float>(n - 1);
  const float sd = static_cast<float>(std::sqrt(static_cast<double>(ss)));
  if (sd == 0) return UNDEFINED_VALUE;
  const float p = static_cast<float>(h) / static_cast<float>(n);
  const float q = static_cast<float>(std::sqrt(static_cast<double>((1 - p) * p)));
  return q * (mean1 - mean0) / sd;
}

// The correlogram written out from the definition, for ascending trains.
// The events of one trial (index t / T) form one run, which takes part when
// its trial holds at least two samples of the signal (the sample times i
// with i / T equal to the trial's index). At lag d the overlap window holds
// the times u such that u and u - d are both samples of the trial. The
// segments of S event times follow each other from the trial's first
// sample; segment m is evaluated at lag d when each of its times shifted by
// d lies in the overlap window. Its group starts at its first event that may
// lead (the event's time t and t + S both in the overlap window) and takes
// every later event of the segment; earlier events count as positions
// without an event. The coefficients that are defined and lie in [-1, 1]
// count, in the order run, lag, segment.
ScaledResult Slow(int s, int w, int t, const std::vector<std::int32_t>& events,
                  const std::vector<float>& x, int flag) {
  const std::int64_t n = static_cast<std::int64_t>(x.size());
  std::vector<std::vector<float>> accepted(static_cast<std::size_t>(2 * w + 1));
  for (std::size_t first = 0; first < events.size();) {
    const std::int32_t trial = events[first] / t;
    std::vector<std::int64_t> run;
    std::size_t next = first;
    for (; next < events.size() && events[next] / t == trial; ++next) run.push_back(events[next]);
    first = next;
    std::vector<std::int64_t> samples;
    for (std::int64_t i = 0; i < n; ++i) {
      if (i / t == trial) samples.push_back(i);
    }
    if (samples.size() < 2) continue;
    const auto sample = [&](std::int64_t u) {
      return std::binary_search(samples.begin(), samples.end(), u);
    };
    for (int d = -w; d <= w; ++d) {
      const auto overlap = [&](std::int64_t u) { return sample(u) && sample(u - d); };
      for (std::int64_t a0 = samples.front(); sample(a0); a0 += s) {
        bool evaluated = true;
        for (std::int64_t u = a0; u < a0 + s; ++u) evaluated = evaluated && overlap(u + d);
        if (!evaluated) continue;
        std::vector<int> count(static_cast<std::size_t>(s), 0);
        bool led = false;
        for (std::int64_t e : run) {
          if (e < a0 || e >= a0 + s) continue;
          led = led || (overlap(e) && overlap(e + s));
          if (led) ++count[static_cast<std::size_t>(e - a0)];
        }
        if (!led) continue;
        const float r = SlowPointBiserial(count, &x[static_cast<std::size_t>(a0 + d)], s);
        if (r != UNDEFINED_VALUE && r >= -1 && r <= 1) accepted[d + w].push_back(r);
      }
    }
  }
  return testing::ScaledRowsOf(accepted, flag);
}

TEST(PointBiserial, CoefficientOfOneSegment) {
  const std::vector<float> ramp = {1, 2, 3, 4};
  const struct {
    const char* name;
    std::vector<std::int32_t> events;
    std::vector<float> samples;
    std::int32_t a0;
    float expected;  // exact
  } cases[] = {
      {"event on the second sample", {1}, ramp, 0, -0.22360682f},
      {"event on the last sample", {3}, ramp, 0, 0.67082042f},
      {"positions are taken from a0", {11}, ramp, 10, -0.22360682f},
      {"every position an event", {0, 1, 2, 3}, ramp, 0, 0.0f},
      {"more events than samples", {0, 1, 1, 2, 3}, ramp, 0, UNDEFINED_VALUE},
      {"no event", {}, ramp, 0, UNDEFINED_VALUE},
      {"constant samples", {1}, {0.1f, 0.1f, 0.1f, 0.1f}, 0, UNDEFINED_VALUE},
      // The spread of these is a rounding residue, not zero.
      {"constant samples, inexact mean", {1, 4}, std::vector<float>(10, 1.1f), 0, UNDEFINED_VALUE},
      {"a single sample", {0}, {5}, 0, UNDEFINED_VALUE},
      // Events outside the segment are no events of it.
      {"event before the segment ignored", {1, -1}, ramp, 0, -0.22360682f},
      {"event after the segment ignored", {3, 4}, ramp, 0, 0.67082042f},
      {"only events outside", {-1, 4}, ramp, 0, UNDEFINED_VALUE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MixedPairEngine::PointBiserial(c.events.data(),
                                             static_cast<std::int32_t>(c.events.size()),
                                             c.samples.data(),
                                             static_cast<std::int32_t>(c.samples.size()), c.a0),
              c.expected);
  }
  // A repeated time stamp counts twice: events on 1, 1 of 1 2 3 4 give
  // mean1 = 2, mean0 = 3, p = 1/2.
  const std::int32_t twice[] = {1, 1};
  EXPECT_NEAR(MixedPairEngine::PointBiserial(twice, 2, ramp.data(), 4, 0),
              -0.5 / std::sqrt(5.0 / 3.0), 1e-7);
  const float with_nan[] = {1, NAN, 3, 4}, with_inf[] = {1, 2, INFINITY, 4};
  const std::int32_t one[] = {1};
  EXPECT_TRUE(std::isnan(MixedPairEngine::PointBiserial(one, 1, with_nan, 4, 0)));
  EXPECT_TRUE(std::isnan(MixedPairEngine::PointBiserial(one, 1, with_inf, 4, 0)));
}

const std::vector<float> kSignal = {1, 5, 2, 3, 7, 4, 6, 8};

TEST(MixedPairEngine, SegmentsOfOneTrialAtEachLag) {
  // One run, range 0 .. 7. Lag -1: segment 0's copy starts at -1 and the
  // event at 5 cannot lead; lag 0: segment 0 on 1 5 2 3 (event on the 5);
  // lag +1: segment 0 on 5 2 3 7 (event on the 2).
  const ScaledResult r = RunEngine(4, 1, 8, {1, 5}, kSignal);
  const ScaledResult want = {{UNDEFINED_VALUE, 0.76063877f, -0.58585012f},
                       {UNDEFINED_VALUE, 0.76063877f, -0.58585012f},
                       {0, 1, 1}};
  testing::ExpectSameBits(r, want);
  // An unsorted train may put an event of trial 0 at a negative time into
  // segment 0's group; it lies outside the segment and is ignored.
  testing::ExpectSameBits(RunEngine(4, 1, 8, {1, -1, 5}, kSignal), want);
}

TEST(MixedPairEngine, MissingSampleRemovesOnlyItsSegment) {
  // Two trials of 8 with the same layout; the second trial's lag-0 segment
  // holds a NaN (its first sample), so lag 0 keeps the first trial's coefficient
  // alone, while lag +1 (samples 9 .. 12) keeps both.
  std::vector<float> x = kSignal;
  x.insert(x.end(), kSignal.begin(), kSignal.end());
  x[8] = NAN;
  const ScaledResult r = RunEngine(4, 1, 8, {1, 5, 9, 13}, x);
  EXPECT_EQ(r.counts, (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(r.correlogram[1], 0.76063877f);
  EXPECT_EQ(r.sums[1], 0.76063877f);
  EXPECT_EQ(r.sums[2], -0.58585012f - 0.58585012f);
}

TEST(MixedPairEngine, ConstantStretchGivesNoCoefficient) {
  // A flat stretch of signal (a clipped or held channel) under a run of
  // events: the segments wholly inside it have no coefficient at any lag,
  // whatever the value, while the segments around it still count.
  std::mt19937 rng(5);
  std::normal_distribution<float> normal;
  for (float value : {0.3f, 1.1f, 0.1f, 2.0f}) {
    SCOPED_TRACE(value);
    std::vector<float> x(400);
    for (float& v : x) v = normal(rng);
    std::vector<float> flat = x;
    std::fill(flat.begin() + 100, flat.begin() + 201, value);
    std::vector<std::int32_t> events;
    for (std::int32_t t = 100; t <= 200; t += 3) events.push_back(t);
    const ScaledResult r = RunEngine(10, 5, 400, events, flat);
    const ScaledResult slow = Slow(10, 5, 400, events, flat, 0);
    testing::ExpectSameBits(r, slow);
    // At lag 0 every segment holding events (100 .. 199) lies inside the
    // stretch; at lag -5 the first one reaches noise before it and counts.
    EXPECT_EQ(r.counts[5], 0);
    EXPECT_GT(r.counts[0], 0);
  }
}

TEST(MixedPairEngine, NothingDefined) {
  std::mt19937 rng(11);
  std::normal_distribution<float> normal;
  std::vector<float> x(200);
  for (float& v : x) v = normal(rng);
  const std::vector<std::int32_t> events = {3, 17, 40, 41, 90, 150, 151, 199};
  const struct {
    const char* name;
    std::int32_t s, w, t;
    std::vector<std::int32_t> events;
    std::vector<float> samples;
  } cases[] = {
      {"no events", 4, 3, 20, {}, x},
      {"no samples", 4, 3, 20, events, {}},
      {"S = 1: constant segments", 1, 3, 20, events, x},
      {"S = T: no event can lead", 20, 3, 20, events, x},
      {"events only before the signal", 4, 3, 20, {-100, -50, -21}, x},
      {"events only after the signal", 4, 3, 20, {200, 250}, x},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScaledResult r = RunEngine(c.s, c.w, c.t, c.events, c.samples);
    const std::size_t bins = static_cast<std::size_t>(2 * c.w + 1);
    testing::ExpectSameBits(r, {std::vector<float>(bins, UNDEFINED_VALUE),
                       std::vector<float>(bins, UNDEFINED_VALUE),
                       std::vector<std::int32_t>(bins, 0)});
  }
}

TEST(MixedPairEngine, MatchesTheSlowComputationBitForBit) {
  std::mt19937 rng(20261223);
  const struct { int s, w, t, m, n; bool missing; } cases[] = {
      {4, 1, 8, 12, 40, false},      {10, 20, 100, 150, 1000, false},
      {25, 80, 500, 300, 2000, true}, {16, 40, 64, 400, 650, false},
      {5, 30, 30, 120, 301, true},   {3, 12, 12, 80, 100, false},
      {7, 2, 50, 400, 500, true},    // several events per segment, repeats
  };
  for (const auto& c : cases) {
    // Sorted time stamps with repeats, some before the signal and some past
    // its end; the signal rises two units after each event.
    std::uniform_int_distribution<int> time(-2 * c.t, c.n + c.t);
    std::vector<std::int32_t> events(static_cast<std::size_t>(c.m));
    for (auto& e : events) e = time(rng);
    std::sort(events.begin(), events.end());
    std::normal_distribution<float> normal;
    std::vector<float> x(static_cast<std::size_t>(c.n));
    for (float& v : x) v = normal(rng);
    for (std::int32_t e : events) {
      if (e + 2 >= 0 && e + 2 < c.n) x[e + 2] += 1.5f;
    }
    if (c.missing) x[c.n / 3] = NAN;
    for (int flag : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "S=" << c.s << " W=" << c.w << " T=" << c.t
                                        << " M=" << c.m << " N=" << c.n << " flag=" << flag);
      const ScaledResult want = Slow(c.s, c.w, c.t, events, x, flag);
      testing::ExpectSameBits(RunEngine(c.s, c.w, c.t, events, x, flag), want);
      testing::ExpectSameBits(RunReference(c.s, c.w, c.t, events, x, flag), want);
      ASSERT_GT(*std::max_element(want.counts.begin(), want.counts.end()), 0);
    }
  }
}

}  // namespace
}  // namespace corrkit
