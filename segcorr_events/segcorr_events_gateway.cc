// Binds the SegcorrEvents entry point to the host adapter's mexFunction.
#include "core/plugin.h"
#include "segcorr_events/segcorr_events.h"

namespace corrkit {
const PluginEntry kPluginEntry = {"SegcorrEvents", &RunSegcorrEvents};
}  // namespace corrkit
