// Binds the RawcorrAnalog entry point to the host adapter's mexFunction.
#include "core/plugin.h"
#include "rawcorr_analog/rawcorr_analog.h"

namespace corrkit {
const PluginEntry kPluginEntry = {"RawcorrAnalog", &RunRawcorrAnalog};
}  // namespace corrkit
