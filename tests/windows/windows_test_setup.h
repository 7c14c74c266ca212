// What the module's portable tests get on Linux from the system and need
// here in their Windows build (included before every test source): mkdtemp,
// which makes a fresh folder for a test, and the module's attach, which the
// load constructor makes on Linux, while a program (unlike a DLL) is sent no
// attach notification on Windows.
#pragma once

#include <direct.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

inline char* mkdtemp(char* pattern) {
  const std::size_t length = std::strlen(pattern);
  if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return nullptr;
  }
  char* name = pattern + length - 6;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::memcpy(name, "XXXXXX", 6);
    if (_mktemp_s(pattern, length + 1) != 0) return nullptr;
    if (_mkdir(pattern) == 0) return pattern;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

namespace kdwexport::entry {
void OnProcessAttach();
}  // namespace kdwexport::entry

inline const bool kModuleAttachedForTesting = (kdwexport::entry::OnProcessAttach(), true);
