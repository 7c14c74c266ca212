// The stand-in host library VELDRA: its face towards the host program and the
// tests. The module never includes this; it reaches the host only through
// the services of module/contract/host_services.h, looked up by ordinal.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "contract/host_services.h"

#if defined(_WIN32) && defined(VELDRA_BUILDING_HOST_LIBRARY)
#define VELDRA_HOST_API __declspec(dllexport)
#elif defined(_WIN32)
#define VELDRA_HOST_API __declspec(dllimport)
#else
#define VELDRA_HOST_API __attribute__((visibility("default")))
#endif

namespace veldra::hostlib {

struct Clock {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The host's build-date number of a "Mmm dd yyyy" text: yyyymmdd, 0 when the
// text is no such date.
VELDRA_HOST_API uint32_t BuildDateNumberOf(const char* text);

struct HostOptions {
  std::string books;                 // the books folder; "" means the current folder
  std::optional<Clock> now;          // fixed today, clock and local time (--now)
  std::vector<std::string> answers;  // answers to the missing-entry box, in turn (--answer)
  std::set<unsigned> without;        // ordinals the host pretends to lack (--without)
  // Address services (37955, 37956, 52265, 52266, 52016) that hand out an address
  // that points nowhere (--bad-address), to try a fault inside the module.
  std::set<unsigned> badAddresses;
  std::vector<std::string> arguments;                // the host's argument vector (HOST-ARGS)
  uint32_t buildDate = BuildDateNumberOf(__DATE__);  // the host's own build date number
  int interfaceNumber = host::kInterfaceNumber;
  // Record lengths reported by the table descriptors, by table number,
  // replacing the real ones; a length of 0 makes the table missing.
  std::map<int, int> recordLengths;
  bool echo = true;  // print message boxes and notices to standard error
  // When the answers have run out, ask on the terminal (when there is one)
  // instead of answering abort at once. Tests turn this off.
  bool interactive = true;
  // Blocks that allocate and resize hand out before the host's memory is
  // exhausted (both then answer null); -1 without limit. Lets a run meet an
  // exhausted host.
  long memoryBlocks = -1;
  // The stall limit, in seconds, of an FTP connect whose waiting limit is 0
  // (--stall-limit); a test lowers it so that it waits seconds.
  long defaultStallSeconds = 60;
  // Host operations made to fail on purpose (host/fault_injection.h); "" takes
  // the plan from the environment variable VELDRA_FAULTS.
  std::string faults;
  // What the exception translator (30005) does once it has noted why the
  // module stopped: kReturns goes back into the module, which then returns
  // to the host; kThrows, the host application's way, does not return: the
  // stop leaves the module as the host's own exception, which lands in
  // CallIntoModule.
  enum class Translator { kReturns, kThrows };
  Translator translator = Translator::kReturns;
};

// Sets the host up afresh for a run (also forgets messages and registrations).
VELDRA_HOST_API void Configure(const HostOptions& options);
VELDRA_HOST_API const HostOptions& Options();

// What the host showed, in order, texts turned into UTF-8 with the markup
// bytes removed: kind is "box", "notice", "message", "formatted", "system",
// "books" (damage found in the books).
struct ShownMessage {
  std::string kind;
  std::string title;
  std::string text;
  int style = 0;
};
VELDRA_HOST_API const std::vector<ShownMessage>& Messages();

// Blocks handed out by allocate and resize and not yet released, since the
// last Configure.
VELDRA_HOST_API long OutstandingBlocks();

// Files opened by the file service (52534) and not yet closed.
VELDRA_HOST_API long OpenFiles();

// The menu command registered by the module, or null.
VELDRA_HOST_API const host::CommandDescriptor* RegisteredCommand();

// Whether the notice window (a message box of style host::kStyleNotice) is open.
VELDRA_HOST_API bool NoticeOpen();

// What the module asked of the host's frame, in order: "register <id>",
// "unregister <id>", "mode-bits <mask hex> <value>", "begin-auto-run <flag>",
// "end-auto-run <flag>".
VELDRA_HOST_API const std::vector<std::string>& FrameEvents();

// The host's own settings store (service 52224): this file in the current
// folder, in the same profile form as the profile service's files.
inline constexpr const char* kHostSettingsFile = "VELDRA.ini";

// Why the module stopped, once it has: its exception translator was told of
// a fault or an error of the module ("structured exception 0xC0000005",
// "host service 52541 is missing"), or the module called the fatal-error
// service ("fatal error 1315"). The first reason counts. Nothing is thrown
// between module and host: the host program looks here after every call
// into the module. nullopt while the module goes on.
VELDRA_HOST_API std::optional<std::string> StopReason();

// The host's own exception of a translator that throws (HostOptions::
// Translator::kThrows), on systems where it can pass the module's frames as
// a C++ exception. On Windows, where the host application is built with
// another compiler than the module, the host's exceptions are structured
// exceptions of the system: the translator raises kHostExceptionCode, which
// unwinds the frames between it and the innermost CallIntoModule.
class TranslatedFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The code of the host's own exception on Windows (also what the fault plans
// raise as the host's own, host/fault_injection.h).
inline constexpr unsigned kHostExceptionCode = 0xE0564C44;

#if defined(_WIN32)
namespace detail {
// Runs `call(context)` inside a frame that catches every structured
// exception that leaves it, after every frame between has been unwound:
// true when the call returned, false with the exception's code otherwise.
VELDRA_HOST_API bool CallCatching(void (*call)(void*), void* context, unsigned* code);
// A CallCatching waits on this thread (a translator that throws raises only
// where one waits).
VELDRA_HOST_API bool CatcherWaits();
// Raises the host's own exception (kHostExceptionCode).
[[noreturn]] VELDRA_HOST_API void RaiseHostException();
}  // namespace detail
#endif

// Makes a call into the module (an entry point, the menu command) so that an
// exception of the host's that ends it lands here: true when the call
// returned, false when an exception ended it (its code in `caught` on
// Windows, kHostExceptionCode for the translator's). `call` must hold
// nothing that needs destroying: on Windows the exception passes its frame.
template <typename Call>
bool CallIntoModule(Call&& call, unsigned* caught = nullptr) {
#if defined(_WIN32)
  return detail::CallCatching([](void* context) { (*static_cast<std::remove_reference_t<Call>*>(context))(); },
                              static_cast<void*>(&call), caught);
#else
  try {
    call();
    return true;
  } catch (const TranslatedFault&) {
    if (caught != nullptr) *caught = kHostExceptionCode;
    return false;
  }
#endif
}

// The code page of the host's texts.
VELDRA_HOST_API std::string MazoviaToUtf8(const std::string& text);
// Characters outside Mazovia are refused: nullopt.
VELDRA_HOST_API std::optional<std::string> Utf8ToMazovia(const std::string& text);

}  // namespace veldra::hostlib

// The one exported name of the host library on systems without ordinal
// exports: the address of service `ordinal`, or null when the host lacks it
// (also the ordinals listed in HostOptions::without).
extern "C" VELDRA_HOST_API void* VeldraServiceAddress(unsigned ordinal);
