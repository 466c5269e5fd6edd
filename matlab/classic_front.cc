// Binds corrkit_classic to the batch MEX adapter: the classic family.
#include "matlab/front.h"

namespace corrkit::front {
const Front kFront = {"corrkit_classic", Family::kClassic, Entry::kCorrelograms};
}  // namespace corrkit::front
