// Binds corrkit_ccg to the batch MEX adapter: the spike-train correlogram.
#include "matlab/front.h"

namespace corrkit::front {
const Front kFront = {"corrkit_ccg", Family::kCcg, Entry::kCorrelograms};
}  // namespace corrkit::front
