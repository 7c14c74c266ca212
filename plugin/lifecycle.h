// The plug-in frame: attach, the three entry points, admission and
// registration of the menu command, the automatic run and the one-time
// installation notice.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "plugin/host_services.h"

namespace veldra::plugin {

// The plug-in title: menu text, the name in messages and the profile section
// of the "Pytaj" key. ASCII, so the same in Mazovia.
inline constexpr char kPluginTitle[] = "Eksport do KDW Korvalen";
inline constexpr uint32_t kCommandId = 32522;
inline constexpr char kAutoRunSwitch[] = "-wh=exp_korvalen";
// The module's own build date and the host interface it was built for.
inline constexpr char kModuleBuildDate[] = "Jul 14 2017";
inline constexpr int kInterfaceNumber = 112;

// Module-wide state: lives as long as the library is loaded.
struct ModuleState {
  char ownPath[300] = {};
  platform::LibraryHandle hostLibrary = nullptr;
  int (*autoRun)() = nullptr;
};
ModuleState& Module();
host::CommandDescriptor& Descriptor();

// The system's process-attach notification.
void OnProcessAttach();

int RegisterCommand();
int VELDRA_STDCALL ExportCommand();
int AutoExport();
void ShowInstallNotice();

}  // namespace veldra::plugin

// The three exported entry points (ordinals 30001, 30008, 30009).
#define VELDRA_ENTRY_POINT extern "C" __attribute__((visibility("default")))
VELDRA_ENTRY_POINT int VELDRA_STDCALL PluginInit(void* host, char* nameBuffer);
VELDRA_ENTRY_POINT int VELDRA_STDCALL PluginNotice(int flag);
VELDRA_ENTRY_POINT int VELDRA_STDCALL PluginAutoRun();
