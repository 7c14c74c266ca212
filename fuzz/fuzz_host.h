// What the fuzz targets share: a host set up in-process in a scratch folder
// of its own, the module bound to it, and files written into that folder.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/host_setup.h"

namespace kdwexport::fuzzing {

// The scratch folder, made once, the process's current folder from then on.
inline const std::filesystem::path& Scratch() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "veldra-fuzz-XXXXXX").string();
    const std::filesystem::path made = mkdtemp(pattern.data());
    std::filesystem::create_directories(made / "books");
    std::filesystem::current_path(made);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
      std::filesystem::remove_all(Scratch(), ignored);
    });
    return made;
  }();
  return folder;
}

// A host afresh: quiet, never asking, today fixed at 6 January 2024.
inline void FreshHost() {
  hostlib::HostOptions options;
  options.books = (Scratch() / "books").string();
  options.echo = false;
  options.interactive = false;
  options.now = hostlib::Clock{2024, 1, 6, 21, 30, 0};
  testing::RestartHost(options);
}

inline void WriteBytes(const std::filesystem::path& path, const uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace kdwexport::fuzzing
