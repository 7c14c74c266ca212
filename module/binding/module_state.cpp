#include "binding/module_state.h"

namespace kdwexport::binding {
namespace {

std::vector<void (*)()>& EntryResets() {
  static std::vector<void (*)()> resets;
  return resets;
}

}  // namespace

ModuleState& Module() {
  static ModuleState state;
  return state;
}

void RegisterEntryForReset(void (*reset)()) { EntryResets().push_back(reset); }

void ResetModuleState() {
  ModuleState& state = Module();
  state.descriptor.registrationState = host::kCommandNotRegistered;
  state.autoRun = nullptr;
  state.ignoreAllMissing = false;
  state.mismatches.clear();
  state.translatorMissing = false;
  state.settingsNotes = {};
  for (auto reset : EntryResets()) reset();
}

}  // namespace kdwexport::binding
