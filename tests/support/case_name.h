// Readable names for the cases of parameterised tests, so that every test
// name says which case it runs, and cases that print as their names.
#pragma once

#include <ostream>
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

// A case with a `name` prints as that name in test output. A test file
// brings it into the namespace of its cases (using veldra::testing::PrintTo),
// where GoogleTest looks for a case's printer.
template <typename Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

}  // namespace veldra::testing
