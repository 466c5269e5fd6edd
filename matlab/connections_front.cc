// Binds corrkit_connections to the batch MEX adapter: putative connections
// tested on centred spike-train correlograms.
#include "matlab/front.h"

namespace corrkit::front {
const Front kFront = {"corrkit_connections", Family::kCcg, Entry::kConnections};
}  // namespace corrkit::front
