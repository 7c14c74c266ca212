// The platform layer on Windows (the 32-bit DLL built with MinGW).
//
// The host library is found among the loaded modules by its module name and
// its services are looked up by ordinal; texts are converted from
// Windows-1250, the code page of the host's Windows texts, whatever the
// system's ANSI code page; the shell library is the system's "Shell32.dll".
//
// The deferred imports (local time, the pause, the system message box, file
// deletion and renaming; platform/deferred_import.h) are delay-loaded
// imports of the module (named Kdw... inside the module, so that only the
// module's own calls are deferred). The
// system's delay-load helper resolves them on their first call and hands
// each step to the notification hook, which is the host's hook 30007.
//
// Each entry point registers one frame of the system's frame-based
// exception handling for the time of its call (CallAtEntry), the way every
// caller of a DLL can; nothing of the module is registered with the system
// between calls, so the host's own exceptions, raised and handled in its own
// code, never meet the module.
#include "platform/deferred_import.h"
#include "platform/platform.h"
#include "platform/translator.h"

// After our own headers, whose names the system's macros must not touch.
// clang-format off
// GCC 12 takes the segment read of the system's NtCurrentTeb for an access
// past an array of no elements (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#include <windows.h>
#pragma GCC diagnostic pop
#include <delayimp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
// clang-format on

#include <cstddef>

// The names of the platform layer, not the system's character-set macros.
#undef DeleteFile
#undef ReplaceFile
#undef MessageBox

// The contract's records are the system's.
static_assert(sizeof(veldra::host::DelayLoadInfo) == sizeof(DelayLoadInfo));
static_assert(offsetof(veldra::host::DelayLoadInfo, slot) == offsetof(DelayLoadInfo, ppfn));
static_assert(offsetof(veldra::host::DelayLoadInfo, library) == offsetof(DelayLoadInfo, szDll));
static_assert(offsetof(veldra::host::DelayLoadInfo, function) == offsetof(DelayLoadInfo, dlp));
static_assert(offsetof(veldra::host::DelayLoadInfo, lastError) == offsetof(DelayLoadInfo, dwLastError));
static_assert(veldra::host::kNoteBeforeLookup == dliNotePreGetProcAddress);
static_assert(veldra::host::kNoteBeforeLoadLibrary == dliNotePreLoadLibrary);
static_assert(sizeof(veldra::host::FaultRecord) == sizeof(EXCEPTION_RECORD));
static_assert(offsetof(veldra::host::FaultRecord, parameters) == offsetof(EXCEPTION_RECORD, ExceptionInformation));
static_assert(sizeof(veldra::host::FaultDetails) == sizeof(EXCEPTION_POINTERS));

// The module's delay-loaded imports (kernel32_deferred.def, user32_deferred.def).
extern "C" {
void WINAPI KdwGetLocalTime(SYSTEMTIME* time);
void WINAPI KdwSleep(DWORD milliseconds);
int WINAPI KdwMessageBoxA(HWND owner, LPCSTR text, LPCSTR title, UINT style);
BOOL WINAPI KdwDeleteFileA(LPCSTR name);
BOOL WINAPI KdwMoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
// Their cells in the delay-load address table.
extern void* KdwGetLocalTimeCell __asm__("__imp__KdwGetLocalTime@4");
extern void* KdwSleepCell __asm__("__imp__KdwSleep@4");
extern void* KdwMessageBoxACell __asm__("__imp__KdwMessageBoxA@16");
extern void* KdwDeleteFileACell __asm__("__imp__KdwDeleteFileA@4");
extern void* KdwMoveFileExACell __asm__("__imp__KdwMoveFileExA@12");
}

// The end mark of the module's delay-import descriptors, which dlltool's
// libraries put into the sections ".text$2": a zero descriptor right after
// them, which the image's delay-import directory needs
// (cmake/delay_import_directory.py fills that in after the link).
__asm__(".section .text$2zz,\"dr\"\n\t.space 32\n\t.text");

namespace kdwexport::platform {
namespace {

// A deferred import's cell and what it held at load: the way into the
// delay-load helper, which the cell holds again when the imports are to be
// resolved anew (a new hook). In the order of the table of deferred imports.
struct DeferredCell {
  void** cell;
  void* atLoad;
};
DeferredCell g_cells[] = {
    {&KdwGetLocalTimeCell, KdwGetLocalTimeCell}, {&KdwSleepCell, KdwSleepCell},
    {&KdwMessageBoxACell, KdwMessageBoxACell},   {&KdwDeleteFileACell, KdwDeleteFileACell},
    {&KdwMoveFileExACell, KdwMoveFileExACell},
};
static_assert(std::size(g_cells) == detail::kDeferredCount);

HMODULE OwnModule() {
  HMODULE self = nullptr;
  ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&OwnModule), &self);
  return self;
}

// ---------------------------------------------------------------------------
// The entry points' frame
// ---------------------------------------------------------------------------

// The floating-point state of the module's code: 53-bit precision (the
// control word 0x027F of every MSVC-built program), every x87 and SSE
// exception masked and no exception flag pending, so that no amount depends
// on the host thread's precision and no arithmetic raises under its masks.
// The host's state is kept whole (the x87 environment, its pending flags
// and register tags included, and the SSE control register) and put back
// as it was whenever control goes back to the host, so that no flag the
// module's arithmetic raised meets an unmasked exception of the host's.
constexpr unsigned short kModuleControlWord = 0x027F;
constexpr unsigned int kModuleSseControl = 0x1F80;

struct FloatingPointState {
  unsigned char x87[28];  // the environment as fnstenv stores it
  unsigned int sse;       // MXCSR
};

__attribute__((target("sse"))) void KeepFloatingPoint(FloatingPointState& state) {
  __asm__ volatile("fnstenv %0" : "=m"(state.x87));
  state.sse = __builtin_ia32_stmxcsr();
}

__attribute__((target("sse"))) void UseModuleFloatingPoint() {
  const unsigned short control = kModuleControlWord;
  __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(control));
  __builtin_ia32_ldmxcsr(kModuleSseControl);
}

__attribute__((target("sse"))) void RestoreFloatingPoint(const FloatingPointState& state) {
  __asm__ volatile("fldenv %0" : : "m"(state.x87));
  __builtin_ia32_ldmxcsr(state.sse);
}

// The thread's chain of exception registrations: its head is the first word
// of the thread's information block.
NT_TIB* ThreadBlock() { return reinterpret_cast<NT_TIB*>(::NtCurrentTeb()); }

// One registration of the system's frame-based exception handling, in the
// stack frame of CallAtEntry: the chain points at `registration`, which the
// handler is given back as its frame.
struct EntryFrame {
  EXCEPTION_REGISTRATION_RECORD registration;
  const EntryCall* call;
  FloatingPointState hostFloatingPoint;
  bool leaving;      // a fault of the module is on its way to the landing
  void* landing[5];  // __builtin_setjmp's buffer
};

bool IsProcessorFault(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_STACK_OVERFLOW:
      return true;
    default:
      return false;
  }
}

HMODULE ModuleAt(DWORD address) {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(address), &module))
    return nullptr;
  return module;
}

// The library at `module` is one of the system's (its file lies in the
// system's folder, or in the folder of the 32-bit system libraries on a
// 64-bit system).
bool IsSystemLibrary(HMODULE module) {
  if (module == nullptr || module == OwnModule()) return false;
  char path[MAX_PATH + 1] = {};
  const DWORD length = ::GetModuleFileNameA(module, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  char* slash = std::strrchr(path, '\\');
  if (slash == nullptr) return false;
  *slash = '\0';
  char folder[MAX_PATH + 1] = {};
  for (int which = 0; which < 2; ++which) {
    const UINT folderLength =
        which == 0 ? ::GetSystemDirectoryA(folder, MAX_PATH) : ::GetSystemWow64DirectoryA(folder, MAX_PATH);
    if (folderLength != 0 && folderLength < MAX_PATH && ::lstrcmpiA(folder, path) == 0) return true;
  }
  return false;
}

// A word of the stack that a call left there: an address in a library's
// code right after a call instruction (E8 rel32, FF /2 through a register
// or memory operand).
bool IsReturnAddress(DWORD word, HMODULE& module) {
  module = ModuleAt(word);
  if (module == nullptr || word < reinterpret_cast<DWORD>(module) + 8) return false;
  const auto* after = reinterpret_cast<const unsigned char*>(word);
  const auto callThrough = [after](int length) {
    return after[-length] == 0xFF && (after[-length + 1] & 0x38) == 0x10;
  };
  return after[-5] == 0xE8 || callThrough(2) || callThrough(3) || callThrough(6) || callThrough(7);
}

// Whose the fault is: the module's when it was raised in the module's own
// code, or in a system routine that the module called (the first return
// address above the fault that leads out of the system's libraries leads
// into the module). Between the fault's stack pointer and the entry's
// frame lies the stack of this very call, still as the fault left it.
bool IsFaultOfTheModule(const CONTEXT& context, const EntryFrame* frame) {
  HMODULE at = ModuleAt(context.Eip);
  if (at == OwnModule()) return true;
  if (!IsSystemLibrary(at)) return false;
  for (DWORD slot = context.Esp & ~DWORD{3}; slot < reinterpret_cast<DWORD>(frame); slot += sizeof(DWORD)) {
    HMODULE caller = nullptr;
    if (!IsReturnAddress(*reinterpret_cast<const DWORD*>(slot), caller) || IsSystemLibrary(caller)) continue;
    return caller == OwnModule();
  }
  return false;
}

EXCEPTION_DISPOSITION __cdecl OnEntryException(EXCEPTION_RECORD* record, void* establisher, CONTEXT* context,
                                               void* /*dispatcher*/) {
  auto* frame = static_cast<EntryFrame*>(establisher);
  if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) {
    // The host's handler leaves the module's frames for an exception of its
    // own: the run is given back on the way, and the host's thread gets its
    // floating-point state again.
    frame->call->releaseRun();
    RestoreFloatingPoint(frame->hostFloatingPoint);
    return ExceptionContinueSearch;
  }
  // A stack overflow leaves no room on the stack for the host's handlers
  // to unwind the module's frames, nor for the release on the way: wherever
  // it was raised, it is handled as a fault of the module.
  const DWORD code = record->ExceptionCode;
  if (frame->leaving || !IsProcessorFault(code) ||
      (code != EXCEPTION_STACK_OVERFLOW && !IsFaultOfTheModule(*context, frame)))
    return ExceptionContinueSearch;
  frame->leaving = true;
  detail::KeepFault(code, *reinterpret_cast<const host::FaultRecord*>(record), context, sizeof(CONTEXT));
  // The module's frames and the system's dispatch above them are left: the
  // chain goes on from this frame again, and the landing takes it off.
  ThreadBlock()->ExceptionList = &frame->registration;
  __builtin_longjmp(frame->landing, 1);
}

}  // namespace

bool CallAtEntry(const EntryCall& call, int& result) {
  EntryFrame frame{};
  frame.call = &call;
  KeepFloatingPoint(frame.hostFloatingPoint);
  UseModuleFloatingPoint();
  NT_TIB* const thread = ThreadBlock();
  frame.registration.Next = thread->ExceptionList;
  frame.registration.Handler = reinterpret_cast<PEXCEPTION_ROUTINE>(&OnEntryException);
  if (__builtin_setjmp(frame.landing) != 0) {
    ThreadBlock()->ExceptionList = frame.registration.Next;
    frame.call->releaseRun();  // on the entry's stack, with room even after a stack overflow
    RestoreFloatingPoint(frame.hostFloatingPoint);
    return false;
  }
  thread->ExceptionList = &frame.registration;
  result = call.body(call.context);
  thread->ExceptionList = frame.registration.Next;
  RestoreFloatingPoint(frame.hostFloatingPoint);
  return true;
}

// ---------------------------------------------------------------------------
// Deferred imports
// ---------------------------------------------------------------------------

void InstallDeferredImportHook(host::DeferredImportHook hook) {
  __pfnDliNotifyHook2 = reinterpret_cast<PfnDliHook>(hook);
  for (const DeferredCell& deferred : g_cells) *deferred.cell = deferred.atLoad;
}

// The hook stays; the cells lead into the delay-load helper again. The
// entry points' frame needs nothing (it lives only while an entry point
// runs). Conversions keep nothing open here.
void ResetPlatformState() {
  for (const DeferredCell& deferred : g_cells) *deferred.cell = deferred.atLoad;
  InstallExceptionTranslator(nullptr);
  detail::ForgetStop();
}

LocalTime GetLocalTime() {
  SYSTEMTIME local{};
  KdwGetLocalTime(&local);
  return LocalTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

void Pause(unsigned milliseconds) { KdwSleep(milliseconds); }

int ShowSystemBox(const char* text, const char* title) {
  return KdwMessageBoxA(nullptr, text, title, host::kBoxAbortRetryIgnore | host::kBoxIconError | host::kBoxTaskModal);
}

// ---------------------------------------------------------------------------
// Module and host library
// ---------------------------------------------------------------------------

std::string OwnModulePath() {
  // The module that holds this very function: the module's own library.
  HMODULE self = nullptr;
  if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&OwnModulePath), &self))
    return {};
  char path[300] = {};
  const DWORD length = ::GetModuleFileNameA(self, path, sizeof path - 1);
  return length == 0 ? std::string() : std::string(path, length);
}

LibraryHandle FindLoadedLibrary(const char* moduleName) { return ::GetModuleHandleA(moduleName); }

void* EntryAddress(LibraryHandle library, unsigned ordinal) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<void*>(
      ::GetProcAddress(static_cast<HMODULE>(library), reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(ordinal))));
}

void* EntryAddress(LibraryHandle library, const char* name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

// ---------------------------------------------------------------------------
// Text conversion
// ---------------------------------------------------------------------------

constexpr UINT kWindows1250 = 1250;

int AnsiToUtf16(const char* text, char16_t* out, int room) {
  return ::MultiByteToWideChar(kWindows1250, 0, text, -1, reinterpret_cast<wchar_t*>(out), room);
}

int Utf16ToUtf8(const char16_t* units, int count, char* out, int room) {
  return ::WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const wchar_t*>(units), count, out, room, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Libraries, the shell and files
// ---------------------------------------------------------------------------

LibraryHandle LoadSystemLibrary(const char* name) { return ::LoadLibraryA(name); }

void* LibraryFunction(LibraryHandle library, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void FreeSystemLibrary(LibraryHandle library) { ::FreeLibrary(static_cast<HMODULE>(library)); }

bool DeleteFile(const char* name) { return KdwDeleteFileA(name) != 0; }

bool ReplaceFile(const char* from, const char* to) {
  return KdwMoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool FlushFileToDisk(const char* name) {
  HANDLE file = ::CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool flushed = ::FlushFileBuffers(file) != 0;
  ::CloseHandle(file);
  return flushed;
}

void FlushCurrentFolder() {}

bool NothingAtPath(const char* path) {
  if (::GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = ::GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::vector<std::string> FilesNamed(const char* prefix, const char* suffix) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  const std::string mask = std::string(prefix) + "*" + suffix;
  HANDLE search = ::FindFirstFileA(mask.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  const std::size_t prefixLength = std::strlen(prefix), suffixLength = std::strlen(suffix);
  do {
    const std::string name = found.cFileName;
    // The system's mask also matches short names and ignores case: the
    // name itself is compared again.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || name.size() < prefixLength + suffixLength ||
        name.compare(0, prefixLength, prefix) != 0 ||
        name.compare(name.size() - suffixLength, suffixLength, suffix) != 0)
      continue;
    names.push_back(name);
  } while (::FindNextFileA(search, &found) != 0);
  ::FindClose(search);
  return names;
}

// No sharing: while one process has the file open, every other open fails.
FolderLock::FolderLock(const char* name) {
  HANDLE file =
      ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    const bool fileThere = ::GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
      refusal_ = Refusal::kHeldElsewhere;
    else if (error == ERROR_WRITE_PROTECT || (!fileThere && error == ERROR_ACCESS_DENIED))
      refusal_ = Refusal::kFolderReadOnly;
    else
      refusal_ = Refusal::kLockNotMade;
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
}

FolderLock::~FolderLock() {
  if (handle_ != kNoHandle) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// What the C++ run time linked into the module takes for itself and never
// gives back, noted by the module's DLL as it is taken
// (run_time_resources.cpp) and given back by the unload:
// - the system semaphores of its locks, created as a lock is first set up
//   (most at the load); a lock is used after that only without contention
//   (the run time's own clean-up on the unloading thread), which never
//   touches its semaphore;
// - the thread-storage index of its per-thread data (the state of the
//   exceptions in flight), taken at the first exception or question about
//   one, that is at the first export run of each load.
namespace {
constexpr int kRunTimeHoldings = 64;
struct RunTimeHoldings {
  std::atomic<int> count{0};
  std::uintptr_t held[kRunTimeHoldings] = {};
  void Note(std::uintptr_t holding) {
    const int slot = count.fetch_add(1);
    if (slot < kRunTimeHoldings) held[slot] = holding;
  }
  template <typename Release>
  void ReleaseAll(Release&& release) {
    const int made = std::min(count.exchange(0), kRunTimeHoldings);
    for (int i = 0; i < made; ++i) release(std::exchange(held[i], 0));
  }
};
RunTimeHoldings g_runTimeSemaphores;
RunTimeHoldings g_runTimeStorageIndexes;
}  // namespace

void NoteRunTimeSemaphore(void* semaphore) { g_runTimeSemaphores.Note(reinterpret_cast<std::uintptr_t>(semaphore)); }
void NoteRunTimeStorageIndex(unsigned long index) { g_runTimeStorageIndexes.Note(index); }

}  // namespace kdwexport::platform

// The run time's reserve for exceptions thrown when memory runs out, taken
// at the load and given back only when asked.
namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace kdwexport::platform {

void ReleaseRunTimeResources() {
  __gnu_cxx::__freeres();
  g_runTimeSemaphores.ReleaseAll([](std::uintptr_t semaphore) { ::CloseHandle(reinterpret_cast<HANDLE>(semaphore)); });
  g_runTimeStorageIndexes.ReleaseAll([](std::uintptr_t index) { ::TlsFree(static_cast<DWORD>(index)); });
}

}  // namespace kdwexport::platform
