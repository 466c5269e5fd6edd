/*
 * Records the inclusive bounds that SampledTrialDivision hands its callback for each trial, and
 * checks them against a table of signal lengths. Divide collects them in call order, so the last
 * entry is the final, possibly clipped trial, and the ones before it must be full-length.
 */
#include "core/sampled_trial_division.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace corrkit {
namespace {

using Ranges = std::vector<std::array<std::int32_t, 4>>;

Ranges Divide(std::int32_t n_a, std::int32_t n_b, std::int32_t t) {
  Ranges ranges;
  SampledTrialDivision(n_a, n_b, t, [&](std::int32_t a0, std::int32_t a1, std::int32_t b0,
                                        std::int32_t b1) { ranges.push_back({a0, a1, b0, b1}); });
  return ranges;
}

TEST(SampledTrialDivision, TrialCountsAreCeilingsAndTheShorterSignalDecides) {
  // Each signal is clipped on its own: lengths 1000 and 2000 with t = 300 give ceil(1000 / 300) =
  // 4 trials, the last being 900..999 in the first signal but 900..1199 in the second. In the last
  // row, start + t would be 2^31, past int32.
  const struct { std::int32_t n_a, n_b, t; std::size_t trials; std::array<std::int32_t, 4> last; } cases[] = {
      {1000, 1000, 100, 10, {900, 999, 900, 999}},
      {1000, 950, 100, 10, {900, 999, 900, 949}},
      {1000, 2000, 300, 4, {900, 999, 900, 1199}},
      {250, 250, 100, 3, {200, 249, 200, 249}},
      {300, 300, 100, 3, {200, 299, 200, 299}},
      {1, 5, 10, 1, {0, 0, 0, 4}},
      {2147483647, 2147483647, 2147483647, 1, {0, 2147483646, 0, 2147483646}},
      {2147483647, 2147483647, 1073741824, 2, {1073741824, 2147483646, 1073741824, 2147483646}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.n_a << " " << c.n_b << " " << c.t);
    const Ranges ranges = Divide(c.n_a, c.n_b, c.t);
    // Must stop the test on a mismatch, since back() needs a non-empty vector.
    ASSERT_EQ(ranges.size(), c.trials);
    EXPECT_EQ(ranges.back(), c.last);
    for (std::size_t i = 0; i + 1 < ranges.size(); ++i) {
      const std::int32_t start = static_cast<std::int32_t>(i) * c.t;
      EXPECT_EQ(ranges[i], (std::array<std::int32_t, 4>{start, start + c.t - 1, start, start + c.t - 1}));
    }
  }
}

}  // namespace
}  // namespace corrkit
