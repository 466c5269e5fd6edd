/*
 * Runs EventTrialSplit over a table of small event trains and checks exactly which runs it hands
 * to its callback. Split turns the callback's calls into a vector in call order, and the test
 * compares that vector with the row's expected runs, so a missing, extra or reordered run fails.
 * In a run, first and last are inclusive indices into the events, while start and end are the
 * inclusive sample times of their trial, cut at the signal's last sample but not at 0.
 */
#include "core/event_trial_split.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace corrkit {
namespace {

// One handed-over run: first, last, start, end.
using HandedRun = std::array<std::int32_t, 4>;

std::vector<HandedRun> Split(const std::vector<std::int32_t>& events, std::int32_t n, std::int32_t t) {
  std::vector<HandedRun> runs;
  EventTrialSplit(events.data(), static_cast<std::int32_t>(events.size()), n, t,
                  [&](std::int32_t first, std::int32_t last, std::int32_t start,
                      std::int32_t end) { runs.push_back({first, last, start, end}); });
  return runs;
}

TEST(EventTrialSplit, HandsOverEveryRunWithAtLeastTwoSamples) {
  // The limits probe 32-bit overflow: with T = 2^30 + 1 the stamp kMax falls in trial 1, whose
  // unclipped end is 2^31 + 1, so the end must be cut to n - 1 without wrapping.
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const struct {
    const char* name;
    std::vector<std::int32_t> events;
    // Signal length and trial length. With n = 10 and t = 8, event 9 is in trial 1, whose range 8
    // .. 15 becomes 8 .. 9.
    std::int32_t n, t;
    // Empty when the callback must not be called at all.
    std::vector<HandedRun> runs;
  } cases[] = {
      {"single event, whole trial", {3}, 20, 8, {{0, 0, 0, 7}}},
      {"single event, clipped trial of two samples", {9}, 10, 8, {{0, 0, 8, 9}}},
      {"single event, clipped trial of one sample", {9}, 9, 8, {}},
      {"single event past the signal", {30}, 10, 8, {}},
      {"all in trial 0, short signal", {0, 2, 6}, 5, 8, {{0, 2, 0, 4}}},
      {"time -1 joins the run of trial 0", {-1, 0, 5, 7}, 20, 8, {{0, 3, 0, 7}}},
      {"consecutive trials, each whole", {1, 9, 10, 17}, 40, 8,
       {{0, 0, 0, 7}, {1, 2, 8, 15}, {3, 3, 16, 23}}},
      {"trials 0 and 2, none in 1", {2, 3, 17}, 40, 8, {{0, 1, 0, 7}, {2, 2, 16, 23}}},
      // A short or empty range is skipped, and the walk goes on.
      {"trial 1 clipped to one sample, trial 2 past the end", {1, 8, 20}, 9, 8,
       {{0, 0, 0, 7}}},
      {"trial 1 clipped to two samples, trial 2 past the end", {1, 8, 20}, 10, 8,
       {{0, 0, 0, 7}, {1, 1, 8, 9}}},
      {"events past the end within the last trial", {1, 9, 12, 15}, 11, 8,
       {{0, 0, 0, 7}, {1, 3, 8, 10}}},
      {"unsorted: a run after a skipped one", {1, 30, 2}, 10, 8,
       {{0, 0, 0, 7}, {2, 2, 0, 7}}},
      {"unsorted: a recurring trial once per run", {9, 1, 10}, 20, 8,
       {{0, 0, 8, 15}, {1, 1, 0, 7}, {2, 2, 8, 15}}},
      {"negative trial handed over with its negative range", {-9, -8, 3}, 20, 8,
       {{0, 1, -8, -1}, {2, 2, 0, 7}}},
      {"T = 1 never holds two samples", {0, 1, 2}, 10, 1, {}},
      {"largest time stamp", {kMax}, kMax, 1, {}},
      {"smallest time stamp", {kMin}, 10, 1, {}},
      {"smallest time stamp, T = 2", {kMin}, 10, 2, {{0, 0, kMin, kMin + 1}}},
      {"trial end beyond 32 bits, clipped", {kMax}, kMax, (1 << 30) + 1,
       {{0, 0, (1 << 30) + 1, kMax - 1}}},
      {"one trial over the whole 32-bit range", {0, kMax - 1}, kMax, kMax,
       {{0, 1, 0, kMax - 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Split(c.events, c.n, c.t), c.runs);
  }
}

}  // namespace
}  // namespace corrkit
