// Memory: the host's blocks are the C library's; the fatal-error service ends
// the run: the host notes it (StopReason) and stops once the module has
// returned. The module does not go on after the service returns.
#include <cstdlib>
#include <string>

#include "host/fault_injection.h"
#include "host/host_internal.h"
#include "host/service_registry.h"

namespace veldra::hostlib {
namespace {

long g_outstanding = 0;  // blocks handed out and not released
long g_handedOut = 0;    // blocks handed out (new or resized) since Configure

const bool g_resetsAtConfigure = detail::AtConfigure([] {
  g_outstanding = 0;
  g_handedOut = 0;
});

// Whether the host may hand out one more block (HostOptions::memoryBlocks).
bool MemoryLeft() {
  const long limit = detail::State().options.memoryBlocks;
  return limit < 0 || g_handedOut < limit;
}

void* VELDRA_CDECL Allocate(uint32_t size) {
  faults::RaiseIfPlanned(faults::RaisingService::kMemory);
  if (faults::Fails(faults::Operation::kAllocate) || !MemoryLeft()) return nullptr;
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) {
    ++g_handedOut;
    ++g_outstanding;
  }
  return block;
}

// Like realloc: on failure the old block stays the caller's.
void* VELDRA_CDECL Resize(void* block, uint32_t size) {
  faults::RaiseIfPlanned(faults::RaisingService::kMemory);
  if (faults::Fails(faults::Operation::kResize) || !MemoryLeft()) return nullptr;
  void* resized = std::realloc(block, size == 0 ? 1 : size);
  if (resized != nullptr) {
    ++g_handedOut;
    if (block == nullptr) ++g_outstanding;
  }
  return resized;
}

int VELDRA_CDECL Release(void* block) {
  if (block != nullptr) --g_outstanding;
  std::free(block);
  return 0;
}

int VELDRA_STDCALL FatalError(int code) {
  detail::RecordStop("fatal error " + std::to_string(code));
  return 0;
}

VELDRA_PROVIDE_SERVICE(Allocate, &Allocate);
VELDRA_PROVIDE_SERVICE(Resize, &Resize);
VELDRA_PROVIDE_SERVICE(Release, &Release);
VELDRA_PROVIDE_SERVICE(FatalError, &FatalError);

}  // namespace

long OutstandingBlocks() { return g_outstanding; }

}  // namespace veldra::hostlib
