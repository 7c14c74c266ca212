// A deferred import of the module on a system without delay-loaded imports:
// an operating-system function resolved on its first use, through the host's
// deferred-import hook when the host supplies a replacement, otherwise to the
// system's own function. The hook is asked with the same record as the
// Windows delay-load helper gives it. (On Windows the imports are the
// system's own delay-loaded imports.)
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
        // The record the system's delay-load helper hands its hook.
        host::DelayLoadInfo info{};
        info.size = sizeof info;
        info.slot = reinterpret_cast<void**>(&resolved_);
        info.library = library_;
        info.function.byName = 1;
        info.function.name = name_;
        replacement = hook(host::kNoteBeforeLookup, &info);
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
