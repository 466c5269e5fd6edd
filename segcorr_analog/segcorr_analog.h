#pragma once

#include "core/entry_frame.h"
#include "core/entry_profile.h"
#include "core/host.h"

namespace corrkit {

extern const EntryProfile kSegcorrAnalogProfile;

// The SegcorrAnalog entry point: the entry frame with the SamplePairEngine.
Outcome RunSegcorrAnalog(Host& host);

}  // namespace corrkit
