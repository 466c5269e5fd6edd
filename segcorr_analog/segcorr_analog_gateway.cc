// Binds the SegcorrAnalog entry point to the host adapter's mexFunction.
#include "core/plugin.h"
#include "segcorr_analog/segcorr_analog.h"

namespace corrkit {
const PluginEntry kPluginEntry = {"SegcorrAnalog", &RunSegcorrAnalog};
}  // namespace corrkit
