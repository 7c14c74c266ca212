// The module's deferred imports: local time, the pause, the system message
// box, file deletion and renaming, resolved on first use through the host's
// deferred-import hook (platform/deferred_import.h). The system's own
// versions come from the platform file of each system (detail::System...).
#include "platform/deferred_import.h"
#include "platform/platform.h"

namespace kdwexport::platform {
namespace detail {
void VELDRA_STDCALL SystemGetLocalTime(host::SystemTime* time);
void VELDRA_STDCALL SystemSleep(uint32_t milliseconds);
int VELDRA_STDCALL SystemMessageBox(void* owner, const char* text, const char* title, uint32_t style);
int VELDRA_STDCALL SystemDeleteFile(const char* name);
int VELDRA_STDCALL SystemMoveFile(const char* from, const char* to, uint32_t flags);
}  // namespace detail

namespace {

host::DeferredImportHook g_hook = nullptr;
detail::DeferredFunction<host::GetLocalTimeFunction> g_getLocalTime{"KERNEL32.dll", "GetLocalTime",
                                                                    &detail::SystemGetLocalTime};
detail::DeferredFunction<host::SleepFunction> g_sleep{"KERNEL32.dll", "Sleep", &detail::SystemSleep};
detail::DeferredFunction<host::MessageBoxFunction> g_messageBox{"USER32.dll", "MessageBoxA", &detail::SystemMessageBox};
detail::DeferredFunction<host::DeleteFileFunction> g_deleteFile{"KERNEL32.dll", "DeleteFileA",
                                                                &detail::SystemDeleteFile};
detail::DeferredFunction<host::MoveFileFunction> g_moveFile{"KERNEL32.dll", "MoveFileExA", &detail::SystemMoveFile};

}  // namespace

void InstallDeferredImportHook(host::DeferredImportHook hook) {
  g_hook = hook;
  g_getLocalTime.forget();
  g_sleep.forget();
  g_messageBox.forget();
  g_deleteFile.forget();
  g_moveFile.forget();
}

LocalTime GetLocalTime() {
  host::SystemTime time{};
  g_getLocalTime.get(g_hook)(&time);
  return LocalTime{time.year, time.month, time.day, time.hour, time.minute, time.second};
}

void Pause(unsigned milliseconds) { g_sleep.get(g_hook)(milliseconds); }

int ShowSystemBox(const char* text, const char* title) {
  return g_messageBox.get(g_hook)(nullptr, text, title,
                                  host::kBoxAbortRetryIgnore | host::kBoxIconError | host::kBoxTaskModal);
}

bool DeleteFile(const char* name) { return g_deleteFile.get(g_hook)(name) != 0; }

bool ReplaceFile(const char* from, const char* to) {
  return g_moveFile.get(g_hook)(from, to, host::kMoveReplaceExisting) != 0;
}

}  // namespace kdwexport::platform
