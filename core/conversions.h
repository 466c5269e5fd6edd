#pragma once

#include <cstdint>
#include <limits>

// Conversions of host doubles into the engines' element types. Both are total:
// every double, NaN and infinities included, has a defined result.

namespace corrkit {

static_assert(std::numeric_limits<float>::is_iec559 &&
                  std::numeric_limits<double>::is_iec559,
              "the arithmetic of the engines assumes IEEE 754 float and double");

// Truncation toward zero to a 32-bit signed integer. NaN and values whose
// truncation lies outside the int32 range give INT32_MIN, which is what the
// x86 conversion instruction produces, so results match a plain cast on that
// hardware without relying on undefined behaviour.
inline std::int32_t TruncateToInt32(double value) {
  if (value > -2147483649.0 && value < 2147483648.0) {
    return static_cast<std::int32_t>(value);
  }
  return std::numeric_limits<std::int32_t>::min();
}

// Nearest single-precision value, ties to even; magnitudes beyond the float
// range become infinities and NaN stays NaN (IEEE 754 conversion).
inline float ToSample(double value) { return static_cast<float>(value); }

}  // namespace corrkit
