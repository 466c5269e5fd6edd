// Every compiled instruction-set target of the event-window kernel, bit for
// bit: the kernel against the samples added event by event, and the whole
// engine against its reference walk.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/simd/dispatch.h"
#include "core/testing/simd_targets.h"
#include "rawcorr_mixed/event_windows.h"
#include "rawcorr_mixed/triggered_average.h"

namespace corrkit {
namespace {

// Events around [start, end] and beyond it by more than W, some repeated;
// sorted or shuffled.
std::vector<std::int32_t> Events(std::mt19937& rng, std::int64_t count, std::int64_t start,
                                 std::int64_t end, std::int64_t w, bool shuffled) {
  std::uniform_int_distribution<std::int64_t> time(start - w - 3, end + w + 3);
  std::vector<std::int32_t> events(static_cast<std::size_t>(count));
  for (auto& e : events) e = static_cast<std::int32_t>(time(rng));
  std::sort(events.begin(), events.end());
  for (std::size_t j = 3; j < events.size(); j += 7) events[j] = events[j - 1];
  if (shuffled) std::shuffle(events.begin(), events.end(), rng);
  return events;
}

class EventWindowsTarget : public testing::TargetTest {};

// Windows narrower than a vector, one tile, several tiles with a rest
// vector; ranges wider than the window, as wide, and narrower, so that
// events have whole windows, windows clipped at either edge or at both.
TEST_P(EventWindowsTarget, EveryBinEqualsItsSamplesAddedInOrder) {
  const char* skip = nullptr;
  const EventWindowsKernel kernel = testing::KernelFor(CORRKIT_SIMD_KERNELS(AddEventWindows), GetParam(), &skip);
  if (kernel == nullptr) GTEST_SKIP() << skip;
  const struct {
    std::int64_t w, start, end, count;
  } cases[] = {
      {1, 0, 30, 20},    {2, 5, 9, 10},      {3, 0, 1, 5},        {5, 10, 200, 60},
      {7, 0, 14, 30},    {8, 3, 40, 30},     {12, 0, 24, 20},     {33, 100, 400, 80},
      {50, 0, 2000, 100}, {100, 40, 120, 30}, {130, 0, 1000, 50},  {260, 7, 3000, 40},
  };
  std::mt19937 rng(31337);
  for (const auto& c : cases) {
    for (const bool holes : {false, true}) {
      for (const bool shuffled : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "W=" << c.w << " range " << c.start << ".."
                                          << c.end << " M=" << c.count << " holes=" << holes
                                          << " shuffled=" << shuffled);
        // The samples end at `end`, so that a sanitizer build catches a read
        // past it; those before `start` are NaN, so that adding one shows.
        std::vector<float> samples = testing::RoundingNoise(rng, c.end + 1, holes);
        std::fill(samples.begin(), samples.begin() + c.start, NAN);
        const std::vector<std::int32_t> events =
            Events(rng, c.count, c.start, c.end, c.w, shuffled);
        std::vector<float> got = testing::RoundingNoise(rng, 2 * c.w + 1, false);
        std::vector<float> want = got;
        kernel(samples.data(), c.start, c.end, events.data(), c.count, c.w, got.data());
        for (const std::int32_t t : events) {
          for (std::int64_t i = std::max(t - c.w, c.start); i <= std::min(t + c.w, c.end); ++i) {
            float& s = want[static_cast<std::size_t>(i - t + c.w)];
            s = s + samples[static_cast<std::size_t>(i)];
          }
        }
        for (std::size_t k = 0; k < want.size(); ++k) {
          ASSERT_TRUE(testing::SameBits(got[k], want[k])) << "bin " << k << ": " << got[k] << " vs " << want[k];
        }
      }
    }
  }
}

struct Result {
  std::vector<float> row;
  std::vector<std::int32_t> counts;
  std::int32_t processed = -1;
};

Result RunEngine(EventWindowsKernel kernel, std::int32_t w, std::int32_t t,
                 const std::vector<std::int32_t>& events, const std::vector<float>& samples,
                 std::int32_t flag) {
  TriggeredAverage engine;
  engine.UseKernel(kernel);
  std::int32_t error = 1;
  engine.Setup(w, t, error);
  EXPECT_EQ(error, 0);
  engine.Compute(events.data(), static_cast<std::int32_t>(events.size()), samples.data(),
                 static_cast<std::int32_t>(samples.size()), flag);
  const std::size_t bins = engine.BinCount();
  return {{engine.Correlogram(), engine.Correlogram() + bins},
          {engine.SampleCounts(), engine.SampleCounts() + bins},
          engine.ProcessedEvents()};
}

TEST_P(EventWindowsTarget, EngineMatchesTheReferenceWalkOnRandomRecordings) {
  const char* skip = nullptr;
  const EventWindowsKernel kernel = testing::KernelFor(CORRKIT_SIMD_KERNELS(AddEventWindows), GetParam(), &skip);
  if (kernel == nullptr) GTEST_SKIP() << skip;
  std::mt19937 rng(2718);
  std::uniform_int_distribution<int> pick(0, 1 << 20);
  for (int round = 0; round < 60; ++round) {
    // T up to 400, W up to T (W = T included), signals that end inside a
    // trial, trains that reach before time 0 and past the signal.
    const std::int32_t t = 1 + pick(rng) % 400;
    const std::int32_t w = round % 7 == 0 ? t : 1 + pick(rng) % t;
    const std::int32_t n = 1 + pick(rng) % (5 * t);
    const std::int32_t m = 1 + pick(rng) % 300;
    const bool holes = round % 3 == 0, shuffled = round % 4 == 1;
    const std::int32_t flag = round % 3;
    SCOPED_TRACE(::testing::Message() << "W=" << w << " T=" << t << " N=" << n << " M=" << m
                                      << " holes=" << holes << " shuffled=" << shuffled
                                      << " flag=" << flag);
    const std::vector<float> samples = testing::RoundingNoise(rng, n, holes);
    const std::vector<std::int32_t> events = Events(rng, m, -t, n - 1, t, shuffled);
    const Result want = RunEngine(nullptr, w, t, events, samples, flag);
    const Result got = RunEngine(kernel, w, t, events, samples, flag);
    ASSERT_EQ(got.counts, want.counts);
    ASSERT_EQ(got.processed, want.processed);
    for (std::size_t k = 0; k < want.row.size(); ++k) {
      ASSERT_TRUE(testing::SameBits(got.row[k], want.row[k]))
          << "bin " << k << ": " << got.row[k] << " vs " << want.row[k];
    }
  }
}

CORRKIT_INSTANTIATE_FOR_EVERY_TARGET(EventWindowsTarget);

}  // namespace
}  // namespace corrkit
