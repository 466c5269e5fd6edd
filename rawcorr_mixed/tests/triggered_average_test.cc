#include "rawcorr_mixed/triggered_average.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <new>
#include <random>
#include <vector>

#include "core/constants.h"
#include "core/testing/classic_setup.h"

namespace corrkit {
namespace {

constexpr float U = UNDEFINED_VALUE;

struct Result {
  std::vector<float> row;
  std::vector<std::int32_t> counts;
  std::int32_t processed = -1;
};

Result RunEngine(TriggeredAverage& engine, const std::vector<std::int32_t>& events,
                 const std::vector<float>& samples, std::int32_t flag) {
  engine.Compute(events.data(), static_cast<std::int32_t>(events.size()), samples.data(),
                 static_cast<std::int32_t>(samples.size()), flag);
  const std::size_t bins = engine.BinCount();
  return {{engine.Correlogram(), engine.Correlogram() + bins},
          {engine.SampleCounts(), engine.SampleCounts() + bins},
          engine.ProcessedEvents()};
}

Result RunEngine(std::int32_t w, std::int32_t t, const std::vector<std::int32_t>& events,
                 const std::vector<float>& samples, std::int32_t flag) {
  TriggeredAverage engine;
  std::int32_t error = 1;
  engine.Setup(w, t, error);
  EXPECT_EQ(error, 0);
  if (error != 0) return {};
  return RunEngine(engine, events, samples, flag);
}

// The signal 1, 2, ..., n: sample i has the value i + 1.
std::vector<float> Ramp(int n) {
  std::vector<float> x(n);
  for (int i = 0; i < n; ++i) x[i] = static_cast<float>(i + 1);
  return x;
}

// The average written out from the definition: an event at time e belongs
// to trial e / T, and the samples of that trial are the sample times i with
// i / T equal to it. The event takes part when its trial holds at least two
// samples; then, for every lag d, it adds the sample at e + d if that is a
// sample of its trial, the events in array order. Then the plain mean, or
// the mean scaled by the number of events that took part.
Result Slow(int w, int t, const std::vector<std::int32_t>& events, const std::vector<float>& x,
            int flag) {
  Result out{std::vector<float>(2 * w + 1, 0.0f), std::vector<std::int32_t>(2 * w + 1, 0), 0};
  std::map<std::int32_t, std::vector<std::int64_t>> trial_samples;
  for (const std::int32_t e : events) {
    const std::int32_t trial = e / t;
    if (trial_samples.count(trial) != 0) continue;
    std::vector<std::int64_t>& samples = trial_samples[trial];
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(x.size()); ++i) {
      if (i / t == trial) samples.push_back(i);
    }
  }
  const auto takes_part = [&](std::int32_t e) { return trial_samples[e / t].size() >= 2; };
  for (const std::int32_t e : events) out.processed += takes_part(e) ? 1 : 0;
  for (int d = -w; d <= w; ++d) {
    for (const std::int32_t e : events) {
      if (!takes_part(e)) continue;
      const std::vector<std::int64_t>& samples = trial_samples[e / t];
      const std::int64_t time = static_cast<std::int64_t>(e) + d;
      if (!std::binary_search(samples.begin(), samples.end(), time)) continue;
      out.row[d + w] = out.row[d + w] + x[static_cast<std::size_t>(time)];
      ++out.counts[d + w];
    }
  }
  for (int k = 0; k <= 2 * w; ++k) {
    float& s = out.row[k];
    const float c = static_cast<float>(out.counts[k]);
    if (out.counts[k] == 0) {
      s = U;
    } else if (flag == 1) {
      s = s / c;
    } else {
      const float scaled = static_cast<float>(out.processed) * s;
      s = scaled / c;
    }
  }
  return out;
}

TEST(TriggeredAverage, WorkedExample) {
  // W = 1, T = 10, X = 1 .. 10, events at 2 and 5: one run over 0 .. 9.
  const Result mean = RunEngine(1, 10, {2, 5}, Ramp(10), 1);
  EXPECT_EQ(mean.row, (std::vector<float>{3.5f, 4.5f, 5.5f}));
  EXPECT_EQ(mean.counts, (std::vector<std::int32_t>{2, 2, 2}));
  EXPECT_EQ(mean.processed, 2);
  const Result scaled = RunEngine(1, 10, {2, 5}, Ramp(10), 0);
  EXPECT_EQ(scaled.row, (std::vector<float>{7, 9, 11}));
}

// X = 1, 2, ..., n. Unless said otherwise W = 2, T = 5 and n = 12: trials
// 0 .. 4, 5 .. 9 and 10 .. 11 (clipped by the signal's end).
TEST(TriggeredAverage, EdgesOfTrialsAndOfTheSignal) {
  const struct {
    const char* what;
    int w, t, n;
    std::vector<std::int32_t> events;
    std::vector<std::int32_t> counts;
    std::int32_t processed;
    std::vector<float> mean;    // flag 1
    std::vector<float> scaled;  // flag 0
  } cases[] = {
      {"event at its trial's first time: nothing below the trial", 2, 5, 12, {5},
       {0, 0, 1, 1, 1}, 1, {U, U, 6, 7, 8}, {U, U, 6, 7, 8}},
      {"event at its trial's last time: nothing above the trial", 2, 5, 12, {9},
       {1, 1, 1, 0, 0}, 1, {8, 9, 10, U, U}, {8, 9, 10, U, U}},
      {"events before time 0 belong to trial 0", 2, 5, 12, {-1, 1},
       {0, 1, 1, 2, 2}, 2, {U, 1, 2, 2, 3}, {U, 2, 4, 4, 6}},
      {"events past the signal's end still count", 2, 5, 12, {12, 13, 14},
       {2, 1, 0, 0, 0}, 3, {11.5f, 12, U, U, U}, {34.5f, 36, U, U, U}},
      {"a trial past the signal's end hides no later run", 2, 5, 12, {3, 30, 7},
       {2, 2, 2, 2, 1}, 2, {4, 5, 6, 7, 10}, {8, 10, 12, 14, 20}},
      {"a final trial of one sample is skipped", 2, 5, 11, {2, 10},
       {1, 1, 1, 1, 1}, 1, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
      {"repeated time stamps contribute once each", 2, 5, 12, {6, 6},
       {0, 2, 2, 2, 2}, 2, {U, 6, 7, 8, 9}, {U, 12, 14, 16, 18}},
      {"a negative trial adds nothing and is not counted", 2, 5, 12, {-5, 2},
       {1, 1, 1, 1, 1}, 1, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
      {"W = T over three trials gives a real average", 3, 3, 9, {1, 4, 7},
       {0, 0, 3, 3, 3, 0, 0}, 3, {U, U, 4, 5, 6, U, U}, {U, U, 12, 15, 18, U, U}},
      {"a one-sample signal holds no trial", 1, 5, 1, {0, 1},
       {0, 0, 0}, 0, {U, U, U}, {U, U, U}},
      // t - W and t + W leave the 32-bit range here.
      {"extreme time stamps in a trial of INT32_MAX", 3, INT32_MAX, 10,
       {INT32_MIN, -2147483646, 2, 2147483646, INT32_MAX},
       {0, 1, 1, 1, 1, 1, 1}, 3, {U, 1, 2, 3, 4, 5, 6}, {U, 3, 6, 9, 12, 15, 18}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result mean = RunEngine(c.w, c.t, c.events, Ramp(c.n), 1);
    EXPECT_EQ(mean.counts, c.counts);
    EXPECT_EQ(mean.processed, c.processed);
    EXPECT_EQ(mean.row, c.mean);
    EXPECT_EQ(RunEngine(c.w, c.t, c.events, Ramp(c.n), 0).row, c.scaled);
  }
}

TEST(TriggeredAverage, SetupAcceptsOneToTAndRejectsTheRest) {
  const testing::ClassicSetupCase cases[] = {
      {1, 10, 0}, {10, 10, 0}, {1, 1, 0}, {11, 10, 1}, {0, 10, 1}, {5, 0, 1}, {0, 0, 1},
      {-1, 10, 1},  // opposite signs
      {1, -4, 1},   // T < W
      {-4, -1, 1},  // W <= T < 0 passes the sign test but sizes no bins
      {-1, -1, 1},
  };
  testing::ExpectClassicSetup<TriggeredAverage>(cases);
  TriggeredAverage huge;
  std::int32_t error = 0;
  EXPECT_THROW(huge.Setup(INT32_MAX, INT32_MAX, error), std::bad_alloc);
  EXPECT_EQ(huge.Correlogram(), nullptr);
}

TEST(TriggeredAverage, NoEventsOrNoSamplesMarkEveryBinUndefined) {
  const std::vector<std::int32_t> events = {1, 2}, no_events;
  const std::vector<float> samples = Ramp(5), no_samples;
  TriggeredAverage engine;
  std::int32_t error = 0;
  engine.Setup(2, 10, error);
  for (const int flag : {0, 1}) {
    SCOPED_TRACE(flag);
    for (const Result& r : {RunEngine(engine, no_events, samples, flag),
                            RunEngine(engine, events, no_samples, flag)}) {
      EXPECT_EQ(r.row, std::vector<float>(5, U));
      EXPECT_EQ(r.counts, std::vector<std::int32_t>(5, 0));
      EXPECT_EQ(r.processed, 0);
    }
  }
  engine.Compute(nullptr, 2, samples.data(), 5, 1);
  EXPECT_EQ(engine.Correlogram()[2], U);
  engine.Compute(events.data(), 2, nullptr, 5, 1);
  EXPECT_EQ(engine.Correlogram()[2], U);
}

// Random trains against random signals, bit for bit with the slow
// computation. Trains reach before time 0, into negative trials and past the
// signal's end, hold repeated time stamps, and half of them are shuffled so
// that trials recur. One engine serves every flag of a shape, so each
// Compute must also start from clean bins.
TEST(TriggeredAverage, MatchesTheSlowComputationBitForBit) {
  const struct {
    int w, t, n, m;
  } shapes[] = {
      {1, 10, 10, 2},  {5, 37, 200, 40},  {37, 37, 150, 30}, {10, 21, 64, 300},
      {1, 1, 9, 5},    {50, 120, 1111, 200}, {8, 19, 91, 1},  {3, 1000, 700, 50},
  };
  std::mt19937 rng(20240612);
  std::normal_distribution<float> normal(0.0f, 3.0f);
  for (const auto& s : shapes) {
    std::uniform_int_distribution<std::int32_t> time(-2 * s.t, s.n + 2 * s.t);
    std::vector<float> x(s.n);
    for (auto& v : x) v = normal(rng);
    for (const bool shuffled : {false, true}) {
      std::vector<std::int32_t> events(s.m);
      for (auto& e : events) e = time(rng);
      std::sort(events.begin(), events.end());
      if (s.m > 3) events[2] = events[1];
      if (shuffled) std::shuffle(events.begin(), events.end(), rng);
      TriggeredAverage engine, reference;
      reference.UseReference(true);
      std::int32_t error = 1;
      engine.Setup(s.w, s.t, error);
      ASSERT_EQ(error, 0);
      reference.Setup(s.w, s.t, error);
      ASSERT_EQ(error, 0);
      for (const int flag : {0, 1, 2}) {
        SCOPED_TRACE(::testing::Message() << "W " << s.w << " T " << s.t << " N " << s.n
                                          << " M " << s.m << " shuffled " << shuffled
                                          << " flag " << flag);
        const Result slow = Slow(s.w, s.t, events, x, flag);
        for (TriggeredAverage* path : {&engine, &reference}) {
          SCOPED_TRACE(path == &reference ? "reference walk" : "default path");
          const Result fast = RunEngine(*path, events, x, flag);
          EXPECT_EQ(fast.row, slow.row);
          EXPECT_EQ(fast.counts, slow.counts);
          EXPECT_EQ(fast.processed, slow.processed);
        }
      }
    }
  }
}

// Under a stop flag a trial goes in stretches of events; while the flag
// stays clear every bin still takes its samples in the order of the events,
// so the bits are those of the definition. Once set, the trial ends early.
TEST(TriggeredAverage, StretchesUnderAStopFlagKeepTheBits) {
  constexpr std::int32_t kW = 20, kSamples = 50000, kEvents = 10000;
  std::mt19937 rng(71);
  std::normal_distribution<float> normal(0.0f, 2.0f);
  std::vector<float> x(kSamples);
  for (auto& v : x) v = normal(rng);
  std::uniform_int_distribution<std::int32_t> time(0, kSamples - 1);
  std::vector<std::int32_t> events(kEvents);
  for (auto& e : events) e = time(rng);
  std::sort(events.begin(), events.end());
  for (const int flag : {0, 1}) {
    SCOPED_TRACE(::testing::Message() << "flag " << flag);
    const Result slow = Slow(kW, kSamples, events, x, flag);
    for (const bool set : {false, true}) {
      TriggeredAverage engine;
      std::int32_t error = 1;
      engine.Setup(kW, kSamples, error);
      ASSERT_EQ(error, 0);
      const std::atomic<bool> stop{set};
      engine.SetStopFlag(&stop);
      engine.Begin();
      engine.AddTrial(events.data(), kEvents, x.data(), kSamples);
      if (set) {
        EXPECT_EQ(engine.ProcessedEvents(), 0);
        continue;
      }
      engine.Finish(flag);
      EXPECT_EQ(engine.ProcessedEvents(), slow.processed);
      EXPECT_EQ(std::vector<float>(engine.Correlogram(), engine.Correlogram() + 2 * kW + 1),
                slow.row);
    }
  }
}

}  // namespace
}  // namespace corrkit
