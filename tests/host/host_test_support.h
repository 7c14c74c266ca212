// Shared helpers of the host library's tests: services reached by ordinal,
// as the module reaches them, and a scratch folder that is the current
// folder for the length of one test.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "contract/host_services.h"
#include "host/veldra_host.h"

namespace veldra::testing {

template <typename Function>
Function ServiceAt(unsigned ordinal) {
  return reinterpret_cast<Function>(VeldraServiceAddress(ordinal));
}

// The host's routine of a service of the contract, by its name.
#define HOST_SERVICE(Name) \
  (::veldra::testing::ServiceAt<::veldra::host::service_type::Name>(::veldra::host::ordinal::Name))

// A fresh folder that is the current folder while the object lives.
class ScratchFolder {
 public:
  ScratchFolder() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "veldra-host-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    std::filesystem::current_path(path_);
  }
  ~ScratchFolder() {
    std::filesystem::current_path(previous_);
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Options for a quiet host that never asks anything.
inline hostlib::HostOptions QuietOptions() {
  hostlib::HostOptions options;
  options.echo = false;
  options.interactive = false;
  return options;
}

}  // namespace veldra::testing
