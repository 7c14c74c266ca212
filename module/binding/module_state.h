// The module's identity and the whole of its module-wide state: everything
// that lives as long as the library is loaded either stands in ModuleState or
// is named below with where it lives, and ResetModuleState puts all of it
// back as it was right after the attach.
//
// Kept elsewhere, because the layer that uses it lies below this one or the
// system needs it in a place of its own:
// - the host entries: one slot for each of the 60 services of the contract's
//   table (VELDRA_HOST_SERVICES), the static routine and state of each
//   HostEntry (binding/host_binding.h);
// - the deferred imports: the hook they are resolved through and one cell
//   for each import of the table in platform/deferred_import.h (the cells
//   in platform/deferred_imports.cpp on POSIX; on Windows the system's
//   delay-load hook and import cells, platform_windows.cpp);
// - the host's exception translator and the stop (fault or reason) kept for
//   it until it is handed over (platform/translator.cpp);
// - the open code conversions (POSIX: the iconv descriptors kept by
//   platform_posix.cpp; Windows converts without keeping any);
// - the shell library (POSIX: a handle that only stands for "Shell32.dll" and
//   holds nothing; Windows: loaded and freed by each use);
// - on Windows the fault handler's registration and the threads guarded by
//   it (while an entry point runs), and the watch of the module's system
//   calls (set up at the attach and undone at the unload), in
//   platform_windows.cpp; nothing of the kind on POSIX.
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
  // The rest of the module-wide state lives where the top of this file says.
};

ModuleState& Module();

// Forgets everything learnt since the attach: the ignore-all flag, the
// mismatch list, the settings notes, the armed automatic run, the
// registration, every host entry bound so far (the next call of each looks
// it up again), the deferred imports resolved (resolved anew through the hook
// installed at the attach), the exception translator (none until the next
// initialisation) with any stop kept for it, and the open code conversions.
// What the attach set up stays: the module's path, the host library, the
// watch of system calls. Not while an entry point runs.
void ResetModuleState();

}  // namespace kdwexport::binding
