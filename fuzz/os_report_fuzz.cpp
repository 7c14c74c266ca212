// The system report tool's output, line by line as the module reads it: the
// name taken from a line always fits the OS name's room.
#include <algorithm>
#include <cstring>

#include "fuzz/fuzz_host.h"
#include "identify/os_name_detail.h"

using namespace kdwexport;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const bool ready = (fuzzing::FreshHost(), true);
  (void)ready;
  const char* bytes = reinterpret_cast<const char*>(data);
  for (std::size_t start = 0; start < size;) {
    const char* newline = static_cast<const char*>(std::memchr(bytes + start, '\n', size - start));
    const std::size_t end = newline ? static_cast<std::size_t>(newline - bytes) + 1 : size;
    char line[512] = {};  // as the module reads it: at most 511 characters
    std::memcpy(line, bytes + start, std::min<std::size_t>(end - start, sizeof line - 1));
    char name[100];
    std::memset(name, 'x', sizeof name);
    if (identify::OsNameFromReportLine(line, name) && std::strlen(name) > 99) __builtin_trap();
    start = end;
  }
  return 0;
}
