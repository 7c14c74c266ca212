// A fresh current folder, a freshly configured host and fresh bindings for
// every test that drives the module in-process.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "binding/host_binding.h"
#include "entry/layout_check.h"
#include "host/veldra_host.h"
#include "platform/platform.h"
#include "tests/support/empty_books.h"
#include "tests/support/files.h"
#include "tests/support/host_setup.h"

namespace kdwexport::testing {

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "veldra-test-XXXXXX").string();
    work_ = mkdtemp(pattern.data());
    books_ = work_ / "books";
    std::filesystem::create_directories(books_);
    WriteEmptyBooks(books_);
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
  void Reconfigure() { RestartHost(options_); }

  std::vector<hostlib::ShownMessage> MessagesOfKind(const std::string& kind) const {
    return testing::MessagesOfKind(kind);
  }

  hostlib::HostOptions options_;
  std::filesystem::path work_;
  std::filesystem::path books_;
  std::filesystem::path previous_;
};

}  // namespace kdwexport::testing
