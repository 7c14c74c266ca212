// The translator as the platform files see it. Internal to the platform layer.
#pragma once

#include "contract/host_services.h"

namespace kdwexport::platform::detail {

// The host's translator, or null.
host::ExceptionTranslator Translator();

}  // namespace kdwexport::platform::detail
