// Frame: the menu command, the interface number, the argument vector, the
// mode word and the bracket around an automatic run. The host program reads
// what the module did through RegisteredCommand() and FrameEvents().
#include <cstdio>
#include <string>

#include "host/host_internal.h"
#include "host/service_registry.h"

namespace veldra::hostlib {
namespace {

void Note(const std::string& event) { detail::State().frameEvents.push_back(event); }

// The host keeps the descriptor's address: the module keeps the record in
// place for as long as it is loaded.
int VELDRA_STDCALL RegisterCommand(host::CommandDescriptor* command) {
  if (!command) return -1;
  detail::State().command = command;
  Note("register " + std::to_string(command->commandId));
  return 0;
}

int VELDRA_STDCALL UnregisterCommand(int commandId) {
  detail::HostState& state = detail::State();
  Note("unregister " + std::to_string(commandId));
  if (state.command && static_cast<int>(state.command->commandId) == commandId) state.command = nullptr;
  return 0;
}

int VELDRA_STDCALL InterfaceNumber() { return detail::State().options.interfaceNumber; }

int* VELDRA_STDCALL ArgumentCount() { return &detail::State().argumentCount; }

char*** VELDRA_STDCALL ArgumentVector() { return &detail::State().argumentVector; }

uint32_t VELDRA_STDCALL ModeWord() { return detail::State().modeWord; }

int VELDRA_STDCALL SetModeBits(uint32_t mask, int value) {
  uint32_t& word = detail::State().modeWord;
  word = value ? (word | mask) : (word & ~mask);
  char event[48];
  std::snprintf(event, sizeof event, "mode-bits 0x%X %d", mask, value ? 1 : 0);
  Note(event);
  return 0;
}

int VELDRA_STDCALL BeginAutoRun(int flag) {
  Note("begin-auto-run " + std::to_string(flag));
  return 0;
}

int VELDRA_STDCALL EndAutoRun(int flag) {
  Note("end-auto-run " + std::to_string(flag));
  return 0;
}

VELDRA_PROVIDE_SERVICE(RegisterCommand, &RegisterCommand);
VELDRA_PROVIDE_SERVICE(UnregisterCommand, &UnregisterCommand);
VELDRA_PROVIDE_SERVICE(InterfaceNumber, &InterfaceNumber);
VELDRA_PROVIDE_SERVICE(ArgumentCount, &ArgumentCount);
VELDRA_PROVIDE_SERVICE(ArgumentVector, &ArgumentVector);
VELDRA_PROVIDE_SERVICE(ModeWord, &ModeWord);
VELDRA_PROVIDE_SERVICE(SetModeBits, &SetModeBits);
VELDRA_PROVIDE_SERVICE(BeginAutoRun, &BeginAutoRun);
VELDRA_PROVIDE_SERVICE(EndAutoRun, &EndAutoRun);

}  // namespace
}  // namespace veldra::hostlib
