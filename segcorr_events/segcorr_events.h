#pragma once

#include "core/entry_frame.h"
#include "core/entry_profile.h"
#include "core/host.h"

namespace corrkit {

extern const EntryProfile kSegcorrEventsProfile;

// The SegcorrEvents entry point: the entry frame with the EventPairEngine.
Outcome RunSegcorrEvents(Host& host);

}  // namespace corrkit
