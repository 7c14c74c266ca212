// A fresh current folder, a freshly configured host and fresh bindings for
// every test that drives the module in-process.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/veldra_host.h"
#include "platform/platform.h"
#include "plugin/host_binding.h"
#include "plugin/layout_check.h"

namespace veldra::testing {

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Lines of a text file, without their CR LF.
inline std::vector<std::string> ReadLines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Names of the files in a folder whose names start with `prefix`, sorted.
inline std::vector<std::string> FilesStartingWith(const std::filesystem::path& folder, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "veldra-test-XXXXXX").string();
    work_ = mkdtemp(pattern.data());
    books_ = work_ / "books";
    std::filesystem::create_directories(books_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(work_);
    options_.books = books_.string();
    options_.echo = false;
    options_.interactive = false;  // a box without an answer never waits on a terminal
    options_.now = hostlib::Clock{2024, 1, 6, 21, 30, 0};
    Reconfigure();
  }

  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(work_, ignored);
  }

  // Applies options_ to the host and forgets what the module had bound.
  void Reconfigure() {
    hostlib::Configure(options_);
    plugin::detail::ResetBindingForTesting();
    plugin::detail::ForgetMismatchesForTesting();
    platform::InstallDeferredImportHook(
        reinterpret_cast<host::DeferredImportHook>(VeldraServiceAddress(host::kDeferredImportHookOrdinal)));
  }

  std::vector<hostlib::ShownMessage> MessagesOfKind(const std::string& kind) const {
    std::vector<hostlib::ShownMessage> found;
    for (const auto& m : hostlib::Messages())
      if (m.kind == kind) found.push_back(m);
    return found;
  }

  hostlib::HostOptions options_;
  std::filesystem::path work_;
  std::filesystem::path books_;
  std::filesystem::path previous_;
};

}  // namespace veldra::testing
