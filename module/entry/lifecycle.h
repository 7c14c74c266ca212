// The plug-in frame: attach, the three entry points, admission and
// registration of the menu command, the automatic run and the one-time
// installation notice.
#pragma once

#include <cstdint>

#include "binding/module_state.h"
#include "contract/host_services.h"

namespace kdwexport::entry {

using binding::kPluginTitle;
inline constexpr char kAutoRunSwitch[] = "-wh=exp_korvalen";
// The module's own build date (the host interface it was built for is
// host::kInterfaceNumber).
inline constexpr char kModuleBuildDate[] = "Jul 14 2017";

// The menu command handed to the host (held in the module-wide state).
host::CommandDescriptor& Descriptor();

// The system's process-attach notification.
void OnProcessAttach();
// The system's process-detach notification (the library is unloaded):
// nothing of the module stays registered with the system.
void OnProcessDetach();

int RegisterCommand();
int VELDRA_STDCALL ExportCommand();
int AutoExport();
void ShowInstallNotice();

}  // namespace kdwexport::entry

// The three exported entry points (ordinals 30001, 30008, 30009).
#define VELDRA_ENTRY_POINT extern "C" __attribute__((visibility("default")))
VELDRA_ENTRY_POINT int VELDRA_STDCALL PluginInit(void* host, char* nameBuffer);
VELDRA_ENTRY_POINT int VELDRA_STDCALL PluginNotice(int flag);
VELDRA_ENTRY_POINT int VELDRA_STDCALL PluginAutoRun();
