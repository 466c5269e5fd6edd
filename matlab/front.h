#pragma once

#include "corrkit/corrkit.h"

// What each batch function gives the MEX adapter (batch_mex.cc): its MATLAB
// name, for messages and identifiers' context, and its family, which also
// chooses the form of its arguments. scaled_front.cc, classic_front.cc and
// ccg_front.cc each define kFront; the adapter's mexFunction reads it.

namespace corrkit::front {

struct Front {
  const char* function_name;  // "corrkit_scaled", "corrkit_classic", ...
  Family family;
};

extern const Front kFront;

}  // namespace corrkit::front
