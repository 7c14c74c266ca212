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
// - what the C++ run time linked into the Windows DLL takes for itself (the
//   semaphores of its locks, the thread-storage index of its per-thread
//   data), noted for the unload to give back (platform_windows.cpp).
//
// The boundary between host and module, in one place:
// - RunHoldings (below) holds what a run has taken of the host and of the
//   system and gives it all back, whichever way control leaves the module;
// - AtBoundary (entry/lifecycle.cpp) is the one guard of every entry point
//   and of the menu command: platform::CallAtEntry runs the call under the
//   module's floating-point state and, on Windows, one frame of the system's
//   frame-based exception handling that releases the run when a fault or an
//   exception of the host's leaves the module's frames; then the stop, if
//   any, goes to the host's translator (platform::HandStopToHost).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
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
    // The shop codes as this run last read them ("" before its first read).
    char fileShopCode[8] = {};  // kod_KDW_sklepu
    char infoShopCode[8] = {};  // kodSklepu
    // The keys whose unusable value the run has named ("section/key").
    std::vector<std::string> unusableNamed;
  } settingsNotes;
  // The rest of the module-wide state lives where the top of this file says.
};

ModuleState& Module();

// What the current run holds, from the moment it takes it until it gives it
// back: the run lock of the work folder, the export files it has not
// finished, the host files it has open, the host memory blocks it has
// allocated and the notice window it keeps open. The host entries note the
// files, blocks and the notice window as the host hands them out and takes
// them back (binding/host_binding.h), so nothing of the run's code needs to
// know. Released in the run's own order on the normal path; whatever is left
// when control leaves the run another way (an exception of the module, a
// fault, an exception of the host's) is given back by ReleaseAll: the notice
// closed, the files closed, the blocks released, the unfinished files
// removed and the lock freed last. The host's mode bits and the bracket of
// the automatic run stay as the run left them.
class RunHoldings {
 public:
  // Takes the run lock of the work folder (the file `name` there); held
  // until ReleaseAll.
  platform::FolderLock::Refusal TakeLock(const char* name);

  void NoteFile(host::HostFile* file);
  void ForgetFile(host::HostFile* file);
  void NoteBlock(void* block);
  void ForgetBlock(void* block);
  void NoteNoticeOpen(bool open) { noticeOpen_ = open; }
  // A file of the current folder that the run is writing and that must not
  // stay when the run breaks off.
  void NoteUnfinishedFile(const std::string& name);
  void ForgetUnfinishedFile(const std::string& name);

  bool HoldsAnything() const;
  // Gives back everything still held (see above). A release that fails (a
  // missing host service, reported in its own box) does not keep the rest.
  void ReleaseAll() noexcept;
  // Forgets what is held without giving it back to the host (the module's
  // state put back as after the attach; the lock is freed).
  void ForgetAll();

 private:
  std::optional<platform::FolderLock> lock_;
  std::vector<std::string> unfinishedFiles_;
  std::vector<host::HostFile*> files_;
  std::vector<void*> blocks_;
  bool noticeOpen_ = false;
};

RunHoldings& Run();

// Gives back at the end of its scope whatever the run still holds, however
// the scope is left.
class RunScope {
 public:
  RunScope() = default;
  ~RunScope() { Run().ReleaseAll(); }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;
};

// A file of the current folder that the run is writing, noted as
// unfinished for as long as this lives: the run removes or completes it on
// its own paths, ReleaseAll when the run is left another way.
class UnfinishedFileNote {
 public:
  explicit UnfinishedFileNote(std::string name) : name_(std::move(name)) { Run().NoteUnfinishedFile(name_); }
  ~UnfinishedFileNote() { Run().ForgetUnfinishedFile(name_); }
  UnfinishedFileNote(const UnfinishedFileNote&) = delete;
  UnfinishedFileNote& operator=(const UnfinishedFileNote&) = delete;

 private:
  std::string name_;
};

// Forgets everything learnt since the attach: the ignore-all flag, the
// mismatch list, the settings notes, the armed automatic run, the
// registration, every host entry bound so far (the next call of each looks
// it up again), the deferred imports resolved (resolved anew through the hook
// installed at the attach), the exception translator (none until the next
// initialisation) with any stop kept for it, the open code conversions and
// what a run was noted to hold.
// What the attach set up stays: the module's path, the host library. Not
// while an entry point runs (the run's holdings are given back by its own
// guard).
void ResetModuleState();

}  // namespace kdwexport::binding
