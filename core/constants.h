#pragma once

// Values shared by every engine and by the entry frame.

namespace corrkit {

// Marks a lag bin or a coefficient that has no defined value. The entry frame
// publishes a bin equal to this value (exact single-precision equality) as NaN.
inline constexpr float UNDEFINED_VALUE = -100000000.0f;

// Coefficients are divided by this factor before the Fisher Z transform, so
// that r = +-1 maps to a finite z, and the back-transformed mean is multiplied
// by it again.
inline constexpr double FISHER_SCALE = 1.12;

}  // namespace corrkit
