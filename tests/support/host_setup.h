// Setting the host up for a test that drives the module in-process.
#pragma once

#include <string>
#include <vector>

#include "host/veldra_host.h"
#include "platform/platform.h"
#include "plugin/host_binding.h"

namespace veldra::testing {

// Applies `options` to the host; the module forgets what it had bound and
// takes the host's deferred-import hook afresh, as after a new load.
inline void RestartHost(const hostlib::HostOptions& options) {
  hostlib::Configure(options);
  plugin::detail::ResetBindingForTesting();
  platform::InstallDeferredImportHook(
      reinterpret_cast<host::DeferredImportHook>(VeldraServiceAddress(host::kDeferredImportHookOrdinal)));
}

// What the host showed of one kind ("box", "message", ...), in order.
inline std::vector<hostlib::ShownMessage> MessagesOfKind(const std::string& kind) {
  std::vector<hostlib::ShownMessage> found;
  for (const auto& m : hostlib::Messages())
    if (m.kind == kind) found.push_back(m);
  return found;
}

}  // namespace veldra::testing
