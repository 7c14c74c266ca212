// A replacing rename that survives a power cut, from the system's own steps
// of each platform.
#include "platform/platform.h"

namespace kdwexport::platform {

bool ReplaceFileOnDisk(const char* from, const char* to) {
  if (!FlushFileToDisk(from) || !ReplaceFile(from, to)) return false;
  FlushCurrentFolder();
  return true;
}

}  // namespace kdwexport::platform
