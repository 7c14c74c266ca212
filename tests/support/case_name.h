// Readable names for the cases of parameterised tests, so that every test
// name says which case it runs.
#pragma once

#include <string>
#include <string_view>

namespace veldra::testing {

// A test name made of a case's text: its letters and digits as they stand,
// every run of other characters as one '_' (none in front); "Empty" for a
// text without letters or digits.
inline std::string CaseName(std::string_view text) {
  std::string name;
  bool gap = false;
  for (const char c : text) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!kept) {
      gap = true;
      continue;
    }
    if (gap && !name.empty()) name += '_';
    gap = false;
    name += c;
  }
  if (gap && !name.empty()) name += '_';
  return name.empty() ? "Empty" : name;
}

}  // namespace veldra::testing
