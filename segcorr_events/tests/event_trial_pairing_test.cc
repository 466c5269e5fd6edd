/*
 * Checks how EventTrialPairing splits two ascending trains into trials and which of them it
 * reports. A helper records every callback as four positions, and a table of small trains compares
 * the recorded list with the expected one. A time x belongs to trial x / T with the quotient cut
 * toward zero, which is why trial 0 is nearly twice as wide as the others.
 */
#include "core/event_trial_pairing.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace corrkit {
namespace {

using Calls = std::vector<std::array<std::int32_t, 4>>;

// With T = kMax these limits land in different trials: kMin / kMax is -1, while kMax / kMax is 1.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Returns one {first a, last a, first b, last b} entry per callback, as inclusive positions in the
// trains and not as times.
Calls Pair(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b,
           std::int32_t t) {
  Calls calls;
  EventTrialPairing(a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                    static_cast<std::int32_t>(b.size()), t,
                    [&](std::int32_t a0, std::int32_t a1, std::int32_t b0, std::int32_t b1) {
                      // Appending keeps the order of the calls, so the comparison also fixes the
                      // order of the trials.
                      calls.push_back({a0, a1, b0, b1});
                    });
  return calls;
}

TEST(EventTrialPairing, HandsOverEveryPairedTrialOnceWithItsCompleteRuns) {
  // In "lone trials passed over", 10 is in trial 0 and 120 in trial 1, each without a partner; 250
  // meets 260 and 270 in trial 2, giving {1, 1, 1, 2}.
  const struct {
    const char* what;
    std::vector<std::int32_t> a, b;
    std::int32_t t;
    Calls calls;
  } cases[] = {
      {"one trial", {10, 20}, {15}, 100, {{0, 1, 0, 0}}},
      {"B's later event has no partner", {10, 20}, {15, 150}, 100, {{0, 1, 0, 0}}},
      {"A's later event has no partner", {15, 150}, {10, 20}, 100, {{0, 0, 0, 1}}},
      {"lone trials passed over", {10, 250}, {120, 260, 270}, 100, {{1, 1, 1, 2}}},
      {"trials 0 1 3 against 1 2 3", {5, 150, 350}, {120, 250, 399}, 100,
       {{1, 1, 0, 0}, {2, 2, 2, 2}}},
      {"no common trial", {1, 2, 99}, {500, 501, 599}, 100, {}},
      {"trial 0 spans -(T-1) ... T-1", {-99, -1, 0, 99}, {50}, 100, {{0, 3, 0, 0}}},
      {"negative trial", {-100}, {-150}, 100, {{0, 0, 0, 0}}},
      {"negative trials in order", {-250, -120, -5, 130}, {-299, -201, -101, 0, 1, 199}, 100,
       {{0, 0, 0, 1}, {1, 1, 2, 2}, {2, 2, 3, 4}, {3, 3, 5, 5}}},
      {"equal time stamps share a run", {5, 5, 7}, {5}, 100, {{0, 2, 0, 0}}},
      {"single events, same trial", {42}, {7}, 100, {{0, 0, 0, 0}}},
      {"single events, different trials", {42}, {107}, 100, {}},
      {"last paired trial while A goes on", {10, 110, 120, 300, 400}, {20, 130}, 100,
       {{0, 0, 0, 0}, {1, 2, 1, 1}}},
      {"T = 1: one trial per time unit", {3, 3, 4, 6}, {3, 5, 6, 6}, 1,
       {{0, 1, 0, 0}, {3, 3, 2, 3}}},
      {"32-bit extremes", {kMin, -5, kMax}, {kMin + 1, 7, kMax - 1, kMax}, kMax,
       {{0, 0, 0, 0}, {1, 1, 1, 2}, {2, 2, 3, 3}}},
      {"32-bit extremes, T = 1", {kMin, kMax}, {kMin, kMax}, 1, {{0, 0, 0, 0}, {1, 1, 1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Compares whole lists, so a missing, extra or split run fails; the loop still goes on to the
    // remaining rows.
    EXPECT_EQ(Pair(c.a, c.b, c.t), c.calls);
  }
}

}  // namespace
}  // namespace corrkit
