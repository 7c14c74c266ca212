// Failures on purpose of the host's file and memory operations; see
// fault_injection.h for the plan's form.
#include "host/fault_injection.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "host/host_internal.h"
#include "host/system/system.h"

namespace veldra::hostlib::faults {

namespace detail {
// Read by the inline checks in the header. While it is false they return at once and nothing is
// counted.
bool g_armed = false;
}  // namespace detail

namespace {

constexpr long kNever = std::numeric_limits<long>::max();
constexpr std::size_t kBytesUnlimited = std::numeric_limits<std::size_t>::max();

// The order must be that of Operation, whose values index this table. ParseEntry reads kinds by
// these names, and the counts file and NameOf give them out.
constexpr const char* kNames[kOperationKinds] = {"open",     "write",  "close", "rename", "delete", "find",
                                                 "allocate", "resize", "ftp",   "read",   "profile"};

// The two arrays have no initialisers of their own; ParsePlan runs ClearPlan before it reads any
// entry.
struct Plan {
  long failAt[kOperationKinds];       // the call of each kind that fails first
  bool failOnwards[kOperationKinds];  // and every later one
  std::size_t byteLimit = kBytesUnlimited;
  long killAt = kNever;  // the operation of any kind before which the host dies
};

// `bytes` adds up what writes were allowed, not what they asked for.
struct Tally {
  std::array<long, kOperationKinds> calls{};
  long operations = 0;
  std::size_t bytes = 0;
};

Plan g_plan;
Tally g_tally;

void ClearPlan(Plan& plan) {
  for (std::size_t i = 0; i < kOperationKinds; ++i) {
    plan.failAt[i] = kNever;
    plan.failOnwards[i] = false;
  }
  plan.byteLimit = kBytesUnlimited;
  plan.killAt = kNever;
}

bool ParseCount(std::string_view text, long& count) {
  if (text.empty() || text.size() > 12) return false;
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  // Calls are numbered from 1, so 0 is refused; `count` is left alone on every failure.
  if (value < 1) return false;
  count = value;
  return true;
}

bool ParseEntry(std::string_view entry, Plan& plan) {
  if (entry == "count") return true;
  const std::size_t colon = entry.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view kind = entry.substr(0, colon);
  std::string_view number = entry.substr(colon + 1);
  // "open:3+" splits into kind "open", number "3" and onwards true.
  const bool onwards = !number.empty() && number.back() == '+';
  if (onwards) number.remove_suffix(1);
  long count = 0;
  if (!ParseCount(number, count)) return false;
  // With a '+', "bytes" and "kill" fall through to the names below, match none and make the entry
  // invalid.
  if (kind == "bytes" && !onwards) {
    plan.byteLimit = static_cast<std::size_t>(count);
    return true;
  }
  if (kind == "kill" && !onwards) {
    plan.killAt = count;
    return true;
  }
  for (std::size_t i = 0; i < kOperationKinds; ++i) {
    if (kind == kNames[i]) {
      plan.failAt[i] = count;
      plan.failOnwards[i] = onwards;
      return true;
    }
  }
  return false;
}

// A later entry for the same kind replaces an earlier one. A comma at the very end is accepted,
// but an empty entry before another comma is not. On false the plan may be partly filled.
bool ParsePlan(std::string_view text, Plan& plan) {
  ClearPlan(plan);
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    if (!ParseEntry(text.substr(0, comma), plan)) return false;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return true;
}

// Counts one operation of any kind; dies when the plan says so.
void CountOperation() {
  if (++g_tally.operations >= g_plan.killAt) system::KillThisProcess();
}

// Writes the counts where VELDRA_FAULT_COUNTS says, when the process ends.
struct CountsAtExit {
  // Runs as a static destructor at a normal exit. Arm clears the tally, so the file holds only the
  // counts since the last plan was taken.
  ~CountsAtExit() {
    const char* path = std::getenv("VELDRA_FAULT_COUNTS");
    if (!detail::g_armed || path == nullptr || *path == '\0') return;
    std::FILE* file = std::fopen(path, "w");
    if (file == nullptr) return;
    for (std::size_t i = 0; i < kOperationKinds; ++i) std::fprintf(file, "%s %ld\n", kNames[i], g_tally.calls[i]);
    std::fprintf(file, "bytes %zu\noperations %ld\n", g_tally.bytes, g_tally.operations);
    std::fclose(file);
  }
} g_countsAtExit;

void ArmFromOptions() {
  std::string plan = hostlib::detail::State().options.faults;
  if (plan.empty()) {
    const char* environment = std::getenv("VELDRA_FAULTS");
    if (environment != nullptr) plan = environment;
  }
  if (!Arm(plan))
    std::fprintf(stderr, "veldra: the fault plan \"%s\" is not understood; nothing fails\n", plan.c_str());
}

// Initialised for its effect: it hands ArmFromOptions to AtConfigure while the globals are being
// set up.
const bool g_armsAtConfigure = hostlib::detail::AtConfigure(&ArmFromOptions);

}  // namespace

namespace detail {

bool FailsArmed(Operation operation) {
  const auto kind = static_cast<std::size_t>(operation);
  // Comes first, so that a kill strikes before this call is added to its kind and before the
  // caller does the operation.
  CountOperation();
  const long call = ++g_tally.calls[kind];
  // "read:3" fails the third read alone; "read:3+" fails the third by equality and the fourth and
  // later by the second test.
  return call == g_plan.failAt[kind] || (g_plan.failOnwards[kind] && call > g_plan.failAt[kind]);
}

std::size_t WritableArmed(std::size_t length) {
  if (FailsArmed(Operation::kWrite)) return 0;
  // With a limit of 100 and 90 bytes granted, a write of 20 gets 10 and the next one gets 0. The
  // min keeps the unsigned subtraction from wrapping below zero.
  const std::size_t room = g_plan.byteLimit - std::min(g_plan.byteLimit, g_tally.bytes);
  const std::size_t writable = std::min(room, length);
  g_tally.bytes += writable;
  return writable;
}

}  // namespace detail

bool Arm(const std::string& plan) {
  g_tally = Tally{};
  // Disarmed before parsing, so a refused text leaves no fault active even though g_plan may have
  // changed. The counts are cleared in every case.
  detail::g_armed = false;
  if (plan.empty()) return true;
  if (!ParsePlan(plan, g_plan)) return false;
  detail::g_armed = true;
  return true;
}

std::array<long, kOperationKinds> Counts() { return g_tally.calls; }

const char* NameOf(Operation operation) { return kNames[static_cast<std::size_t>(operation)]; }

}  // namespace veldra::hostlib::faults
