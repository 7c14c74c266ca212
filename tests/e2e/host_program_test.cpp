// veldra-host runs the module the way the host application does.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/empty_books.h"
#include "tests/support/export_check.h"
#include "tests/support/files.h"

namespace veldra {
namespace {

namespace fs = std::filesystem;

using testing::CommandRun;
using testing::ReadFile;
using testing::ReadLines;

using testing::ExportFilesIn;

// Each test gets its own temporary work folder, with the books in a subfolder of it, so one
// removal clears both and no stored day passes from test to test.
class HostProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "veldra-host-XXXXXX").string();
    work_ = mkdtemp(pattern.data());
    books_ = work_ / "books";
    fs::create_directories(books_);
    testing::WriteEmptyBooks(books_);
  }
  // Every export file that a run leaves behind must be whole.
  void TearDown() override {
    // Must run before the folder is removed. It applies to each test here, including those that
    // expect no file.
    testing::ExpectWholeExports(work_);
    // With an error code remove_all reports a failure there instead of throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(work_, ignored);
  }

  // The arguments are appended unquoted so that they split into words; a value with a space, such
  // as the time, needs its own quotes.
  CommandRun Host(const std::string& arguments) {
    return testing::RunCommand(std::string(VELDRA_BIN_DIR) + "/veldra-host --books '" + books_.string() + "' --work '" +
                               work_.string() + "' " + arguments);
  }

  fs::path work_;
  fs::path books_;
};

// The exported day is the one before --now: 6 January at 21:30:00 gives 20240105 and 213000 in the
// file name.
TEST_F(HostProgram, AFirstRunWritesYesterdaysFileLineByLine) {
  const CommandRun run = Host("--now '2024-01-06 21:30:00'");
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string name = "QTRW_123456_TW0001_20240105_213000.DAT";
  ASSERT_EQ(ExportFilesIn(work_), std::vector<std::string>{name}) << run.output;
  // The books path is compared in canonical form, since the temporary folder may be reached
  // through a symbolic link.
  const std::vector<std::string> expected = testing::EmptyDayLines(
      "INFO|QTRW_123456_TW0001_20240105_213000|123456|2024-01-05|2024-01-06:21:30:00|2024-01-06:21:30:00|"
      "1.5.714.2054p|QRN|0|0|0|0|1|Microsoft Windows|" +
      fs::canonical(books_).string() + "|111111111|");
  EXPECT_EQ(ReadLines(work_ / name), expected);
  const std::string settings = ReadFile(work_ / "KDW.ini");
  // The recorded day is the exported one, 5 January, and not the day of the run.
  EXPECT_NE(settings.find("[OstatniRaport]\r\nDataRaportu=05.01.2024\r\n"), std::string::npos) << settings;
  EXPECT_NE(run.output.find("Eksport zakonczono."), std::string::npos) << run.output;
}

TEST_F(HostProgram, TheSwitchRunsTheExportUnattended) {
  const CommandRun run = Host("--now '2024-01-06 21:30:00' -- -wh=exp_korvalen");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ExportFilesIn(work_), std::vector<std::string>{"QTRW_123456_TW0001_20240105_213000.DAT"});
}

// The missing service is still reported, but the answer lets the run go on to status 0 and one
// export file.
TEST_F(HostProgram, IgnoringAMissingServiceCompletesTheRun) {
  const CommandRun run = Host("--now '2024-01-06 21:30:00' --without 32300 --answer ignore");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("brak wpisu  32300"), std::string::npos) << run.output;
  EXPECT_EQ(ExportFilesIn(work_).size(), 1u);
}

// Abort on a service that the run meets at different points: before the day
// loop, in the middle of an export file, at the close of a file.
TEST_F(HostProgram, AbortingAMissingServiceEndsTheRunWithNoExportFile) {
  // The four runs share one work folder, so a file left by one of them also fails the check of
  // those after it.
  for (const char* missing : {"32300", "30908", "52541", "52305"}) {
    const CommandRun run = Host(std::string("--now '2024-01-06 21:30:00' --without ") + missing + " --answer abort");
    EXPECT_EQ(run.status, 4) << missing << "\n" << run.output;
    EXPECT_NE(run.output.find("the module stopped: host service " + std::string(missing) + " is missing"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(ExportFilesIn(work_).empty()) << missing;  // neither a final nor an unfinished file
  }
}

}  // namespace
}  // namespace veldra
