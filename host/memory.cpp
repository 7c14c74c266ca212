// Memory: the host's blocks are the C library's; the fatal-error service ends
// the run by raising HostError, which travels back to the host program.
#include <cstdlib>
#include <string>

#include "host/host_internal.h"
#include "host/service_registry.h"

namespace veldra::hostlib {
namespace {

void* VELDRA_CDECL Allocate(uint32_t size) { return std::malloc(size == 0 ? 1 : size); }

void* VELDRA_CDECL Resize(void* block, uint32_t size) { return std::realloc(block, size == 0 ? 1 : size); }

int VELDRA_CDECL Release(void* block) {
  std::free(block);
  return 0;
}

int VELDRA_STDCALL FatalError(int code) { throw HostError(code, "fatal error " + std::to_string(code)); }

VELDRA_PROVIDE_SERVICE(Allocate, &Allocate);
VELDRA_PROVIDE_SERVICE(Resize, &Resize);
VELDRA_PROVIDE_SERVICE(Release, &Release);
VELDRA_PROVIDE_SERVICE(FatalError, &FatalError);

}  // namespace
}  // namespace veldra::hostlib
