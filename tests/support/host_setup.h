// Setting the host up for a test that drives the module in-process.
#pragma once

#include <string>
#include <vector>

#include "binding/host_binding.h"
#include "binding/module_state.h"
#include "host/veldra_host.h"
#include "platform/platform.h"

namespace kdwexport {
// The stand-in host's own interface, for the tests that set it up.
namespace hostlib = ::veldra::hostlib;
}  // namespace kdwexport

// The test helpers shared with the host's tests (files, commands, the FTP
// test server) are found from the module's tests as well.
namespace veldra::testing {}
namespace kdwexport::testing {
using namespace ::veldra::testing;

// Applies `options` to the host; the module forgets what it had bound and
// takes the host's deferred-import hook afresh, as after a new load.
inline void RestartHost(const hostlib::HostOptions& options) {
  hostlib::Configure(options);
  binding::ResetModuleState();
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

}  // namespace kdwexport::testing
