#pragma once

#include "core/entry_frame.h"
#include "core/entry_profile.h"
#include "core/host.h"

namespace corrkit {

extern const EntryProfile kSegcorrMixedProfile;

// The SegcorrMixed entry point: the entry frame with the MixedPairEngine.
Outcome RunSegcorrMixed(Host& host);

}  // namespace corrkit
