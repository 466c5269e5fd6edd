#pragma once

#include "core/entry_frame.h"
#include "core/entry_profile.h"
#include "core/host.h"

namespace corrkit {

extern const EntryProfile kRawcorrMixedProfile;

// The RawcorrMixed entry point: the entry frame with the TriggeredAverage.
Outcome RunRawcorrMixed(Host& host);

}  // namespace corrkit
