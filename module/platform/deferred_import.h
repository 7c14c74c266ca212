// The module's deferred imports: the operating-system functions that the
// host may replace and that a test must be able to make fail. One table
// lists them for every system, in one order; each system's platform file
// keeps one cell per entry, resolved on its first use through the host's
// deferred-import hook (the hook is asked with the record of the system's
// delay-load helper and may answer a replacement), and forgets them all in
// one loop when a hook is installed.
//
// On Windows the cells are the system's own delay-loaded imports (named
// Kdw... inside the module, kernel32_deferred.def and user32_deferred.def),
// whose helper calls the hook; elsewhere DeferredFunction below stands for
// the helper.
#pragma once

#include <cstddef>
#include <iterator>

#include "contract/host_services.h"

namespace kdwexport::platform::detail {

// library, function: the system's names, as the hook is told them.
#define KDW_DEFERRED_IMPORTS(X)   \
  X(GetLocalTime, "KERNEL32.dll") \
  X(Sleep, "KERNEL32.dll")        \
  X(MessageBoxA, "USER32.dll")    \
  X(DeleteFileA, "KERNEL32.dll")  \
  X(MoveFileExA, "KERNEL32.dll")

enum class Deferred : std::size_t {
#define KDW_DEFERRED_ENUM(function, library) k##function,
  KDW_DEFERRED_IMPORTS(KDW_DEFERRED_ENUM)
#undef KDW_DEFERRED_ENUM
};

struct DeferredName {
  const char* library;
  const char* function;
};
inline constexpr DeferredName kDeferredNames[] = {
#define KDW_DEFERRED_NAME(function, library) {library, #function},
    KDW_DEFERRED_IMPORTS(KDW_DEFERRED_NAME)
#undef KDW_DEFERRED_NAME
};
inline constexpr std::size_t kDeferredCount = std::size(kDeferredNames);

// One deferred import on a system without delay-loaded imports: its cell,
// empty until the first use, then the hook's replacement or the system's
// own function.
struct DeferredCell {
  void* system;
  void* resolved = nullptr;
};

// The function of entry `which`, resolved now when its cell is empty.
inline void* Resolve(DeferredCell& cell, Deferred which, host::DeferredImportHook hook) {
  if (cell.resolved == nullptr) {
    void* replacement = nullptr;
    if (hook != nullptr) {
      const DeferredName& name = kDeferredNames[static_cast<std::size_t>(which)];
      // The record the system's delay-load helper hands its hook.
      host::DelayLoadInfo info{};
      info.size = sizeof info;
      info.slot = &cell.resolved;
      info.library = name.library;
      info.function.byName = 1;
      info.function.name = name.function;
      replacement = hook(host::kNoteBeforeLookup, &info);
    }
    cell.resolved = replacement != nullptr ? replacement : cell.system;
  }
  return cell.resolved;
}

}  // namespace kdwexport::platform::detail
