// The operating-system name: stored once found, taken from the report tool's
// comma-separated output, the default until then.
#include "identify/os_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "identify/os_name_detail.h"
#include "settings/settings.h"
#include "tests/support/case_name.h"
#include "tests/support/module_fixture.h"

namespace kdwexport {
namespace {

// Tests the name lookup at two levels: the parser alone, on lines given as text, and the whole of
// ReadOsName, against a KDW.ini and a report tool placed in the fixture's work folder. In the full
// path an empty stored name leads to a batch file, the batch file to a report, and a later call
// turns that report into the answer and the stored value.
class OsName : public testing::ModuleTest {};

struct LineCase {
  const char* line;
  bool taken;
  // Empty for a line that is not taken: the buffer starts zeroed, so no part of a rejected line
  // may be left in it.
  std::string name;
};

class ReportLine : public OsName, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ReportLine, TakesTheFirstFieldHoldingWindowsWithoutItsQuotes) {
  char line[512];
  std::snprintf(line, sizeof line, "%s", GetParam().line);
  char name[100] = {};
  EXPECT_EQ(identify::OsNameFromReportLine(line, name), GetParam().taken);
  EXPECT_EQ(std::string(name), GetParam().name);
}

// In the second case the computer's own name holds the word, so it wins over the system name after
// it. In the third, two empty fields are passed over and do not end the search.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportLine,
    ::testing::Values(LineCase{"\"PC01\",\"Microsoft Windows 10 Pro\",\"10.0.19045\"\r\n", true,
                               "Microsoft Windows 10 Pro"},
                      LineCase{"\"Windows-PC\",\"Microsoft Windows 11 Home\"\n", true, "Windows-PC"},
                      LineCase{"\"PC01\",,,\"Microsoft Windows 7\"\n", true, "Microsoft Windows 7"},
                      LineCase{"\"debian\",\"Debian GNU/Linux 12 (bookworm)\"\n", false, ""}, LineCase{"", false, ""}),
    [](const auto& info) { return ::veldra::testing::CaseName(info.param.line); });

TEST_F(OsName, AnOverlongNameIsCutTo99Characters) {
  char line[512];
  // 7 + 120 = 127 characters, 28 more than fit beside the terminator in name[100].
  std::snprintf(line, sizeof line, "\"PC\",\"Windows%s\"", std::string(120, 'x').c_str());
  char name[100] = {};
  ASSERT_TRUE(identify::OsNameFromReportLine(line, name));
  EXPECT_EQ(std::strlen(name), 99u);
  EXPECT_EQ(std::string(name, 7), "Windows");
}

TEST_F(OsName, AStoredNameIsAnsweredWithoutRunningAnything) {
  testing::WriteFile("KDW.ini", "[DanePomocnicze]\r\nOSName=Microsoft Windows XP\r\n");
  char name[100];
  EXPECT_EQ(identify::ReadOsName(name), 1);
  EXPECT_STREQ(name, "Microsoft Windows XP");
  EXPECT_TRUE(hostlib::Messages().empty());
  // No batch file and no notice together show that the detection was not started.
  EXPECT_FALSE(std::filesystem::exists(work_ / "systeminfo.bat"));
}

// The report tool runs on its own and the module reads its output at once,
// so a name is found by a later call that reads what an earlier one left.
TEST_F(OsName, AnEmptyStoredNameStartsTheDetectionUntilANameIsFound) {
  const std::filesystem::path bin = work_ / "bin";
  std::filesystem::create_directories(bin);
  // A shell script under the tool's name; it ignores its arguments and prints one fixed line.
  testing::WriteFile(bin / "systeminfo.exe",
                     "#!/bin/sh\nprintf '\"PC01\",\"Microsoft Windows 10 Pro\",\"10.0\"\\r\\n'\n");
  chmod((bin / "systeminfo.exe").c_str(), 0755);
  // The script's folder comes first, so it is found before any other program of that name.
  const std::string path = bin.string() + ":" + std::getenv("PATH");
  setenv("PATH", path.c_str(), 1);
  testing::WriteFile("KDW.ini", "[DanePomocnicze]\r\nOSName=\r\n");

  char name[100] = {};
  // At most 200 waits of 25 ms, about 5 seconds; if no name turns up, the default is still in the
  // buffer and the comparison after the loop fails.
  for (int attempt = 0; attempt < 200; ++attempt) {
    identify::ReadOsName(name);
    if (std::strcmp(name, identify::kDefaultOsName) != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_STREQ(name, "Microsoft Windows 10 Pro");
  char stored[100] = {};
  ASSERT_TRUE(settings::ReadText("DanePomocnicze", "OSName", stored, sizeof stored));
  EXPECT_STREQ(stored, "Microsoft Windows 10 Pro");
  EXPECT_EQ(testing::ReadFile(work_ / "systeminfo.bat"), "systeminfo.exe /FO CSV > systeminfo.txt /nh\r\n");
  const auto notices = MessagesOfKind("box");
  ASSERT_FALSE(notices.empty());
  // Only the first notice is compared, as the number of calls depends on timing.
  EXPECT_EQ(notices[0].text, "Pobieranie danych o systemie operacyjnym");
  EXPECT_EQ(notices[0].style, 512);
}

}  // namespace
}  // namespace kdwexport
