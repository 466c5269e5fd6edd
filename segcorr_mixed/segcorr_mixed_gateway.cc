// Binds the SegcorrMixed entry point to the host adapter's mexFunction.
#include "core/plugin.h"
#include "segcorr_mixed/segcorr_mixed.h"

namespace corrkit {
const PluginEntry kPluginEntry = {"SegcorrMixed", &RunSegcorrMixed};
}  // namespace corrkit
