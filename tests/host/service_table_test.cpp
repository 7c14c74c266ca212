// The service table, the direct entries 30005 and 30007, and the system
// functions that the deferred-import hook hands out.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "host_test_support.h"

namespace veldra::testing {
namespace {

using host::DeferredImportHook;

// The services of the contract, taken from its table.
struct ContractService {
  unsigned ordinal;
  const char* name;
};
// Each row of the contract's table expands to an initialiser such as {52028, "Name"}; the calling
// convention, return type, parameters and role are dropped. A service added to the contract is
// thus tested below without being listed here.
constexpr ContractService kContractServices[] = {
#define VELDRA_LIST_SERVICE(ord, name, conv, ret, params, role) {ord, #name},
    VELDRA_HOST_SERVICES(VELDRA_LIST_SERVICE)
#undef VELDRA_LIST_SERVICE
};
// A change in the number of services stops the build here. The sum 60 + 2 in
// OffersNoOrdinalOutsideTheContract has to follow the same change.
static_assert(std::size(kContractServices) == 60, "the contract has 60 services");

// The entries that the host offers outside the lazy binding.
constexpr unsigned kDirectEntries[] = {host::kExceptionTranslatorOrdinal, host::kDeferredImportHookOrdinal};

// True for an ordinal in either list. The direct entries have no row in the contract's table, so
// without the second search they would be reported as strangers.
bool InContract(unsigned ordinal) {
  return std::any_of(std::begin(kContractServices), std::end(kContractServices),
                     [ordinal](const ContractService& s) { return s.ordinal == ordinal; }) ||
         std::find(std::begin(kDirectEntries), std::end(kDirectEntries), ordinal) != std::end(kDirectEntries);
}

TEST(ServiceTable, OffersEveryServiceOfTheContract) {
  hostlib::Configure(QuietOptions());
  for (const ContractService& service : kContractServices)
    EXPECT_NE(VeldraServiceAddress(service.ordinal), nullptr) << service.name << " " << service.ordinal;
  for (unsigned ordinal : kDirectEntries) EXPECT_NE(VeldraServiceAddress(ordinal), nullptr) << ordinal;
  EXPECT_EQ(VeldraServiceAddress(12345), nullptr);
  EXPECT_EQ(VeldraServiceAddress(0), nullptr);
}

// The reverse of the test above: it walks the whole 16-bit ordinal range and asks of each address
// found whether the contract knows it.
TEST(ServiceTable, OffersNoOrdinalOutsideTheContract) {
  hostlib::Configure(QuietOptions());
  int offered = 0;
  // The counter must be wider than 16 bits: a uint16_t would wrap from 0xFFFF to 0 and the loop
  // would not end.
  for (unsigned ordinal = 0; ordinal <= 0xFFFF; ++ordinal) {
    if (VeldraServiceAddress(ordinal) == nullptr) continue;
    ++offered;
    EXPECT_TRUE(InContract(ordinal)) << ordinal << " is offered but is no service of the contract";
  }
  // InContract alone would also pass with services absent. The total, 60 services and 2 direct
  // entries, rules that out.
  EXPECT_EQ(offered, 60 + 2);
}

TEST(ServiceTable, LacksTheOrdinalsItIsToldToLack) {
  hostlib::HostOptions options = QuietOptions();
  // One ordinal from the contract's table and one direct entry, since both kinds have to obey the
  // option.
  options.without = {52028, 30007};
  hostlib::Configure(options);
  EXPECT_EQ(VeldraServiceAddress(52028), nullptr);
  EXPECT_EQ(VeldraServiceAddress(30007), nullptr);
  EXPECT_NE(VeldraServiceAddress(52030), nullptr);
  // A new configuration replaces the old one whole, so an ordinal withheld in one run is offered
  // again in the next.
  hostlib::Configure(QuietOptions());
  EXPECT_NE(VeldraServiceAddress(52028), nullptr);
}

// The translator and the fatal-error service stop the run without throwing:
// no exception may cross between module and host. The first reason counts.
TEST(ServiceTable, TheExceptionTranslatorStopsTheRunWithTheFirstReason) {
  hostlib::Configure(QuietOptions());
  EXPECT_EQ(hostlib::StopReason(), std::nullopt);
  auto translate = ServiceAt<host::ExceptionTranslator>(host::kExceptionTranslatorOrdinal);
  // With null details the reason can come from the code alone, written as eight hexadecimal
  // digits.
  translate(0xC0000005u, nullptr);
  EXPECT_EQ(hostlib::StopReason(), "structured exception 0xC0000005");
  host::FaultRecord record{};
  record.code = host::kModuleStopped;
  record.parameterCount = 1;
  // The message travels as an address inside an integer parameter. A string literal lives as long
  // as the program, so the address is still good for the second translate call below.
  record.parameters[0] = reinterpret_cast<uintptr_t>("host service 52541 is missing");
  host::FaultDetails details{&record, nullptr};
  translate(host::kModuleStopped, &details);
  EXPECT_EQ(hostlib::StopReason(), "structured exception 0xC0000005");

  hostlib::Configure(QuietOptions());  // a new run starts afresh
  EXPECT_EQ(hostlib::StopReason(), std::nullopt);
  // The same record that was ignored above now gives the reason. So it was passed over for coming
  // second, not for being unreadable.
  translate(host::kModuleStopped, &details);
  EXPECT_EQ(hostlib::StopReason(), "host service 52541 is missing");
}

TEST(ServiceTable, TheFatalErrorServiceStopsTheRun) {
  hostlib::Configure(QuietOptions());
  HOST_SERVICE(FatalError)(1315);
  EXPECT_EQ(hostlib::StopReason(), "fatal error 1315");
}

TEST(ServiceTable, ABadAddressIsHandedOutOnlyByTheAddressServicesAskedFor) {
  hostlib::HostOptions options = QuietOptions();
  // Both ordinals are marked, but only CurrentProduct returns an address that can be spoilt. The
  // value 0x10 is just compared and must not be dereferenced.
  options.badAddresses = {host::ordinal::CurrentProduct, host::ordinal::MessageBox};
  hostlib::Configure(options);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(HOST_SERVICE(CurrentProduct)()), 0x10u);
  EXPECT_NE(reinterpret_cast<uintptr_t>(HOST_SERVICE(CurrentWarehouse)()), 0x10u);
  EXPECT_EQ(HOST_SERVICE(MessageBox)("title", "text", 1), 1);  // not an address service: as ever
}

class ImportHook : public ::testing::Test {
 protected:
  // Tests call this before Replacement, which goes through hook_. It returns void because
  // ASSERT_NE needs that; a failed assertion leaves this function only, and the test itself runs
  // on.
  void Use(const hostlib::HostOptions& options) {
    hostlib::Configure(options);
    hook_ = ServiceAt<DeferredImportHook>(host::kDeferredImportHookOrdinal);
    ASSERT_NE(hook_, nullptr);
  }
  // The hook asked as the system's delay-load helper asks it.
  void* Replacement(const char* library, const char* function, unsigned note = host::kNoteBeforeLookup) {
    // Zeroed first, so that fields not set here are null. byName = 1 tells the hook to read the
    // name and not the ordinal.
    host::DelayLoadInfo info{};
    info.size = sizeof info;
    info.library = library;
    info.function.byName = 1;
    info.function.name = function;
    return hook_(note, &info);
  }
  DeferredImportHook hook_ = nullptr;
};

TEST_F(ImportHook, ReplacesTheClockAndThePauseOnlyWhenTimeIsFixed) {
  Use(QuietOptions());
  // Null is the hook's way of declining: the delay-load helper then carries on with its own
  // lookup.
  EXPECT_EQ(Replacement("KERNEL32.dll", "GetLocalTime"), nullptr);
  EXPECT_EQ(Replacement("KERNEL32.dll", "Sleep"), nullptr);

  hostlib::HostOptions options = QuietOptions();
  options.now = hostlib::Clock{2024, 1, 6, 21, 30, 5};
  Use(options);
  // Both names differ in case from the spelling used above, so the hook has to compare them
  // without regard to case.
  auto localTime = reinterpret_cast<host::GetLocalTimeFunction>(Replacement("kernel32.DLL", "getlocaltime"));
  ASSERT_NE(localTime, nullptr);
  host::SystemTime time{};
  localTime(&time);
  EXPECT_EQ(time.year, 2024);
  EXPECT_EQ(time.month, 1);
  EXPECT_EQ(time.day, 6);
  // The fixed clock is given no weekday, so it has to be worked out from the date. Days count from
  // Sunday as 0, which makes Saturday 6.
  EXPECT_EQ(time.dayOfWeek, 6);  // a Saturday
  EXPECT_EQ(time.hour, 21);
  EXPECT_EQ(time.minute, 30);
  EXPECT_EQ(time.second, 5);
  auto pause = reinterpret_cast<host::SleepFunction>(Replacement("KERNEL32.dll", "Sleep"));
  ASSERT_NE(pause, nullptr);
  pause(2000);
}

TEST_F(ImportHook, LeavesEverythingElseToTheSystem) {
  hostlib::HostOptions options = QuietOptions();
  // Time is fixed here so that the null results below come from the name or the note, not from
  // replacements being switched off.
  options.now = hostlib::Clock{2024, 1, 6, 21, 30, 5};
  Use(options);
  EXPECT_EQ(Replacement("KERNEL32.dll", "DeleteFileA"), nullptr);
  EXPECT_EQ(Replacement("SHELL32.dll", "ShellExecuteA"), nullptr);
  // This name is replaced at kNoteBeforeLookup, so here the note alone makes the hook decline.
  EXPECT_EQ(Replacement("KERNEL32.dll", "GetLocalTime", host::kNoteBeforeLoadLibrary), nullptr);
  EXPECT_EQ(Replacement("KERNEL32.dll", "GetLocalTime", host::kNoteStartProcessing), nullptr);
  EXPECT_EQ(hook_(host::kNoteBeforeLookup, nullptr), nullptr);
  host::DelayLoadInfo byOrdinal{};
  byOrdinal.size = sizeof byOrdinal;
  byOrdinal.library = "KERNEL32.dll";
  // byName stays 0 from the zero initialisation, so the hook must not take 42 for the address of a
  // name.
  byOrdinal.function.ordinal = 42;  // by ordinal: nothing to compare names with
  EXPECT_EQ(hook_(host::kNoteBeforeLookup, &byOrdinal), nullptr);
}

TEST_F(ImportHook, TheSystemBoxAnswersInTurnThenAborts) {
  hostlib::HostOptions options = QuietOptions();
  // Three answers for four boxes: the fourth finds the list used up and gets Abort.
  options.answers = {"retry", "ignore", "abort"};
  Use(options);
  auto box = reinterpret_cast<host::MessageBoxFunction>(Replacement("user32.dll", "MessageBoxA"));
  ASSERT_NE(box, nullptr);
  const uint32_t style = host::kBoxAbortRetryIgnore | host::kBoxIconError | host::kBoxTaskModal;
  // "POWAŻNY BŁĄD WTYCZKI" and "brak wpisu 52028" in Windows-1250
  const char* title =
      "POWA\xAFNY B\xA3\xA5"
      "D WTYCZKI";
  // A braced list is evaluated from left to right, so the boxes are asked in the order of the
  // scripted answers. Arguments of an ordinary function call would give no such guarantee.
  const std::vector<int> answers = {box(nullptr, "brak wpisu 52028", title, style), box(nullptr, "b", title, style),
                                    box(nullptr, "c", title, style), box(nullptr, "d", title, style)};
  EXPECT_EQ(answers,
            (std::vector<int>{host::kAnswerRetry, host::kAnswerIgnore, host::kAnswerAbort, host::kAnswerAbort}));
  // An assertion and not an expectation, because front() on an empty list is undefined.
  ASSERT_EQ(hostlib::Messages().size(), 4u);
  const hostlib::ShownMessage& shown = hostlib::Messages().front();
  EXPECT_EQ(shown.kind, "system");
  // The box was given Windows-1250 bytes; the record of shown messages holds UTF-8.
  EXPECT_EQ(shown.title, "POWAŻNY BŁĄD WTYCZKI");
  EXPECT_EQ(shown.text, "brak wpisu 52028");
  EXPECT_EQ(shown.style, static_cast<int>(style));
}

}  // namespace
}  // namespace veldra::testing
