/*
 * Holds the module's single state object, built on the first call of Module(), and returns it to
 * its condition after the attach.
 */
#include "binding/module_state.h"

#include "binding/host_binding.h"
#include "platform/platform.h"

namespace kdwexport::binding {

ModuleState& Module() {
  static ModuleState state;
  return state;
}

void ResetModuleState() {
  ModuleState& state = Module();
  // Only the registration mark is reset; the descriptor's other fields keep their values.
  state.descriptor.registrationState = host::kCommandNotRegistered;
  state.autoRun = nullptr;
  state.ignoreAllMissing = false;
  state.mismatches.clear();
  state.translatorMissing = false;
  state.settingsNotes = {};
#define VELDRA_RESET_ENTRY(ord, name, conv, ret, params, role) hostsvc::name.Reset();
  VELDRA_HOST_SERVICES(VELDRA_RESET_ENTRY)
#undef VELDRA_RESET_ENTRY
  platform::ResetPlatformState();
}

}  // namespace kdwexport::binding
