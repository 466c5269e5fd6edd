// Binds the RawcorrEvents entry point to the host adapter's mexFunction.
#include "core/plugin.h"
#include "rawcorr_events/rawcorr_events.h"

namespace corrkit {
const PluginEntry kPluginEntry = {"RawcorrEvents", &RunRawcorrEvents};
}  // namespace corrkit
