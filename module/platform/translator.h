// The translator and the kept stop as the platform files see them. Internal
// to the platform layer.
#pragma once

#include <cstddef>

#include "contract/host_services.h"

namespace kdwexport::platform::detail {

// The host's translator, or null.
host::ExceptionTranslator Translator();

// Room for the system's record of the processor's state at a fault (CONTEXT
// of 32-bit Windows: 716 bytes).
inline constexpr std::size_t kContextRoom = 1024;

// Keeps a processor fault for HandStopToHost: its code, the system's record
// (the chained record is not kept) and the processor's state at the fault.
void KeepFault(unsigned code, const host::FaultRecord& record, const void* context, std::size_t size);

// Forgets a kept stop (the module's state is put back as after the attach).
void ForgetStop();

}  // namespace kdwexport::platform::detail
