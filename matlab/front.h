#pragma once

#include "corrkit/corrkit.h"

// What each batch function gives the MEX adapter (batch_mex.cc): its MATLAB
// name, for messages and identifiers' context, its family, which also
// chooses the form of its arguments, and what it returns: the correlograms,
// or the connections tested on them. scaled_front.cc, classic_front.cc,
// ccg_front.cc and connections_front.cc each define kFront; the adapter's
// mexFunction reads it.

namespace corrkit::front {

enum class Entry {
  kCorrelograms,  // the result of corrkit::Compute
  kConnections,   // corrkit::TestConnections on centred spike-train counts
};

struct Front {
  const char* function_name;  // "corrkit_scaled", "corrkit_classic", ...
  Family family;
  Entry entry;
};

extern const Front kFront;

}  // namespace corrkit::front
