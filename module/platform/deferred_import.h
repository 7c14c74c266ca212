// A deferred import of the module: an operating-system function resolved on
// its first use, through the host's deferred-import hook when the host
// supplies a replacement, otherwise to the system's own function. Shared by
// the POSIX and the Windows platform layer.
#pragma once

#include "contract/host_services.h"

namespace kdwexport::platform::detail {

template <typename Function>
class DeferredFunction {
 public:
  DeferredFunction(const char* library, const char* name, Function system)
      : library_(library), name_(name), system_(system) {}

  Function get(host::DeferredImportHook hook) {
    if (resolved_ == nullptr) {
      void* replacement = nullptr;
      if (hook != nullptr) {
        const host::DeferredImport import{library_, name_};
        replacement = hook(host::kNoteBeforeLookup, &import);
      }
      resolved_ = replacement != nullptr ? reinterpret_cast<Function>(replacement) : system_;
    }
    return resolved_;
  }
  // Resolves anew at the next use (a new hook was installed).
  void forget() { resolved_ = nullptr; }

 private:
  const char* library_;
  const char* name_;
  Function system_;
  Function resolved_ = nullptr;
};

}  // namespace kdwexport::platform::detail
