// The module's identity and the whole of its module-wide state: everything
// that lives as long as the library is loaded stands in ModuleState, and
// ResetModuleState puts it back as it was right after the attach.
#pragma once

#include <cstdint>
#include <vector>

#include "contract/host_services.h"
#include "platform/platform.h"

namespace kdwexport::binding {

// The plug-in title: menu text, the name in messages and the profile section
// of the "Pytaj" key. ASCII, so the same in Mazovia.
inline constexpr char kPluginTitle[] = "Eksport do KDW Korvalen";

// One table whose record length differs between host and module.
struct LayoutMismatch {
  uint32_t moduleSize;
  int32_t hostSize;  // 0: the host has no such table
  const char* tableName;
};

struct ModuleState {
  // Set at the attach.
  char ownPath[300] = {};
  platform::LibraryHandle hostLibrary = nullptr;
  // The menu command handed to the host, which keeps the pointer for as
  // long as the library is loaded; the entry points fill in its routine.
  host::CommandDescriptor descriptor{host::kCommandFormat,       kPluginTitle, host::kExportCommandId, nullptr, 0,
                                     host::kCommandNotRegistered};
  // The automatic run, armed by the initialisation when the host asks for it.
  int (*autoRun)() = nullptr;
  // Set by the first Ignore in the missing-service box, never cleared while
  // the library is loaded.
  bool ignoreAllMissing = false;
  // Tables whose record lengths differ, each listed once, in check order.
  std::vector<LayoutMismatch> mismatches;
  // The host offered no exception translator (30005) at the last
  // initialisation, which refused the module for it.
  bool translatorMissing = false;
  // What the current run learnt about the settings file, each told to the
  // user once a run; cleared when a run's export job loads its settings.
  struct SettingsNotes {
    bool unreadable = false;   // a read found the file there and unreadable
    bool writeFailed = false;  // a write was refused
  } settingsNotes;
  // Kept by the platform layer below (it cannot live here), and part of the
  // module-wide state all the same: the host's exception translator and the
  // stop kept for it until it is handed over (platform/translator.cpp); on
  // Windows the fault handler's registration, the threads guarded by it and
  // the watch of the module's system calls, set up at the attach and undone
  // at the unload (platform/platform_windows.cpp).
};

ModuleState& Module();

// Forgets everything learnt since the attach: the ignore-all flag, the
// mismatch list, the settings notes, the armed automatic run, the
// registration and every host entry bound so far (the next call of each
// looks it up again).
void ResetModuleState();

// Called by each host entry once, so that ResetModuleState can unbind it.
void RegisterEntryForReset(void (*reset)());

}  // namespace kdwexport::binding
