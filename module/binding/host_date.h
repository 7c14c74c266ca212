// Host dates: the host's own text form of a calendar day, handled only
// through the host's date services.
#pragma once

#include "contract/host_services.h"

namespace kdwexport::binding {

// A host date text: at most 11 characters in a 12-byte buffer.
inline constexpr int kHostDateRoom = host::kDateRoom;

// Fills `day` (12 bytes) with yesterday, the last day that a run exports:
// today is never exported.
char* Yesterday(char* day);

}  // namespace kdwexport::binding
