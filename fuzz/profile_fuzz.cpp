// The settings file KDW.ini as anyone may have edited it: any bytes. Keys
// are read through the host's profile service under every format the module
// uses; a key written then reads back as written, and the file stays one
// that the service reads.
#include <cstring>
#include <string>

#include "fuzz/fuzz_host.h"

using namespace kdwexport;

namespace {

const char* const kKeys[][2] = {
    {"DaneExp", "serwisIT"},          {"DaneExp", "wartSprBru"},         {"ParametryFTP", "serwerFTP"},
    {"ParametryFTP", "haslo"},        {"ParametryFTP", "limitCzekania"}, {"NazwaPliku", "kod_KDW_sklepu"},
    {"OstatniRaport", "DataRaportu"}, {"DanePomocnicze", "OSName"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 16384) return 0;
  fuzzing::FreshHost();
  fuzzing::WriteBytes(fuzzing::Scratch() / "KDW.ini", data, size);
  for (const auto& [section, key] : kKeys) {
    char text[101] = {};
    hostsvc::Profile(host::kProfileRead, "KDW.ini", section, key, "%s", text, static_cast<uint32_t>(sizeof text));
    if (std::strlen(text) > 100) __builtin_trap();
    int16_t flag = 0;
    hostsvc::Profile(host::kProfileRead, "KDW.ini", section, key, "%d", &flag, static_cast<uint32_t>(sizeof flag));
    int32_t number = 0;
    hostsvc::Profile(host::kProfileRead, "KDW.ini", section, key, "%d", &number, static_cast<uint32_t>(sizeof number));
  }
  // A written key reads back as written, whatever else the file holds.
  if (host::StatusWord(
          hostsvc::Profile(host::kProfileWrite, "KDW.ini", "OstatniRaport", "DataRaportu", "%s", "05.01.2024")) == 0) {
    char day[12] = {};
    if (host::StatusWord(hostsvc::Profile(host::kProfileRead, "KDW.ini", "OstatniRaport", "DataRaportu", "%s", day,
                                          static_cast<uint32_t>(sizeof day))) != 0 ||
        std::strcmp(day, "05.01.2024") != 0)
      __builtin_trap();
  }
  return 0;
}
