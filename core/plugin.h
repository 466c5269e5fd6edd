#pragma once

#include "core/entry_frame.h"
#include "core/host.h"

// What a plug-in gives the host adapter: its MATLAB function name (for error
// identifiers) and its entry point. Each plug-in's gateway source defines
// kPluginEntry; the adapter's mexFunction calls it.

namespace corrkit {

struct PluginEntry {
  const char* function_name;
  Outcome (*run)(Host& host);
};

extern const PluginEntry kPluginEntry;

}  // namespace corrkit
