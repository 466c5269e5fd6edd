// Binds corrkit_scaled to the batch MEX adapter: the scaled family.
#include "matlab/front.h"

namespace corrkit::front {
const Front kFront = {"corrkit_scaled", Family::kScaled, Entry::kCorrelograms};
}  // namespace corrkit::front
