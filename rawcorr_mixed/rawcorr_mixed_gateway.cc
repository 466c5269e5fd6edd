// Binds the RawcorrMixed entry point to the host adapter's mexFunction.
#include "core/plugin.h"
#include "rawcorr_mixed/rawcorr_mixed.h"

namespace corrkit {
const PluginEntry kPluginEntry = {"RawcorrMixed", &RunRawcorrMixed};
}  // namespace corrkit
