// A file of the host's file services: opened with the arguments that every
// caller of the module passes (64, 0, -1) and closed on every path.
#pragma once

#include <utility>

#include "binding/clean_up.h"
#include "binding/host_binding.h"

namespace kdwexport::binding {

class HostFileHandle {
 public:
  HostFileHandle(const char* name, const char* mode) : file_(hostsvc::OpenFile(name, mode, 64, 0, -1)) {}
  ~HostFileHandle() noexcept(false) {
    if (file_ != nullptr) ReleaseFromDestructor([this] { Close(); });
  }
  HostFileHandle(const HostFileHandle&) = delete;
  HostFileHandle& operator=(const HostFileHandle&) = delete;

  host::HostFile* get() const { return file_; }
  explicit operator bool() const { return file_ != nullptr; }

  // Closes the file now; the handle holds no file afterwards, even when the
  // close fails. False when the host reports that the close failed (what
  // was still to be written did not reach the file).
  bool Close() {
    if (host::HostFile* file = std::exchange(file_, nullptr)) return host::StatusOk(hostsvc::CloseFile(file));
    return true;
  }

 private:
  host::HostFile* file_;
};

}  // namespace kdwexport::binding
