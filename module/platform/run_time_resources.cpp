// Linked into the module's DLL alone. The C++ run time and the start-up code
// linked into the DLL call three system functions through the names below,
// redirected here by the linker (--wrap, CMakeLists.txt), not at run time:
// - CreateSemaphoreW and TlsAlloc: what the run time takes for itself is
//   noted, so that the unload gives it back (ReleaseRunTimeResources);
// - GetModuleHandleA: the start-up code registers the DLL's unwind tables
//   with the run-time library "libgcc_s_dw2-1.dll" when another plug-in has
//   loaded it before the module, while the module's own C++ exceptions are
//   unwound by the run time linked into it, which then does not know the
//   module's frames. Asked for that library, the module's start-up code is
//   told that it is not there, so the tables stay with the module's own run
//   time whatever the host process holds.
#include <windows.h>

#include "platform/platform.h"

namespace kdwexport::platform {
namespace {

using CreateSemaphoreFunction = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCWSTR);
using TlsAllocFunction = DWORD(WINAPI*)();
using GetModuleHandleFunction = HMODULE(WINAPI*)(LPCSTR);

}  // namespace

// The system's imports themselves (the redirection leaves these names to them).
extern "C" const CreateSemaphoreFunction g_systemCreateSemaphore __asm__("___real__imp__CreateSemaphoreW@16");
extern "C" const TlsAllocFunction g_systemTlsAlloc __asm__("___real__imp__TlsAlloc@0");
extern "C" const GetModuleHandleFunction g_systemGetModuleHandle __asm__("___real__imp__GetModuleHandleA@4");

namespace {

HANDLE WINAPI CreateRunTimeSemaphore(LPSECURITY_ATTRIBUTES security, LONG initial, LONG maximum, LPCWSTR name) {
  HANDLE semaphore = g_systemCreateSemaphore(security, initial, maximum, name);
  if (semaphore != nullptr && name == nullptr) NoteRunTimeSemaphore(semaphore);
  return semaphore;
}

DWORD WINAPI AllocateRunTimeStorageIndex() {
  const DWORD index = g_systemTlsAlloc();
  if (index != TLS_OUT_OF_INDEXES) NoteRunTimeStorageIndex(index);
  return index;
}

constexpr char kSharedRunTime[] = "libgcc_s_dw2-1.dll";

HMODULE WINAPI FindLoadedModule(LPCSTR name) {
  if (name != nullptr && ::lstrcmpiA(name, kSharedRunTime) == 0) return nullptr;
  return g_systemGetModuleHandle(name);
}

}  // namespace

// The imports the redirected calls go through instead of the system's.
extern "C" const CreateSemaphoreFunction g_runTimeCreateSemaphore __asm__("___wrap__imp__CreateSemaphoreW@16");
extern "C" const CreateSemaphoreFunction g_runTimeCreateSemaphore = &CreateRunTimeSemaphore;
extern "C" const TlsAllocFunction g_runTimeTlsAlloc __asm__("___wrap__imp__TlsAlloc@0");
extern "C" const TlsAllocFunction g_runTimeTlsAlloc = &AllocateRunTimeStorageIndex;
extern "C" const GetModuleHandleFunction g_moduleGetModuleHandle __asm__("___wrap__imp__GetModuleHandleA@4");
extern "C" const GetModuleHandleFunction g_moduleGetModuleHandle = &FindLoadedModule;

}  // namespace kdwexport::platform
