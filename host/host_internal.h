// What the host library's service families share among themselves: the
// host's state for one run, the way a message is shown, and the code pages.
// Not part of the library's public face (veldra_host.h).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/veldra_host.h"

namespace veldra::hostlib::detail {

// The host's state for one run; Configure starts it afresh.
struct HostState {
  HostOptions options;
  std::string dataPath;  // absolute books folder
  std::vector<ShownMessage> messages;
  std::vector<std::string> frameEvents;
  const host::CommandDescriptor* command = nullptr;
  bool noticeOpen = false;
  std::optional<std::string> stopReason;  // StopReason()
  std::size_t nextAnswer = 0;             // next of options.answers for the system box
  uint32_t modeWord = 0;
  // The argument vector in the form the host hands it out.
  std::vector<std::string> argumentTexts;
  std::vector<char*> argumentPointers;
  int argumentCount = 0;
  char** argumentVector = nullptr;
};
HostState& State();

// Notes why the module stopped, unless it has stopped already.
void RecordStop(const std::string& reason);

// The services that hand out an address, which --bad-address may spoil,
// and the routine that then stands in their place.
bool IsAddressService(unsigned ordinal);
// The routine of address service `ordinal` that hands out an address that
// points nowhere, of the service's own type.
void* BadAddressService(unsigned ordinal);
// Every service by ordinal, as the families provided them.
const std::map<unsigned, void*>& ServiceTable();

// Adds a routine that Configure calls after it has set the host up afresh,
// for a family that keeps state of its own between calls (use it in a static
// initialiser). The table store is reset by Configure directly.
bool AtConfigure(void (*reset)());
std::vector<void (*)()>& ConfigureHooks();

// Records a message (texts already UTF-8, markup removed) and prints it to
// standard error when the host echoes.
void Show(const char* kind, const std::string& title, const std::string& text, int style);
// The same for Mazovia texts that may carry markup.
void ShowMazovia(const char* kind, const char* title, const char* text, int style);

// --- Code pages ---------------------------------------------------------------

// The Windows-1250 byte of a Mazovia byte, '?' when 1250 lacks the character.
unsigned char MazoviaToWindowsByte(unsigned char byte);
// The Mazovia byte of a Windows-1250 byte, '?' when Mazovia lacks it.
unsigned char WindowsToMazoviaByte(unsigned char byte);
// UTF-8 of a Windows-1250 text.
std::string WindowsToUtf8(std::string_view text);

// Removes the host's markup from a Mazovia text: 0x02 (emphasis on) is
// dropped; 0x01 is dropped together with the markup command that follows it
// (a run of lower-case letters and digits such as "tl18l33" or "c") and the
// 0x01 that closes such a command.
std::string StripMarkup(std::string_view text);

// --- Small text helpers ---------------------------------------------------------

bool EqualsIgnoringCase(std::string_view a, std::string_view b);
std::string_view TrimBlanks(std::string_view text);

// --- The va_list forms of the services with a variable argument list ----------

int FormattedMessageBoxList(const char* title, int style, const char* format, va_list args);
int ProfileList(int mode, const char* file, const char* section, const char* key, const char* format, va_list args);
int HostSettingsList(int mode, const char* section, const char* key, const char* format, va_list args);
int WriteFormattedList(host::HostFile* file, const char* format, va_list args);

}  // namespace veldra::hostlib::detail

// Counting of service calls and books reads (call_counts.cpp), on when the
// environment variable VELDRA_CALL_REPORT names a report file.
namespace veldra::hostlib::calls {
bool Counting();
// The routine to hand out for `ordinal`: a counting one when counting.
void* RoutineToHandOut(unsigned ordinal, void* routine);
// `bytes` more were read from the books file `path` (call only when counting).
void NoteBooksRead(const std::string& path, uint64_t bytes);
}  // namespace veldra::hostlib::calls
