#pragma once

#include "corrkit/corrkit.h"

// What each of the two batch functions gives the MEX adapter (batch_mex.cc):
// its MATLAB name, for messages and identifiers' context, and its family.
// scaled_front.cc and classic_front.cc each define kFront; the adapter's
// mexFunction reads it.

namespace corrkit::front {

struct Front {
  const char* function_name;  // "corrkit_scaled" or "corrkit_classic"
  Family family;
};

extern const Front kFront;

}  // namespace corrkit::front
