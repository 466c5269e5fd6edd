#pragma once

#include "core/entry_frame.h"
#include "core/entry_profile.h"
#include "core/host.h"

namespace corrkit {

extern const EntryProfile kRawcorrAnalogProfile;

// The RawcorrAnalog entry point: the entry frame with the
// LaggedProductCorrelogram.
Outcome RunRawcorrAnalog(Host& host);

}  // namespace corrkit
