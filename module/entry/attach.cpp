// The system's process-attach and process-detach notifications: a load
// constructor and destructor on POSIX systems, DllMain on Windows. The
// attach sets the module up and always reports success; the detach undoes
// what the module registered with the system; other notifications do
// nothing.
#include "entry/lifecycle.h"
#include "platform/platform.h"

#if defined(_WIN32)
// The system's own declaration, written out so that no system header is
// needed above the platform layer.
extern "C" int __stdcall DllMain(void* instance, unsigned long reason, void* reserved);
extern "C" int __stdcall DllMain(void*, unsigned long reason, void*) {
  constexpr unsigned long kProcessAttach = 1;  // DLL_PROCESS_ATTACH
  constexpr unsigned long kProcessDetach = 0;  // DLL_PROCESS_DETACH
  if (reason == kProcessAttach) kdwexport::entry::OnProcessAttach();
  if (reason == kProcessDetach) {
    kdwexport::entry::OnProcessDetach();
    kdwexport::platform::ReleaseRunTimeResources();
  }
  return 1;
}
#else
namespace {
__attribute__((constructor)) void OnLibraryLoad() { kdwexport::entry::OnProcessAttach(); }
__attribute__((destructor)) void OnLibraryUnload() { kdwexport::entry::OnProcessDetach(); }
}  // namespace
#endif
