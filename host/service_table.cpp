// The host library's table of services: every family file provides its
// routines here at load, and VeldraServiceAddress answers them by ordinal.
// Also the two host entries that the module takes directly: the exception
// translator (30005) and the deferred-import hook (30007) with the system
// functions it hands out in place of the operating system's.
#if defined(_WIN32)
#include <malloc.h>
#endif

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
#include "host/system/system.h"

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

#if defined(_WIN32)
constexpr unsigned kStackOverflow = 0xC00000FD;  // EXCEPTION_STACK_OVERFLOW
#endif

// Leaves the module as the host's own exception (HostOptions::Translator).
[[noreturn]] void ThrowTranslated(const char* reason) {
#if defined(_WIN32)
  (void)reason;  // the catcher looks up StopReason
  detail::RaiseHostException();
#else
  throw TranslatedFault(reason);
#endif
}

// The module's fault or error ends the run: the host notes why and, once
// the module has returned (or its exception has landed), stops (the host
// program exits with status 4). A translator that throws does so only
// where a catcher waits for it.
void VELDRA_CDECL TranslateException(unsigned code, host::FaultDetails* details) {
  const host::FaultRecord* record = details ? details->record : nullptr;
  // No object that needs destroying: the host's exception passes this frame.
  char reason[256];
  if (code == host::kModuleStopped && record && record->parameterCount >= 1 && record->parameters[0] != 0)
    std::snprintf(reason, sizeof reason, "%s", reinterpret_cast<const char*>(record->parameters[0]));
  else
    std::snprintf(reason, sizeof reason, "structured exception 0x%08X", code);
  detail::RecordStop(reason);
#if defined(_WIN32)
  // The guard page of the stack is used up by an overflow; the next one
  // must find one again.
  if (code == kStackOverflow) ::_resetstkoflw();
  const bool catcherWaits = detail::CatcherWaits();
#else
  const bool catcherWaits = true;
#endif
  if (detail::State().options.translator == HostOptions::Translator::kThrows && catcherWaits) ThrowTranslated(reason);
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

// Asks only a user who is there: standard input is a terminal and the
// process has one of its own. A run with its input redirected never waits.
int AskOnTerminal(const std::string& title, const std::string& text) {
  const system::Terminal terminal;
  if (!terminal.Open()) return host::kAnswerAbort;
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
  return name != nullptr && std::remove(name) == 0 ? 1 : 0;
}

int VELDRA_STDCALL MoveFileExA(const char* from, const char* to, uint32_t /*flags*/) {
  if (faults::Fails(faults::Operation::kRename)) return 0;
  return from != nullptr && to != nullptr && system::RenameReplacing(from, to) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// 30007: deferred-import hook
// ---------------------------------------------------------------------------

// The system's delay-load notification hook: before a deferred function is
// looked up, the host may hand out its own. Functions asked for by ordinal,
// and every other step, are left to the system.
void* VELDRA_STDCALL DeferredImportHook(unsigned notification, host::DelayLoadInfo* info) {
  if (notification != host::kNoteBeforeLookup || !info || !info->library || !info->function.byName ||
      !info->function.name)
    return nullptr;
  const char* library = info->library;
  const char* function = info->function.name;
  const bool fixedClock = detail::State().options.now.has_value();
  if (detail::EqualsIgnoringCase(library, "KERNEL32.dll")) {
    if (fixedClock && detail::EqualsIgnoringCase(function, "GetLocalTime"))
      return reinterpret_cast<void*>(static_cast<host::GetLocalTimeFunction>(&FixedLocalTime));
    if (fixedClock && detail::EqualsIgnoringCase(function, "Sleep"))
      return reinterpret_cast<void*>(static_cast<host::SleepFunction>(&NoPause));
    if (faults::detail::g_armed && detail::EqualsIgnoringCase(function, "DeleteFileA"))
      return reinterpret_cast<void*>(static_cast<host::DeleteFileFunction>(&DeleteFileA));
    if (faults::detail::g_armed && detail::EqualsIgnoringCase(function, "MoveFileExA"))
      return reinterpret_cast<void*>(static_cast<host::MoveFileFunction>(&MoveFileExA));
  }
  if (detail::EqualsIgnoringCase(library, "USER32.dll") && detail::EqualsIgnoringCase(function, "MessageBoxA"))
    return reinterpret_cast<void*>(static_cast<host::MessageBoxFunction>(&SystemMessageBox));
  return nullptr;
}

// An address that points nowhere, handed out by the address services listed
// in HostOptions::badAddresses (a test of the module's faults).
template <typename Address>
Address VELDRA_STDCALL AddressOfNothing() {
  return reinterpret_cast<Address>(static_cast<std::uintptr_t>(0x10));
}

const bool kDirectEntriesProvided =
    ProvideService(host::kExceptionTranslatorOrdinal,
                   reinterpret_cast<void*>(static_cast<host::ExceptionTranslator>(&TranslateException))) &&
    ProvideService(host::kDeferredImportHookOrdinal,
                   reinterpret_cast<void*>(static_cast<host::DeferredImportHook>(&DeferredImportHook)));

}  // namespace

}  // namespace veldra::hostlib

namespace veldra::hostlib::detail {

bool IsAddressService(unsigned ordinal) {
  return ordinal == host::ordinal::ArgumentCount || ordinal == host::ordinal::ArgumentVector ||
         ordinal == host::ordinal::CurrentWarehouse || ordinal == host::ordinal::CurrentProduct ||
         ordinal == host::ordinal::DataPath;
}

void* BadAddressService(unsigned ordinal) {
  switch (ordinal) {
    case host::ordinal::ArgumentCount:
      return reinterpret_cast<void*>(static_cast<host::service_type::ArgumentCount>(&AddressOfNothing<int*>));
    case host::ordinal::ArgumentVector:
      return reinterpret_cast<void*>(static_cast<host::service_type::ArgumentVector>(&AddressOfNothing<char***>));
    case host::ordinal::CurrentWarehouse:
      return reinterpret_cast<void*>(static_cast<host::service_type::CurrentWarehouse>(&AddressOfNothing<int16_t*>));
    case host::ordinal::CurrentProduct:
      return reinterpret_cast<void*>(static_cast<host::service_type::CurrentProduct>(&AddressOfNothing<int32_t*>));
    // The module reads the path with the C library's routines: the fault is
    // met inside a system library.
    case host::ordinal::DataPath:
      return reinterpret_cast<void*>(static_cast<host::service_type::DataPath>(&AddressOfNothing<const char*>));
    default:
      return nullptr;
  }
}

const std::map<unsigned, void*>& ServiceTable() { return Table(); }

}  // namespace veldra::hostlib::detail

extern "C" void* VeldraServiceAddress(unsigned ordinal) {
  using veldra::hostlib::detail::State;
  if (State().options.without.count(ordinal) != 0) return nullptr;
  if (State().options.badAddresses.count(ordinal) != 0 && veldra::hostlib::detail::IsAddressService(ordinal))
    return veldra::hostlib::detail::BadAddressService(ordinal);
  const auto& table = veldra::hostlib::Table();
  const auto found = table.find(ordinal);
  return found == table.end() ? nullptr : veldra::hostlib::calls::RoutineToHandOut(ordinal, found->second);
}
