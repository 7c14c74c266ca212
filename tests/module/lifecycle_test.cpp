// Admission, registration, the automatic-run switch, the installation notice
// and the refusal texts.
#include "entry/lifecycle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "entry/layout_check.h"
#include "tests/support/case_name.h"
#include "tests/support/module_fixture.h"

namespace kdwexport {
namespace {

int HostPointer;  // any non-null pointer of the host's

class Lifecycle : public testing::ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    entry::Descriptor().registrationState = 1;
    binding::Module().autoRun = nullptr;
  }
  int Init() { return PluginInit(&HostPointer, nullptr); }
};

// --- Admission -------------------------------------------------------------

struct AdmissionCase {
  const char* name;
  uint32_t buildDate;  // 0: the host's own
  int interfaceNumber;
  std::map<int, int> recordLengths;
  int expected;
};

class Admission : public Lifecycle, public ::testing::WithParamInterface<AdmissionCase> {};

TEST_P(Admission, AdmitsOnlyAMatchingHost) {
  const AdmissionCase& c = GetParam();
  if (c.buildDate != 0) options_.buildDate = c.buildDate;
  options_.interfaceNumber = c.interfaceNumber;
  options_.recordLengths = c.recordLengths;
  Reconfigure();
  EXPECT_EQ(Init(), c.expected);
  EXPECT_EQ(hostlib::RegisteredCommand() != nullptr, c.expected == 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Admission,
                         ::testing::Values(AdmissionCase{"current", 0, 112, {}, 0},
                                           AdmissionCase{"same_build_date", 20170714, 112, {}, 0},
                                           AdmissionCase{"older_by_one", 20170713, 112, {}, -1},
                                           AdmissionCase{"interface_111", 0, 111, {}, -1},
                                           AdmissionCase{"interface_113", 0, 113, {}, -1},
                                           AdmissionCase{"changed_record", 0, 112, {{53, 630}}, -1},
                                           AdmissionCase{"missing_table", 0, 112, {{99, 0}}, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Lifecycle, ModuleBuildDateReadsAsTheHostsNumber) {
  EXPECT_EQ(hostlib::BuildDateNumberOf("Jul 14 2017"), 20170714u);
}

TEST_F(Lifecycle, MismatchedTablesAreListedOnceInCheckOrder) {
  options_.recordLengths = {{53, 630}, {99, 0}, {44, 1000}};
  Reconfigure();
  EXPECT_EQ(entry::CheckTableLayouts(), 3);
  EXPECT_EQ(entry::CheckTableLayouts(), 3);  // a second check adds none again
  const auto& list = entry::Mismatches();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_STREQ(list[0].tableName, "Tspr");
  EXPECT_STREQ(list[1].tableName, "P_zwrot");
  EXPECT_STREQ(list[2].tableName, "Tzak_dok");
}

// A host without the exception translator (30005) could not load a module
// that imports it at load: it is refused at once, nothing is registered, and
// the refusal says why. A later host with it is admitted again.
TEST_F(Lifecycle, AHostWithoutTheExceptionTranslatorIsRefusedWithAMessage) {
  options_.without = {host::kExceptionTranslatorOrdinal};
  Reconfigure();
  EXPECT_EQ(Init(), -1);
  EXPECT_EQ(hostlib::RegisteredCommand(), nullptr);
  EXPECT_EQ(PluginAutoRun(), 0);
  PluginNotice(1);
  const auto boxes = MessagesOfKind("formatted");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "STOP!!!");
  EXPECT_EQ(boxes[0].style, 0xC001);
  EXPECT_EQ(boxes[0].text.rfind("Program nie udostępnia obsługi błędów (wpis 30005),\nbez której moduł "
                                "\"Eksport do KDW Korvalen\" nie może bezpiecznie pracować.",
                                0),
            0u)
      << boxes[0].text;
  EXPECT_NE(boxes[0].text.find("MODUŁ NIE ZOSTANIE ZAŁADOWANY!!!"), std::string::npos);

  options_.without.clear();
  Reconfigure();
  EXPECT_EQ(Init(), 0);
  EXPECT_NE(hostlib::RegisteredCommand(), nullptr);
}

TEST_F(Lifecycle, RefusalShowsTheTableOfSizes) {
  options_.recordLengths = {{53, 630}, {99, 0}};
  Reconfigure();
  ASSERT_EQ(Init(), -1);
  PluginNotice(1);
  const auto boxes = MessagesOfKind("box");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "STOP!!!");
  EXPECT_EQ(boxes[0].style, 0xC001);
  const std::string& text = boxes[0].text;
  EXPECT_EQ(text.rfind("Rozmiary rekordów niektórych tabel nie zgadzają się\nmiędzy programem a wtyczką "
                       "\"Eksport do KDW Korvalen\":\n\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("TABELA\tWE WTYCZCE\tW PROGRAMIE\nP_zwrot\t675\tbrak\nTzak_dok\t626\t630\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\nModuł wtyczki "), std::string::npos);
  EXPECT_NE(text.find("\nNIE zostanie załadowany!"), std::string::npos);
}

TEST_F(Lifecycle, RefusalTextCarriesTheMarkupAsTheHostExpectsIt) {
  options_.recordLengths = {{53, 630}};
  Reconfigure();
  entry::CheckTableLayouts();
  const std::string text = entry::LayoutRefusalText();
  EXPECT_NE(text.find(":\n\n\x01tl18l33\x01TABELA\tWE WTYCZCE\tW PROGRAMIE\n\x01tp25p40\x01Tzak_dok\t626\t630\n"),
            std::string::npos);
}

TEST_F(Lifecycle, VersionRefusalNamesThePluginTwice) {
  options_.interfaceNumber = 111;
  Reconfigure();
  ASSERT_EQ(Init(), -1);
  PluginNotice(1);
  const auto boxes = MessagesOfKind("formatted");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "STOP!!!");
  EXPECT_EQ(boxes[0].text.rfind("Moduł \"Eksport do KDW Korvalen\" i program występują w różnych wersjach!", 0), 0u);
  EXPECT_NE(boxes[0].text.find("wraz z modułem \"Eksport do KDW Korvalen\".\n\nMODUŁ NIE ZOSTANIE ZAŁADOWANY!!!\n"),
            std::string::npos);
}

// --- The automatic-run switch ------------------------------------------------

struct SwitchCase {
  std::vector<std::string> arguments;
  bool arms;
};

class Switch : public Lifecycle, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(Switch, ArmsOnlyOnTheWholeArgument) {
  options_.arguments = GetParam().arguments;
  Reconfigure();
  ASSERT_EQ(Init(), 0);
  EXPECT_EQ(binding::Module().autoRun != nullptr, GetParam().arms);
  EXPECT_EQ(hostlib::RegisteredCommand() == nullptr, GetParam().arms);
  EXPECT_EQ(entry::Descriptor().registrationState, GetParam().arms ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Switch,
                         ::testing::Values(SwitchCase{{"-wh=exp_korvalen"}, true},
                                           SwitchCase{{"veldra", "-x", "-wh=exp_korvalen"}, true},
                                           SwitchCase{{"veldra", "-WH=EXP_KORVALEN"}, false},
                                           SwitchCase{{"veldra", "-wh=exp_korvalen "}, false},
                                           SwitchCase{{"veldra", "-wh=exp_korvalenx"}, false}, SwitchCase{{}, false}),
                         [](const auto& info) {
                           std::string words;
                           for (const std::string& argument : info.param.arguments)
                             words += (words.empty() ? "" : " ") + argument;
                           return info.param.arguments.empty() ? std::string("NoArguments")
                                                               : ::veldra::testing::CaseName(words);
                         });

TEST_F(Lifecycle, ArmedModuleShowsNoInstallationNotice) {
  options_.arguments = {"-wh=exp_korvalen"};
  Reconfigure();
  ASSERT_EQ(Init(), 0);
  PluginNotice(0);
  EXPECT_TRUE(MessagesOfKind("notice").empty());
}

TEST_F(Lifecycle, AutoRunBeforeArmingDoesNothing) {
  EXPECT_EQ(PluginAutoRun(), 0);
  EXPECT_TRUE(hostlib::Messages().empty());
}

TEST_F(Lifecycle, NullHostPointerUnregistersEvenWhenNothingWasRegistered) {
  EXPECT_EQ(PluginInit(nullptr, nullptr), 0);
  ASSERT_EQ(Init(), 0);
  ASSERT_NE(hostlib::RegisteredCommand(), nullptr);
  EXPECT_EQ(PluginInit(nullptr, nullptr), 0);
  EXPECT_EQ(hostlib::RegisteredCommand(), nullptr);
}

TEST_F(Lifecycle, InitCopiesThePluginTitleIntoTheNameBuffer) {
  char name[64];
  std::memset(name, 'x', sizeof name);
  ASSERT_EQ(PluginInit(&HostPointer, name), 0);
  EXPECT_STREQ(name, "Eksport do KDW Korvalen");
  EXPECT_EQ(name[24], 'x');  // 24 bytes, terminator included
}

TEST_F(Lifecycle, DescriptorKeepsTheHostsFormat) {
  ASSERT_EQ(Init(), 0);
  const host::CommandDescriptor* d = hostlib::RegisteredCommand();
  ASSERT_EQ(d, &entry::Descriptor());
  EXPECT_EQ(d->format, 0x42D30000u);
  EXPECT_STREQ(d->title, "Eksport do KDW Korvalen");
  EXPECT_EQ(d->commandId, 32522u);
  EXPECT_EQ(d->reserved, 0u);
  EXPECT_EQ(d->registrationState, 0u);
}

// --- The installation notice ---------------------------------------------------

struct NoticeCase {
  const char* stored;  // the "Pytaj" line in the host's store, or null
  bool shown;
};

class InstallNotice : public Lifecycle, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(InstallNotice, IsShownUnlessDeclinedBefore) {
  if (GetParam().stored != nullptr)
    testing::WriteFile(work_ / "VELDRA.ini", std::string("[Eksport do KDW Korvalen]\r\n") + GetParam().stored + "\r\n");
  ASSERT_EQ(Init(), 0);
  PluginNotice(0);
  const auto notices = MessagesOfKind("notice");
  ASSERT_EQ(notices.size(), GetParam().shown ? 1u : 0u);
  if (GetParam().shown) {
    EXPECT_EQ(notices[0].text, "Zainstalowano wtyczkę do programu:\nEksport do KDW Korvalen");
    EXPECT_EQ(notices[0].style, 1194);
  }
  auto read = reinterpret_cast<host::service_type::HostSettings>(VeldraServiceAddress(host::ordinal::HostSettings));
  int32_t choice = -1;
  ASSERT_EQ(read(host::kProfileRead, "Eksport do KDW Korvalen", "Pytaj", "%d", &choice, uint32_t{4}), 0);
  EXPECT_EQ(choice, GetParam().shown ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, InstallNotice,
                         ::testing::Values(NoticeCase{nullptr, true}, NoticeCase{"Pytaj=1", false},
                                           NoticeCase{"Pytaj=0", true}, NoticeCase{"Pytaj=nie", true}),
                         [](const auto& info) {
                           return info.param.stored == nullptr ? std::string("NothingStored")
                                                               : ::veldra::testing::CaseName(info.param.stored);
                         });

}  // namespace
}  // namespace kdwexport

namespace kdwexport {
namespace {

// No exception of the module's leaves an entry point or the menu command: an
// error inside ends the call, releases what the module held (the export
// job, an unfinished file, the run lock), and only then is handed to the
// host's translator, which tells the host why. With a translator that
// returns the call answers as it does; with one that throws (the host
// application's), the host's exception leaves the module with nothing of it
// left behind, and the next run in the same process works. Every way into
// the module, at an error met early (the argument count) or in the middle of
// a run (the comparison of dates, a write into an export file, the data
// path of the INFO line).
TEST_F(Lifecycle, AnErrorInsideTheModuleIsCleanedUpBeforeTheHostsTranslatorHasIt) {
  const struct {
    unsigned missing;
    const char* how;  // "init", "menu", "auto"
  } cases[] = {
      {37955, "init"}, {30908, "menu"}, {52541, "menu"}, {52016, "menu"}, {30908, "auto"}, {52541, "auto"},
  };
  using Translator = hostlib::HostOptions::Translator;
  for (const Translator translator : {Translator::kReturns, Translator::kThrows}) {
    for (const auto& c : cases) {
      const bool throws = translator == Translator::kThrows;
      SCOPED_TRACE(std::string(c.how) + " without " + std::to_string(c.missing) +
                   (throws ? ", translator throws" : ", translator returns"));
      options_.translator = translator;
      options_.without = {c.missing};
      options_.answers = {"abort"};
      const bool autoRun = std::string(c.how) == "auto";
      options_.arguments = autoRun ? std::vector<std::string>{"-wh=exp_korvalen"} : std::vector<std::string>{};
      Reconfigure();
      int result = 1234;
      bool returned = false;
      if (std::string(c.how) == "init") {
        EXPECT_NO_THROW(returned = hostlib::CallIntoModule([&] { result = Init(); }));
        if (!throws) {
          EXPECT_EQ(result, -1);
        }
      } else {
        ASSERT_EQ(Init(), 0);
        EXPECT_NO_THROW(returned = hostlib::CallIntoModule(
                            [&] { result = autoRun ? PluginAutoRun() : hostlib::RegisteredCommand()->routine(); }));
        if (!throws) {
          EXPECT_EQ(result, 0);
        }
      }
      EXPECT_EQ(returned, !throws) << "the translator's own way out";
      EXPECT_EQ(hostlib::StopReason(), "host service " + std::to_string(c.missing) + " is missing");
      EXPECT_EQ(hostlib::OutstandingBlocks(), 0) << "the export job was not released";
      EXPECT_TRUE(testing::FilesStartingWith(work_, "QTRW").empty()) << "an export file was left";
      if (c.how == std::string("init")) continue;

      // The next run in the same process: the run lock was given back.
      options_.without.clear();
      options_.answers.clear();
      Reconfigure();
      ASSERT_EQ(Init(), 0);
      EXPECT_TRUE(hostlib::CallIntoModule(
          [&] { result = autoRun ? PluginAutoRun() : hostlib::RegisteredCommand()->routine(); }));
      EXPECT_EQ(hostlib::StopReason(), std::nullopt);
      EXPECT_EQ(testing::FilesStartingWith(work_, "QTRW").size(), 1u) << "the next run did not export";
      EXPECT_EQ(hostlib::OutstandingBlocks(), 0);
      for (const auto& file : testing::FilesStartingWith(work_, "QTRW")) std::filesystem::remove(work_ / file);
      std::filesystem::remove(work_ / "KDW.ini");
    }
  }
}

#if defined(_WIN32)
// A processor fault, in the module's own code (the argument count points
// nowhere) or inside a system routine the module called (the C library
// reading a data path that points nowhere, in the middle of a run), is
// cleaned up in the same way before the host's translator has it, with
// either translator; the next run in the same process works.
TEST_F(Lifecycle, AFaultInTheModuleOrInASystemRoutineItCalledIsCleanedUpFirst) {
  using Translator = hostlib::HostOptions::Translator;
  for (const Translator translator : {Translator::kReturns, Translator::kThrows}) {
    for (const unsigned address : {37955u, 52016u}) {
      const bool throws = translator == Translator::kThrows;
      SCOPED_TRACE(std::to_string(address) + (throws ? ", translator throws" : ", translator returns"));
      options_.translator = translator;
      options_.badAddresses = {address};
      Reconfigure();
      bool returned = false;
      if (address == 37955u) {
        returned = hostlib::CallIntoModule([&] { Init(); });
      } else {
        ASSERT_EQ(Init(), 0);
        returned = hostlib::CallIntoModule([&] { hostlib::RegisteredCommand()->routine(); });
      }
      EXPECT_EQ(returned, !throws);
      EXPECT_EQ(hostlib::StopReason(), "structured exception 0xC0000005");
      EXPECT_EQ(hostlib::OutstandingBlocks(), 0) << "the export job was not released";
      EXPECT_TRUE(testing::FilesStartingWith(work_, "QTRW").empty()) << "an export file was left";

      options_.badAddresses.clear();
      Reconfigure();
      ASSERT_EQ(Init(), 0);
      EXPECT_TRUE(hostlib::CallIntoModule([&] { hostlib::RegisteredCommand()->routine(); }));
      EXPECT_EQ(hostlib::StopReason(), std::nullopt);
      EXPECT_EQ(testing::FilesStartingWith(work_, "QTRW").size(), 1u) << "the next run did not export";
      for (const auto& file : testing::FilesStartingWith(work_, "QTRW")) std::filesystem::remove(work_ / file);
      std::filesystem::remove(work_ / "KDW.ini");
    }
  }
}
#endif

}  // namespace
}  // namespace kdwexport
