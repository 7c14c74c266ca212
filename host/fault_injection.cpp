// Failures on purpose of the host's file and memory operations; see
// fault_injection.h for the plan's form.
#include "host/fault_injection.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>

#include "host/host_internal.h"
#include "host/system/system.h"

namespace veldra::hostlib::faults {

namespace detail {
// Parses a plan of deliberate failures, counts the host's calls against it and tells each call
// whether it is to fail. Arm zeroes the tally and replaces the plan; from then on FailsArmed,
// WritableArmed and RaiseIfPlannedArmed advance counters in g_tally and compare them with g_plan.
// The header's inline wrappers test g_armed first, so nothing is counted while no plan is armed.
// Arming is hooked to configure time, and the destructor of a static object writes the counts at
// exit.
bool g_armed = false;
}  // namespace detail

namespace {

// Stands for "not planned": a call count does not get this far, so the comparisons stay false
// without a separate flag.
constexpr long kNever = std::numeric_limits<long>::max();
constexpr std::size_t kBytesUnlimited = std::numeric_limits<std::size_t>::max();

// Indexed by Operation, so the order must follow the enumerators. The same words are read in plans
// and written to the counts file.
constexpr const char* kNames[kOperationKinds] = {"open",     "write",  "close", "rename", "delete",  "find",
                                                 "allocate", "resize", "ftp",   "read",   "profile", "stat"};

struct Plan {
  // Has no initialiser; ClearPlan must set it to kNever before a plan is armed.
  long failAt[kOperationKinds];       // the call of each kind that fails first
  bool failOnwards[kOperationKinds];  // and every later one
  std::size_t byteLimit = kBytesUnlimited;
  long killAt = kNever;  // the operation of any kind before which the host dies
  // The call of one service that raises, and what it raises.
  RaisingService raiseIn = RaisingService::kLineWrite;
  long raiseAt = kNever;
  Fault raised = Fault::kAccessViolation;
  bool raisedGuarded = false;
};

struct Tally {
  std::array<long, kOperationKinds> calls{};
  std::array<long, kRaisingServices> serviceCalls{};
  long operations = 0;
  std::size_t bytes = 0;
};

// This table and the next must keep the order of RaisingService and Fault, because ParseRaise
// casts a position found here to the enumerator.
constexpr const char* kServiceNames[kRaisingServices] = {"line", "memory", "date"};
constexpr const char* kFaultNames[] = {"access", "divide", "stack", "cxx", "host", "runtime", "probe"};

Plan g_plan;
Tally g_tally;

// The raise fields other than raiseAt may keep old values, since they have no effect while raiseAt
// is kNever.
void ClearPlan(Plan& plan) {
  for (std::size_t i = 0; i < kOperationKinds; ++i) {
    plan.failAt[i] = kNever;
    plan.failOnwards[i] = false;
  }
  plan.byteLimit = kBytesUnlimited;
  plan.killAt = kNever;
  plan.raiseAt = kNever;
}

bool ParseCount(std::string_view text, long& count) {
  if (text.empty() || text.size() > 12) return false;
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  // Calls are counted from 1, so a planned call 0 would never come.
  if (value < 1) return false;
  count = value;
  return true;
}

// "SERVICE:FAULT[-guarded]:N" of a raise entry.
bool ParseRaise(std::string_view entry, Plan& plan) {
  const std::size_t first = entry.find(':');
  const std::size_t second = first == std::string_view::npos ? first : entry.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  const std::string_view service = entry.substr(0, first);
  // For "memory:access-guarded:3" the colons are at 6 and 21, which gives the 14 characters
  // "access-guarded"; cutting the suffix leaves "access".
  std::string_view fault = entry.substr(first + 1, second - first - 1);
  constexpr std::string_view kGuarded = "-guarded";
  plan.raisedGuarded = fault.size() > kGuarded.size() && fault.substr(fault.size() - kGuarded.size()) == kGuarded;
  if (plan.raisedGuarded) fault.remove_suffix(kGuarded.size());
  const auto* serviceName = std::find(std::begin(kServiceNames), std::end(kServiceNames), service);
  const auto* faultName = std::find(std::begin(kFaultNames), std::end(kFaultNames), fault);
  if (serviceName == std::end(kServiceNames) || faultName == std::end(kFaultNames)) return false;
  plan.raiseIn = static_cast<RaisingService>(serviceName - std::begin(kServiceNames));
  plan.raised = static_cast<Fault>(faultName - std::begin(kFaultNames));
  return ParseCount(entry.substr(second + 1), plan.raiseAt);
}

bool ParseEntry(std::string_view entry, Plan& plan) {
  // Sets nothing, yet the plan is not empty, so Arm still switches the counting on.
  if (entry == "count") return true;
  constexpr std::string_view kRaise = "raise:";
  if (entry.substr(0, kRaise.size()) == kRaise) return ParseRaise(entry.substr(kRaise.size()), plan);
  const std::size_t colon = entry.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view kind = entry.substr(0, colon);
  std::string_view number = entry.substr(colon + 1);
  const bool onwards = !number.empty() && number.back() == '+';
  if (onwards) number.remove_suffix(1);
  long count = 0;
  if (!ParseCount(number, count)) return false;
  // A '+' has no meaning for bytes or kill: "bytes:5+" drops through to the name search, matches
  // nothing and is refused.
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

// A later entry for the same kind replaces the earlier one. One trailing comma is accepted, but an
// empty entry between two commas refuses the whole plan.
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
  // Counted before the caller does its work, so with "kill:3" two operations are complete and the
  // third is not begun.
  if (++g_tally.operations >= g_plan.killAt) system::KillThisProcess();
}

// Writes the counts where VELDRA_FAULT_COUNTS says, when the process ends.
struct CountsAtExit {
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

// The environment is read only when the options hold no plan; if both are empty, Arm disarms and
// reports success.
void ArmFromOptions() {
  std::string plan = hostlib::detail::State().options.faults;
  if (plan.empty()) {
    const char* environment = std::getenv("VELDRA_FAULTS");
    if (environment != nullptr) plan = environment;
  }
  if (!Arm(plan))
    std::fprintf(stderr, "veldra: the fault plan \"%s\" is not understood; nothing fails\n", plan.c_str());
}

// The variable exists for its initialiser, which registers the callback while static objects are
// set up.
const bool g_armsAtConfigure = hostlib::detail::AtConfigure(&ArmFromOptions);

}  // namespace

namespace detail {

bool FailsArmed(Operation operation) {
  const auto kind = static_cast<std::size_t>(operation);
  CountOperation();
  const long call = ++g_tally.calls[kind];
  // With "open:3+" calls 3, 4 and later fail; with "open:3" only call 3 does.
  return call == g_plan.failAt[kind] || (g_plan.failOnwards[kind] && call > g_plan.failAt[kind]);
}

void RaiseIfPlannedArmed(RaisingService service) {
  // Kept apart from the operations, so these calls do not bring a planned kill nearer.
  const long call = ++g_tally.serviceCalls[static_cast<std::size_t>(service)];
  if (service == g_plan.raiseIn && call == g_plan.raiseAt) RaiseInHostCode(g_plan.raised, g_plan.raisedGuarded);
}

#if !defined(_WIN32)
// Processor faults and structured exceptions of the host's own code are
// tried with the Windows host.
void RaiseInHostCode(Fault, bool) {}
#endif

// With "bytes:100" and 90 already granted, a write of 25 gets 10 and the next gets 0. A write
// failed by its call number gets 0 and adds no bytes.
std::size_t WritableArmed(std::size_t length) {
  if (FailsArmed(Operation::kWrite)) return 0;
  const std::size_t room = g_plan.byteLimit - std::min(g_plan.byteLimit, g_tally.bytes);
  const std::size_t writable = std::min(room, length);
  g_tally.bytes += writable;
  return writable;
}

}  // namespace detail

bool Arm(const std::string& plan) {
  g_tally = Tally{};
  detail::g_armed = false;
  if (plan.empty()) return true;
  // A refused text may leave g_plan half filled, which has no effect because g_armed is already
  // false.
  if (!ParsePlan(plan, g_plan)) return false;
  detail::g_armed = true;
  return true;
}

std::array<long, kOperationKinds> Counts() { return g_tally.calls; }

const char* NameOf(Operation operation) { return kNames[static_cast<std::size_t>(operation)]; }

}  // namespace veldra::hostlib::faults
