// The deferred imports on a system without delay-loaded imports: the table's
// cells, resolved on first use through the host's deferred-import hook
// (platform/deferred_import.h). The system's own versions come from the
// platform file of the system (detail::System...).
#include "platform/deferred_import.h"
#include "platform/platform.h"

namespace kdwexport::platform {
namespace detail {
void VELDRA_STDCALL SystemGetLocalTime(host::SystemTime* time);
void VELDRA_STDCALL SystemSleep(uint32_t milliseconds);
int VELDRA_STDCALL SystemMessageBox(void* owner, const char* text, const char* title, uint32_t style);
int VELDRA_STDCALL SystemDeleteFile(const char* name);
int VELDRA_STDCALL SystemMoveFile(const char* from, const char* to, uint32_t flags);
// Each deferred import is looked up again at its next use (the hook stays).
void ResolveDeferredImportsAnew();
}  // namespace detail

namespace {

host::DeferredImportHook g_hook = nullptr;

// In the table's order.
detail::DeferredCell g_cells[] = {
    {reinterpret_cast<void*>(static_cast<host::GetLocalTimeFunction>(&detail::SystemGetLocalTime))},
    {reinterpret_cast<void*>(static_cast<host::SleepFunction>(&detail::SystemSleep))},
    {reinterpret_cast<void*>(static_cast<host::MessageBoxFunction>(&detail::SystemMessageBox))},
    {reinterpret_cast<void*>(static_cast<host::DeleteFileFunction>(&detail::SystemDeleteFile))},
    {reinterpret_cast<void*>(static_cast<host::MoveFileFunction>(&detail::SystemMoveFile))},
};
static_assert(std::size(g_cells) == detail::kDeferredCount);

template <typename Function>
Function Get(detail::Deferred which) {
  return reinterpret_cast<Function>(detail::Resolve(g_cells[static_cast<std::size_t>(which)], which, g_hook));
}

}  // namespace

void detail::ResolveDeferredImportsAnew() {
  for (detail::DeferredCell& cell : g_cells) cell.resolved = nullptr;
}

void InstallDeferredImportHook(host::DeferredImportHook hook) {
  g_hook = hook;
  detail::ResolveDeferredImportsAnew();
}

LocalTime GetLocalTime() {
  host::SystemTime time{};
  Get<host::GetLocalTimeFunction>(detail::Deferred::kGetLocalTime)(&time);
  return LocalTime{time.year, time.month, time.day, time.hour, time.minute, time.second};
}

void Pause(unsigned milliseconds) { Get<host::SleepFunction>(detail::Deferred::kSleep)(milliseconds); }

int ShowSystemBox(const char* text, const char* title) {
  return Get<host::MessageBoxFunction>(detail::Deferred::kMessageBoxA)(
      nullptr, text, title, host::kBoxAbortRetryIgnore | host::kBoxIconError | host::kBoxTaskModal);
}

bool DeleteFile(const char* name) { return Get<host::DeleteFileFunction>(detail::Deferred::kDeleteFileA)(name) != 0; }

bool ReplaceFile(const char* from, const char* to) {
  return Get<host::MoveFileFunction>(detail::Deferred::kMoveFileExA)(from, to, host::kMoveReplaceExisting) != 0;
}

}  // namespace kdwexport::platform
