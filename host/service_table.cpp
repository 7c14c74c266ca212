// The host library's table of services: every family file provides its
// routines here at load, and VeldraServiceAddress answers them by ordinal.
// Also the two host entries that the module takes directly: the exception
// translator (30005) and the deferred-import hook (30007) with the system
// functions it hands out in place of the operating system's.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>

#include "contract/terminal_box.h"
#include "host/calendar/calendar.h"
#include "host/fault_injection.h"
#include "host/host_internal.h"
#include "host/service_registry.h"

namespace veldra::hostlib {

namespace {

std::map<unsigned, void*>& Table() {
  static std::map<unsigned, void*> table;
  return table;
}

}  // namespace

bool ProvideService(unsigned ordinal, void* address) {
  Table()[ordinal] = address;
  return true;
}

namespace {

// ---------------------------------------------------------------------------
// 30005: exception translator
// ---------------------------------------------------------------------------

void VELDRA_CDECL TranslateException(unsigned code, void* /*details*/) {
  char text[64];
  std::snprintf(text, sizeof text, "structured exception 0x%08X", code);
  throw HostError(static_cast<int>(code), text);
}

// ---------------------------------------------------------------------------
// System functions handed out by the deferred-import hook
// ---------------------------------------------------------------------------

// 0 = Sunday; a clock that holds no valid day gives 0.
int DayOfWeek(const Clock& clock) {
  const auto day = calendar::DayOf(clock.year, clock.month, clock.day);
  return day ? calendar::Weekday(*day) : 0;
}

void VELDRA_STDCALL FixedLocalTime(host::SystemTime* time) {
  if (!time) return;
  const Clock clock = detail::State().options.now.value_or(Clock{});
  time->year = static_cast<uint16_t>(clock.year);
  time->month = static_cast<uint16_t>(clock.month);
  time->dayOfWeek = static_cast<uint16_t>(DayOfWeek(clock));
  time->day = static_cast<uint16_t>(clock.day);
  time->hour = static_cast<uint16_t>(clock.hour);
  time->minute = static_cast<uint16_t>(clock.minute);
  time->second = static_cast<uint16_t>(clock.second);
  time->milliseconds = 0;
}

// With a fixed clock the run is replayed, not waited through.
void VELDRA_STDCALL NoPause(uint32_t /*milliseconds*/) {}

int AnswerOf(const std::string& word) {
  if (detail::EqualsIgnoringCase(word, "retry")) return host::kAnswerRetry;
  if (detail::EqualsIgnoringCase(word, "ignore")) return host::kAnswerIgnore;
  return host::kAnswerAbort;
}

// Owns a file descriptor of the terminal.
struct Terminal {
  int fd = -1;
  Terminal() : fd(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
  ~Terminal() {
    if (fd >= 0) ::close(fd);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  void Write(const std::string& text) const {
    if (::write(fd, text.data(), text.size()) < 0) return;
  }
  // One line typed by the user; false at the end of input.
  bool ReadLine(std::string& line) const {
    line.clear();
    char c = 0;
    while (true) {
      const ssize_t n = ::read(fd, &c, 1);
      if (n <= 0) return !line.empty();
      if (c == '\n') return true;
      line += c;
    }
  }
};

// Asks only a user who is there: standard input is a terminal and the
// process has one of its own. A run with its input redirected never waits.
int AskOnTerminal(const std::string& title, const std::string& text) {
  if (!::isatty(STDIN_FILENO)) return host::kAnswerAbort;
  const Terminal terminal;
  if (terminal.fd < 0) return host::kAnswerAbort;
  terminal.Write("[" + title + "] " + text + "\n");
  return host::AskAbortRetryIgnore([&terminal](const char* shown) { terminal.Write(shown); },
                                   [&terminal](std::string& line) { return terminal.ReadLine(line); });
}

int VELDRA_STDCALL SystemMessageBox(void* /*owner*/, const char* text, const char* title, uint32_t style) {
  const std::string shownTitle = detail::WindowsToUtf8(title ? title : "");
  const std::string shownText = detail::WindowsToUtf8(text ? text : "");
  detail::Show("system", shownTitle, shownText, static_cast<int>(style));
  detail::HostState& state = detail::State();
  if (state.nextAnswer < state.options.answers.size()) return AnswerOf(state.options.answers[state.nextAnswer++]);
  if (state.options.interactive) return AskOnTerminal(shownTitle, shownText);
  return host::kAnswerAbort;
}

// The module's file deletion and renaming, handed out only while a fault plan
// is armed, so that they can fail on purpose; otherwise the module uses the
// system's own.
int VELDRA_STDCALL DeleteFileA(const char* name) {
  if (faults::Fails(faults::Operation::kDelete)) return 0;
  return name != nullptr && ::unlink(name) == 0 ? 1 : 0;
}

int VELDRA_STDCALL MoveFileExA(const char* from, const char* to, uint32_t /*flags*/) {
  if (faults::Fails(faults::Operation::kRename)) return 0;
  return from != nullptr && to != nullptr && std::rename(from, to) == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// 30007: deferred-import hook
// ---------------------------------------------------------------------------

void* VELDRA_STDCALL DeferredImportHook(unsigned notification, const host::DeferredImport* import) {
  if (notification != host::kNoteBeforeLookup || !import || !import->library || !import->function) return nullptr;
  const bool fixedClock = detail::State().options.now.has_value();
  if (detail::EqualsIgnoringCase(import->library, "KERNEL32.dll")) {
    if (fixedClock && detail::EqualsIgnoringCase(import->function, "GetLocalTime"))
      return reinterpret_cast<void*>(static_cast<host::GetLocalTimeFunction>(&FixedLocalTime));
    if (fixedClock && detail::EqualsIgnoringCase(import->function, "Sleep"))
      return reinterpret_cast<void*>(static_cast<host::SleepFunction>(&NoPause));
    if (faults::detail::g_armed && detail::EqualsIgnoringCase(import->function, "DeleteFileA"))
      return reinterpret_cast<void*>(static_cast<host::DeleteFileFunction>(&DeleteFileA));
    if (faults::detail::g_armed && detail::EqualsIgnoringCase(import->function, "MoveFileExA"))
      return reinterpret_cast<void*>(static_cast<host::MoveFileFunction>(&MoveFileExA));
  }
  if (detail::EqualsIgnoringCase(import->library, "USER32.dll") &&
      detail::EqualsIgnoringCase(import->function, "MessageBoxA"))
    return reinterpret_cast<void*>(static_cast<host::MessageBoxFunction>(&SystemMessageBox));
  return nullptr;
}

const bool kDirectEntriesProvided =
    ProvideService(host::kExceptionTranslatorOrdinal,
                   reinterpret_cast<void*>(static_cast<host::ExceptionTranslator>(&TranslateException))) &&
    ProvideService(host::kDeferredImportHookOrdinal,
                   reinterpret_cast<void*>(static_cast<host::DeferredImportHook>(&DeferredImportHook)));

}  // namespace

}  // namespace veldra::hostlib

extern "C" void* VeldraServiceAddress(unsigned ordinal) {
  using veldra::hostlib::detail::State;
  if (State().options.without.count(ordinal) != 0) return nullptr;
  const auto& table = veldra::hostlib::Table();
  const auto found = table.find(ordinal);
  return found == table.end() ? nullptr : veldra::hostlib::calls::RoutineToHandOut(ordinal, found->second);
}
