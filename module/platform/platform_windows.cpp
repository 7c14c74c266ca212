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
// A processor fault of the module's own code, or of a system routine that
// it called, while an entry point runs continues as a C++ exception
// (ProcessorFault) raised in the module's frame, so that the module's frames
// unwind and release what they hold; the entry point then hands the fault to
// the host's translator.
#include "platform/deferred_import.h"
#include "platform/platform.h"
#include "platform/translator.h"

// After our own headers, whose names the system's macros must not touch.
// clang-format off
#include <windows.h>
#include <delayimp.h>

#include <algorithm>
#include <atomic>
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
// Processor faults
// ---------------------------------------------------------------------------

// The threads that run the module's code under a FaultGuard, by thread id
// (no thread-local storage: the run time's would take a TLS index of the
// process that is never given back). More threads at once than there are
// places go unguarded.
struct GuardedThread {
  volatile LONG thread;  // 0: a free place
  int depth;             // FaultGuards alive on the thread
  bool faultPending;     // a fault is on its way to the entry point
};
GuardedThread g_guarded[16];
SRWLOCK g_handlerLock = SRWLOCK_INIT;
int g_guardsInProcess = 0;  // under g_handlerLock
void* g_handler = nullptr;  // under g_handlerLock

GuardedThread* GuardedPlace(DWORD thread) {
  for (GuardedThread& place : g_guarded)
    if (static_cast<DWORD>(place.thread) == thread) return &place;
  return nullptr;
}

// Entered as if an instruction of the module had called it (see OnFault);
// the code comes in a register so that the stack is the module's frame's.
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

HMODULE ModuleAt(DWORD address) {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(address), &module))
    return nullptr;
  return module;
}

bool InOwnModule(DWORD address) { return ModuleAt(address) == OwnModule(); }

// The library at `address` is one of the system's (its file lies in the
// system's folder, or in the folder of the 32-bit system libraries on a
// 64-bit system).
bool InSystemLibrary(DWORD address) {
  const HMODULE module = ModuleAt(address);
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

}  // namespace
}  // namespace kdwexport::platform

// ---------------------------------------------------------------------------
// The watch of system calls
// ---------------------------------------------------------------------------
//
// Every system function that the module imports is called through a stub
// of the module's (its import cell is pointed at the stub at the attach):
// the stub notes the call (the thread, the return address into the module,
// the stack pointer and the registers that the callee must preserve) and
// goes on into the function with the stack as the module's call left it. A
// fault inside a system routine can then be traced back to the module's
// call that is still in progress, and the module's frame is resumed there as
// if the routine had raised: exactly as it was when it made the call.
extern "C" {
struct SystemCall {
  DWORD thread, esp, returnAddress, ebx, esi, edi, ebp;
};
__attribute__((used)) SystemCall kdwLastSystemCall;
}

// Entered from a call's own stub with the function's address on the stack
// above the module's return address.
__asm__(
    ".text\n"
    "_kdwNoteSystemCall:\n\t"
    "pushl %eax\n\t"
    "movl %fs:0x24, %eax\n\t"
    "movl %eax, _kdwLastSystemCall\n\t"
    "leal 8(%esp), %eax\n\t"
    "movl %eax, _kdwLastSystemCall+4\n\t"
    "movl 8(%esp), %eax\n\t"
    "movl %eax, _kdwLastSystemCall+8\n\t"
    "movl %ebx, _kdwLastSystemCall+12\n\t"
    "movl %esi, _kdwLastSystemCall+16\n\t"
    "movl %edi, _kdwLastSystemCall+20\n\t"
    "movl %ebp, _kdwLastSystemCall+24\n\t"
    "popl %eax\n\t"
    "ret\n");
extern "C" void kdwNoteSystemCall();

namespace kdwexport::platform {
namespace {

// One stub per imported function: push the function's address, jump to
// the note.
#pragma pack(push, 1)
struct CallStub {
  unsigned char push = 0x68;
  DWORD function;
  unsigned char jump = 0xE9;
  LONG toNote;
};
#pragma pack(pop)
static_assert(sizeof(CallStub) == 10);

CallStub* g_stubs = nullptr;
std::size_t g_stubCount = 0;

bool IsCode(DWORD address) {
  MEMORY_BASIC_INFORMATION info{};
  if (::VirtualQuery(reinterpret_cast<void*>(address), &info, sizeof info) != sizeof info) return false;
  return info.State == MEM_COMMIT &&
         (info.Protect & (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0;
}

// Calls `visit` with every import cell of the module.
template <typename Visit>
void ForEachImportCell(Visit&& visit) {
  BYTE* base = reinterpret_cast<BYTE*>(OwnModule());
  if (base == nullptr) return;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return;
  for (auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       library->Name != 0; ++library)
    for (auto* cell = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + library->FirstThunk); cell->u1.Function != 0; ++cell)
      visit(reinterpret_cast<DWORD*>(&cell->u1.Function));
}

void WriteCell(DWORD* cell, DWORD value) {
  DWORD was = 0;
  if (!::VirtualProtect(cell, sizeof *cell, PAGE_READWRITE, &was)) return;
  *cell = value;
  ::VirtualProtect(cell, sizeof *cell, was, &was);
}

void WatchSystemCalls() {
  std::size_t count = 0;
  ForEachImportCell([&count](DWORD*) { ++count; });
  if (count == 0) return;
  void* room = ::VirtualAlloc(nullptr, count * sizeof(CallStub), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (room == nullptr) return;
  g_stubs = static_cast<CallStub*>(room);
  g_stubCount = count;
  std::size_t next = 0;
  // Only cells of functions: an imported variable's cell stays as it is.
  std::vector<std::pair<DWORD*, DWORD>> cells;
  ForEachImportCell([&](DWORD* cell) {
    if (next == count || !IsCode(*cell)) return;
    CallStub& stub = g_stubs[next++];
    stub = CallStub{};
    stub.function = *cell;
    stub.toNote = static_cast<LONG>(reinterpret_cast<DWORD>(&kdwNoteSystemCall) -
                                    (reinterpret_cast<DWORD>(&stub) + sizeof(CallStub)));
    cells.emplace_back(cell, reinterpret_cast<DWORD>(&stub));
  });
  DWORD was = 0;
  ::VirtualProtect(room, count * sizeof(CallStub), PAGE_EXECUTE_READ, &was);
  ::FlushInstructionCache(::GetCurrentProcess(), room, count * sizeof(CallStub));
  for (const auto& [cell, stub] : cells) WriteCell(cell, stub);
}

void StopWatchingSystemCalls() {
  if (g_stubs == nullptr) return;
  const DWORD first = reinterpret_cast<DWORD>(g_stubs);
  const DWORD end = first + g_stubCount * sizeof(CallStub);
  ForEachImportCell([&](DWORD* cell) {
    if (*cell >= first && *cell < end) WriteCell(cell, reinterpret_cast<const CallStub*>(*cell)->function);
  });
  ::VirtualFree(g_stubs, 0, MEM_RELEASE);
  g_stubs = nullptr;
  g_stubCount = 0;
}

// The module's call of a system routine that is still in progress on this
// thread, deeper than nothing the fault has: its stack slot still holds the
// module's return address.
bool CallInProgress(const SystemCall& call, const CONTEXT& context) {
  // Between the fault's stack pointer and the stack's base the thread's
  // stack is there to be read.
  DWORD stackBase = 0;  // NT_TIB's StackBase of the thread's own block
  __asm__("movl %%fs:4, %0" : "=r"(stackBase));
  if (call.thread != ::GetCurrentThreadId() || call.esp < context.Esp || call.esp + sizeof(DWORD) > stackBase)
    return false;
  return *reinterpret_cast<const DWORD*>(call.esp) == call.returnAddress && InOwnModule(call.returnAddress);
}

LONG CALLBACK OnFault(EXCEPTION_POINTERS* pointers) {
  // Before any call of a system function of ours notes itself over it.
  const SystemCall call = kdwLastSystemCall;
  const DWORD code = pointers->ExceptionRecord->ExceptionCode;
  if (!IsProcessorFault(code)) return EXCEPTION_CONTINUE_SEARCH;
  GuardedThread* guarded = GuardedPlace(::GetCurrentThreadId());
  if (guarded == nullptr || guarded->depth == 0 || guarded->faultPending) return EXCEPTION_CONTINUE_SEARCH;
  CONTEXT* context = pointers->ContextRecord;
  const bool inModule = InOwnModule(context->Eip);
  if (!inModule && !(InSystemLibrary(context->Eip) && CallInProgress(call, *context))) return EXCEPTION_CONTINUE_SEARCH;
  guarded->faultPending = true;
  detail::KeepFault(code, *reinterpret_cast<const host::FaultRecord*>(pointers->ExceptionRecord), context,
                    sizeof(CONTEXT));
  if (inModule) {
    // The faulting instruction "calls" RaiseProcessorFault: its return
    // address is one past the instruction's start, so that the unwinder
    // finds the faulting frame exactly as it was at the fault.
    context->Esp -= sizeof(DWORD);
    *reinterpret_cast<DWORD*>(context->Esp) = context->Eip + 1;
  } else {
    // The module's call "called" RaiseProcessorFault instead of the system
    // routine: the stack and the preserved registers as they were at the
    // call, its return address on top.
    context->Esp = call.esp;
    context->Ebx = call.ebx;
    context->Esi = call.esi;
    context->Edi = call.edi;
    context->Ebp = call.ebp;
  }
  context->Eax = code;
  context->Eip = reinterpret_cast<DWORD>(&RaiseProcessorFault);
  return EXCEPTION_CONTINUE_EXECUTION;
}

void UnregisterHandler() {
  if (g_handler != nullptr) ::RemoveVectoredExceptionHandler(g_handler);
  g_handler = nullptr;
}

}  // namespace

FaultGuard::FaultGuard() {
  const DWORD self = ::GetCurrentThreadId();
  GuardedThread* place = GuardedPlace(self);
  for (std::size_t i = 0; place == nullptr && i < sizeof g_guarded / sizeof g_guarded[0]; ++i)
    if (::InterlockedCompareExchange(&g_guarded[i].thread, static_cast<LONG>(self), 0) == 0) place = &g_guarded[i];
  if (place == nullptr) return;
  if (place->depth++ == 0) place->faultPending = false;
  ::AcquireSRWLockExclusive(&g_handlerLock);
  if (g_guardsInProcess++ == 0) g_handler = ::AddVectoredExceptionHandler(1, &OnFault);
  ::ReleaseSRWLockExclusive(&g_handlerLock);
}

FaultGuard::~FaultGuard() {
  GuardedThread* place = GuardedPlace(::GetCurrentThreadId());
  if (place == nullptr) return;
  ::AcquireSRWLockExclusive(&g_handlerLock);
  if (--g_guardsInProcess == 0) UnregisterHandler();
  ::ReleaseSRWLockExclusive(&g_handlerLock);
  if (--place->depth == 0) ::InterlockedExchange(&place->thread, 0);
}

void PrepareFaultHandling() { WatchSystemCalls(); }

void EndFaultHandling() {
  ::AcquireSRWLockExclusive(&g_handlerLock);
  UnregisterHandler();
  g_guardsInProcess = 0;
  ::ReleaseSRWLockExclusive(&g_handlerLock);
  for (GuardedThread& place : g_guarded) place = GuardedThread{};
  StopWatchingSystemCalls();
}

// ---------------------------------------------------------------------------
// Deferred imports
// ---------------------------------------------------------------------------

void InstallDeferredImportHook(host::DeferredImportHook hook) {
  __pfnDliNotifyHook2 = reinterpret_cast<PfnDliHook>(hook);
  for (const DeferredCell& deferred : g_cells) *deferred.cell = deferred.atLoad;
}

// The hook stays; the cells lead into the delay-load helper again. The fault
// handler and the guarded threads' places need nothing (they are set up only
// while an entry point runs), nor does the watch of system calls (set up at
// the attach). Conversions keep nothing open here.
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

// The C++ run time's locks wait on system semaphores that it creates as a
// lock is first set up (most at the load) and never closes; the module's DLL
// notes them (run_time_semaphores.cpp) and the unload closes them. A lock is
// used after that only without contention (the run time's own clean-up on
// the unloading thread), which never touches its semaphore.
namespace {
constexpr int kRunTimeSemaphores = 64;
std::atomic<int> g_runTimeSemaphoreCount{0};
void* g_runTimeSemaphores[kRunTimeSemaphores] = {};
}  // namespace

void NoteRunTimeSemaphore(void* semaphore) {
  const int slot = g_runTimeSemaphoreCount.fetch_add(1);
  if (slot < kRunTimeSemaphores) g_runTimeSemaphores[slot] = semaphore;
}

}  // namespace kdwexport::platform

// The run time's reserve for exceptions thrown when memory runs out, taken
// at the load and given back only when asked.
namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace kdwexport::platform {

void ReleaseRunTimeResources() {
  __gnu_cxx::__freeres();
  const int made = std::min(g_runTimeSemaphoreCount.exchange(0), kRunTimeSemaphores);
  for (int i = 0; i < made; ++i) {
    ::CloseHandle(static_cast<HANDLE>(g_runTimeSemaphores[i]));
    g_runTimeSemaphores[i] = nullptr;
  }
}

}  // namespace kdwexport::platform
