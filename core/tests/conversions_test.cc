/*
 * Pins the two numeric conversions at their edges: double to int32 by truncation, and double to
 * the nearest float.
 */
#include "core/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corrkit {
namespace {

TEST(TruncateToInt32, TruncatesTowardZeroAndMapsTheRestToInt32Min) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The limits apply after the fraction is dropped: 2147483647.9 still fits, and 2147483648.0 is
  // the first positive value that does not.
  const struct { double in; std::int32_t out; } cases[] = {
      {2.9, 2}, {-1.5, -1}, {7.99, 7}, {-7.99, -7}, {-0.5, 0}, {80.9, 80},
      {2147483647.9, 2147483647}, {-2147483648.9, INT32_MIN},
      {2147483648.0, INT32_MIN}, {-2147483649.0, INT32_MIN}, {1e300, INT32_MIN},
      {-1e300, INT32_MIN}, {kInf, INT32_MIN}, {-kInf, INT32_MIN}, {std::nan(""), INT32_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TruncateToInt32(c.in), c.out) << c.in;
  }
}

TEST(ToSample, RoundsToNearestFloatWithInfinitiesBeyondRange) {
  EXPECT_EQ(ToSample(0.1), 0.1f);
  EXPECT_EQ(ToSample(1e40), std::numeric_limits<float>::infinity());
  EXPECT_EQ(ToSample(-1e40), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(ToSample(std::nan(""))));
  // 16777217 is 2^24 + 1, halfway between the floats 16777216 and 16777218.
  EXPECT_EQ(ToSample(16777217.0), 16777216.0f);  // tie to even
}

}  // namespace
}  // namespace corrkit
