// The missing-days file as the chain's server may send it: any bytes. Every
// line is read and cleaned up by the host's services, and each day it
// requests lies in the accepted range.
#include <cstring>

#include "fuzz/fuzz_host.h"
#include "transfer/missing_days.h"

using namespace kdwexport;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 16384) return 0;
  fuzzing::FreshHost();
  char name[transfer::kMissingDaysNameRoom];
  transfer::MissingDaysFileName(name, sizeof name);
  fuzzing::WriteBytes(fuzzing::Scratch() / name, data, size);
  char day[12] = {};
  transfer::ForEachRequestedDay(day, [](const char* requested) {
    if (std::strlen(requested) >= 12) __builtin_trap();  // a host date is at most 11 characters
    return true;
  });
  return 0;
}
