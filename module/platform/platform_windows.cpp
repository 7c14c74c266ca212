// The platform layer on Windows (the 32-bit DLL built with MinGW).
//
// The host library is found among the loaded modules by its module name and
// its services are looked up by ordinal; texts are converted from
// Windows-1250, the code page of the host's Windows texts, whatever the
// system's ANSI code page; the shell library is the system's "Shell32.dll".
//
// Local time, the pause and the system message box are delay-loaded imports
// of the module (named KdwGetLocalTime, KdwSleep and KdwMessageBoxA inside
// the module, so that only the module's own calls are deferred). The
// system's delay-load helper resolves them on their first call and hands
// each step to the notification hook, which is the host's hook 30007.
//
// A processor fault of the module's own code while an entry point runs is
// handed to the host's translator with the system's record, and then
// continues as a C++ exception (ProcessorFault) raised at the faulting
// instruction, so that the module's frames unwind and release what they
// hold.
#include "platform/platform.h"
#include "platform/translator.h"

// After our own headers, whose names the system's macros must not touch.
// clang-format off
#include <windows.h>
#include <delayimp.h>

#include <cstring>
#include <string>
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
// Their cells in the delay-load address table.
extern void* KdwGetLocalTimeCell __asm__("__imp__KdwGetLocalTime@4");
extern void* KdwSleepCell __asm__("__imp__KdwSleep@4");
extern void* KdwMessageBoxACell __asm__("__imp__KdwMessageBoxA@16");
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
// resolved anew (a new hook).
struct DeferredCell {
  void** cell;
  void* atLoad;
};
DeferredCell g_cells[] = {
    {&KdwGetLocalTimeCell, KdwGetLocalTimeCell},
    {&KdwSleepCell, KdwSleepCell},
    {&KdwMessageBoxACell, KdwMessageBoxACell},
};

HMODULE OwnModule() {
  HMODULE self = nullptr;
  ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&OwnModule), &self);
  return self;
}

// ---------------------------------------------------------------------------
// Processor faults
// ---------------------------------------------------------------------------

thread_local int t_guards = 0;             // FaultGuards alive on this thread
thread_local bool t_faultPending = false;  // a fault is on its way to the entry point
int g_guardsInProcess = 0;
void* g_handler = nullptr;

// Entered as if the faulting instruction had called it (see OnFault); the
// code comes in a register so that the stack is the faulting frame's.
[[noreturn]] __attribute__((noinline, used, regparm(1))) void RaiseProcessorFault(unsigned code) {
  throw ProcessorFault(code);
}

bool IsProcessorFault(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_PRIV_INSTRUCTION:
      return true;
    default:
      return false;
  }
}

bool InOwnModule(DWORD address) {
  HMODULE module = nullptr;
  return ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCSTR>(address), &module) &&
         module == OwnModule();
}

LONG CALLBACK OnFault(EXCEPTION_POINTERS* pointers) {
  const DWORD code = pointers->ExceptionRecord->ExceptionCode;
  CONTEXT* context = pointers->ContextRecord;
  if (t_guards == 0 || t_faultPending || !IsProcessorFault(code) || !InOwnModule(context->Eip))
    return EXCEPTION_CONTINUE_SEARCH;
  t_faultPending = true;
  if (const host::ExceptionTranslator translator = detail::Translator())
    translator(code, reinterpret_cast<host::FaultDetails*>(pointers));
  // The faulting instruction "calls" RaiseProcessorFault: its return address
  // is one past the instruction's start, so that the unwinder finds the
  // faulting frame exactly as it was at the fault.
  context->Esp -= sizeof(DWORD);
  *reinterpret_cast<DWORD*>(context->Esp) = context->Eip + 1;
  context->Eax = code;
  context->Eip = reinterpret_cast<DWORD>(&RaiseProcessorFault);
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

FaultGuard::FaultGuard() {
  if (t_guards++ == 0) t_faultPending = false;
  if (g_guardsInProcess++ == 0) g_handler = ::AddVectoredExceptionHandler(1, &OnFault);
}

FaultGuard::~FaultGuard() {
  --t_guards;
  if (--g_guardsInProcess == 0 && g_handler != nullptr) {
    ::RemoveVectoredExceptionHandler(g_handler);
    g_handler = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Deferred imports
// ---------------------------------------------------------------------------

void InstallDeferredImportHook(host::DeferredImportHook hook) {
  __pfnDliNotifyHook2 = reinterpret_cast<PfnDliHook>(hook);
  for (const DeferredCell& deferred : g_cells) *deferred.cell = deferred.atLoad;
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

bool DeleteFile(const char* name) { return ::DeleteFileA(name) != 0; }

bool ReplaceFile(const char* from, const char* to) {
  return ::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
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
  if (file == INVALID_HANDLE_VALUE) return;
  handle_ = reinterpret_cast<std::intptr_t>(file);
}

FolderLock::~FolderLock() {
  if (handle_ != kNoHandle) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace kdwexport::platform
