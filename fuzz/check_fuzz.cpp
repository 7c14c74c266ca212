// The export-file checker on any bytes, under any name: it reports what is
// wrong and where, never crashes, and never calls damaged bytes whole.
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/check/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first line of the input names the file, so that the name checks
  // are fuzzed as well; the rest is the file.
  const std::size_t end = bytes.find('\n');
  const std::string_view name = end == std::string_view::npos ? std::string_view("QTRW.DAT") : bytes.substr(0, end);
  const std::string_view file = end == std::string_view::npos ? bytes : bytes.substr(end + 1);
  const veldra::check::Report report = veldra::check::CheckExport(file, name, "fuzz");
  if (file.empty() && report.whole()) __builtin_trap();  // an empty file is never whole
  return 0;
}
