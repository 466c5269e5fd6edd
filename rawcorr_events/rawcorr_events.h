#pragma once

#include "core/entry_frame.h"
#include "core/entry_profile.h"
#include "core/host.h"

namespace corrkit {

extern const EntryProfile kRawcorrEventsProfile;

// The RawcorrEvents entry point: the entry frame with the
// CoincidenceCorrelogram.
Outcome RunRawcorrEvents(Host& host);

}  // namespace corrkit
