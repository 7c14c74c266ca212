// The system's process-attach notification: a load constructor on POSIX
// systems, DllMain on Windows. Only the attach does anything, and the attach
// always reports success.
#include "entry/lifecycle.h"

#if defined(_WIN32)
// The system's own declaration, written out so that no system header is
// needed above the platform layer.
extern "C" int __stdcall DllMain(void* instance, unsigned long reason, void* reserved);
extern "C" int __stdcall DllMain(void*, unsigned long reason, void*) {
  constexpr unsigned long kProcessAttach = 1;  // DLL_PROCESS_ATTACH
  if (reason == kProcessAttach) kdwexport::entry::OnProcessAttach();
  return 1;
}
#else
namespace {
__attribute__((constructor)) void OnLibraryLoad() { kdwexport::entry::OnProcessAttach(); }
}  // namespace
#endif
