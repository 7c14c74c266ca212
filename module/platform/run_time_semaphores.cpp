// Linked into the module's DLL alone, with the C++ run time's calls of
// CreateSemaphoreW redirected here (the linker's --wrap, CMakeLists.txt): the
// semaphores of the run time's locks are noted for the unload to close.
#include <windows.h>

#include "platform/platform.h"

namespace kdwexport::platform {
namespace {

using CreateSemaphoreFunction = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCWSTR);

}  // namespace

// The system's import itself (the redirection leaves this name to it).
extern "C" const CreateSemaphoreFunction g_systemCreateSemaphore __asm__("___real__imp__CreateSemaphoreW@16");

namespace {

HANDLE WINAPI CreateRunTimeSemaphore(LPSECURITY_ATTRIBUTES security, LONG initial, LONG maximum, LPCWSTR name) {
  HANDLE semaphore = g_systemCreateSemaphore(security, initial, maximum, name);
  if (semaphore != nullptr && name == nullptr) NoteRunTimeSemaphore(semaphore);
  return semaphore;
}

}  // namespace

// The import the redirected calls go through instead of the system's.
extern "C" const CreateSemaphoreFunction g_runTimeCreateSemaphore __asm__("___wrap__imp__CreateSemaphoreW@16");
extern "C" const CreateSemaphoreFunction g_runTimeCreateSemaphore = &CreateRunTimeSemaphore;

}  // namespace kdwexport::platform
