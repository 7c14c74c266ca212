// The module's platform layer: every call of the operating system that the
// module makes goes through here. platform_posix.cpp serves Linux (and any
// POSIX system), platform_windows.cpp the 32-bit Windows build; the rest of
// the module is plain portable C++.
//
// The functions that a host may want to replace (local time, the pause, the
// system message box, file deletion and renaming) are deferred imports: on their first use the module
// asks the host's deferred-import hook for a replacement and uses the
// system's own function only when the hook has none. On Windows they are the
// system's delay-loaded imports, whose helper calls the hook.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "contract/host_services.h"

namespace kdwexport::platform {

using LibraryHandle = void*;

// --- Module and host library -------------------------------------------------

// Full file path of the module's own library ("" when the system cannot say).
std::string OwnModulePath();

// Handle of an already loaded library, found by its module name ("VELDRA"),
// or null when no such library is loaded. Nothing is loaded here.
LibraryHandle FindLoadedLibrary(const char* moduleName);

// Address of a host entry, by ordinal or by exported name; null when the
// library lacks it or the handle is null.
void* EntryAddress(LibraryHandle library, unsigned ordinal);
void* EntryAddress(LibraryHandle library, const char* name);

// --- Run-time adjustments ------------------------------------------------------

// The hook through which deferred imports are resolved (null: none).
void InstallDeferredImportHook(host::DeferredImportHook hook);

// The host's exception translator, for faults raised on the calling thread.
void InstallExceptionTranslator(host::ExceptionTranslator translator);

// Keeps why an entry point ends (an error of the module's own): the text is
// copied, so that it outlives the exception that carried it. HandStopToHost
// hands it on as code host::kModuleStopped, `what` as the record's first
// parameter.
void KeepStopReason(const char* what);

// Puts the platform layer's module-wide state back as it was right after the
// attach (binding/module_state.h names it all): the deferred imports resolve
// anew through the hook then installed, no exception translator, no stop
// reason kept, no code conversion kept open. Not while an entry point runs.
void ResetPlatformState();

// Hands what ended the entry point to the host's translator: the kept
// processor fault with the system's record and context as they were at the
// fault, or the kept reason. Called once the module has released what it
// held and no handler of the module is registered any more: the host's
// translator may not return (the host application's translator throws the
// host's own exception, which then leaves the module without passing any
// clean-up of it). Nothing when nothing is kept or the host has no
// translator.
void HandStopToHost();

// One call of an entry point (or of the menu command) at the boundary
// between host and module.
struct EntryCall {
  int (*body)(void* context);
  void* context;
  // Gives back what the run holds (binding/module_state.h). Idempotent.
  void (*releaseRun)();
};

// Runs `call.body` as the host's call of the module, on the host's thread:
// - the floating-point state is the module's own while it runs (53-bit
//   precision, every exception masked, whatever the host thread's control
//   word) and the host's again whenever control goes back to the host;
// - on Windows one frame of the system's structured exception handling is
//   registered for the call (and only for it): a processor fault raised in
//   the module's code, or in a system routine that the module called, or a
//   stack overflow wherever it was raised (no stack is left for anything
//   else), is kept for HandStopToHost, the frames of the module are left,
//   `releaseRun` runs on the entry's own stack and the answer is false. Any other
//   exception that reaches the frame (the host's own, a C++ exception of the
//   host's compiler, a fault of the host's code) passes on to the host as it
//   is; when the host's handler unwinds the module's frames, `releaseRun`
//   runs on the way. An exception that the host raises and handles within
//   its own code never reaches the frame.
// True, with `result`, when the body returned.
bool CallAtEntry(const EntryCall& call, int& result);

// At the unload, after everything else: gives back what the C++ run time
// linked into the module took for itself and keeps for the process's
// lifetime (its reserve for exceptions, the system semaphores of its locks,
// the thread-storage index of its per-thread data), so that a host that
// loads and unloads the module again and again does not gather them.
// Nothing on a system whose module shares the system's run time.
void ReleaseRunTimeResources();
// What the C++ run time took, noted as it is taken for ReleaseRunTimeResources
// (the module's DLL on Windows): a system semaphore of one of its locks, the
// thread-storage index of its per-thread data.
void NoteRunTimeSemaphore(void* semaphore);
void NoteRunTimeStorageIndex(unsigned long index);

// --- Deferred imports ------------------------------------------------------------

struct LocalTime {
  int year, month, day, hour, minute, second;
};
LocalTime GetLocalTime();
void Pause(unsigned milliseconds);

// The system's own message box: no owner window, the given text and title
// (Windows code page), Abort / Retry / Ignore with the error icon,
// task-modal. Answers host::kAnswerAbort, kAnswerRetry or kAnswerIgnore, or
// another value when the box could not be shown (a system without a
// display answers -1), which the binding takes as Abort: the run stops
// rather than going on unasked.
int ShowSystemBox(const char* text, const char* title);

// --- Text conversion ---------------------------------------------------------------

// Windows-1250, the code page of the host's Windows texts, whatever the
// system's own ANSI code page, to UTF-16, `text` with its terminator;
// answers the number of UTF-16 units written, terminator included, or 0
// when it failed.
int AnsiToUtf16(const char* text, char16_t* out, int room);
// UTF-16 units (terminator included when it is part of `count`) to UTF-8;
// answers the number of bytes written, or 0 when it failed.
int Utf16ToUtf8(const char16_t* units, int count, char* out, int room);

// --- Libraries and the shell -------------------------------------------------------

LibraryHandle LoadSystemLibrary(const char* name);  // e.g. "Shell32.dll"
void* LibraryFunction(LibraryHandle library, const char* name);
void FreeSystemLibrary(LibraryHandle library);

// The shell's execute function as "ShellExecuteA" of "Shell32.dll" offers it.
using ShellExecuteFunction = std::intptr_t(VELDRA_STDCALL*)(void* owner, const char* operation, const char* file,
                                                            const char* parameters, const char* folder, int show);

// --- Files (deferred imports) ------------------------------------------------------

bool DeleteFile(const char* name);
// Gives `from` the name `to`, replacing a file of that name.
bool ReplaceFile(const char* from, const char* to);

// ReplaceFile for a closed file of the current folder whose contents must
// survive a power cut: its bytes are put on the disk (past the system's
// caches) before it takes the name `to`, and the new name after, so that
// what is done next (recording the day) never stands on the disk without
// the whole file under its name. False, with `from` untouched, when the
// bytes or the rename fail.
bool ReplaceFileOnDisk(const char* from, const char* to);
// Its steps, the system's own: false when the file's bytes cannot be put on
// the disk; the folder's names on Windows are put there by the rename.
bool FlushFileToDisk(const char* name);
void FlushCurrentFolder();

// True when nothing is at `path` (a file or folder of the path is not
// there), false when something is there or the system cannot say: one look
// at the disk, made after a books file did not open, to tell a file that
// is not there from one that is there and cannot be read.
bool NothingAtPath(const char* path);

// The names of the regular files of the current folder that start with
// `prefix` and end with `suffix` (letters compared as they stand).
std::vector<std::string> FilesNamed(const char* prefix, const char* suffix);

// A lock of the current folder held by one process at a time: the file
// `name` there, opened for this process alone. Released when the object
// goes (and by the system when the process ends).
class FolderLock {
 public:
  // Why a lock is not held.
  enum class Refusal {
    kNone,            // held
    kHeldElsewhere,   // another process holds it
    kFolderReadOnly,  // the lock file is not there and the folder allows no new file
    kLockNotMade,     // the lock file cannot be opened or locked for another reason
  };

  explicit FolderLock(const char* name);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  // False when another process holds the lock (or it cannot be taken).
  bool held() const { return handle_ != kNoHandle; }
  Refusal refusal() const { return refusal_; }

 private:
  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t handle_ = kNoHandle;
  Refusal refusal_ = Refusal::kNone;
};

}  // namespace kdwexport::platform
