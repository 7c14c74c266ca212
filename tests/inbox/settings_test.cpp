// The settings file of kdw-inbox: what it takes and refuses, and that the
// command line overrides it, on the program as the service runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "inbox/config.h"
#include "tests/ftp/ftp_test_server.h"
#include "tests/support/command.h"
#include "tests/support/files.h"

namespace kdw::testing {
namespace {

namespace fs = std::filesystem;
using inbox::ReadSettings;
using inbox::Setting;
using veldra::testing::RunCommand;
using veldra::testing::WriteFile;

// These tests check settings at two levels: ReadSettings called directly on small files, and the
// built kdw-inbox program, judged by its exit status, its output and the files it leaves. Both
// tests work in a temporary folder and rewrite one settings file as they go, so each step sees
// only the text written last before it.
TEST(InboxSettings, ReadsKeysAndValuesAndRefusesWhatIsNoSetting) {
  veldra::testing::TempFolder folder("kdw-inbox-settings");
  const fs::path file = folder.path() / "kdw-inbox.conf";
  // Seven lines, of which two comments and a blank give no setting, so four remain. The db value
  // holds a second "=", which shows that a line is split at its first one.
  WriteFile(file,
            "# the chain's server\n\n  db = postgresql://kdw-inbox@/kdw?host=/run/postgresql\n"
            "incoming=\"/srv/ftp/kdw/upload folder\"\r\nwindow = 31  \n  # indented comment\nfirst-day =\n");
  const std::vector<Setting> settings = ReadSettings(file);
  ASSERT_EQ(settings.size(), 4u);
  EXPECT_EQ(settings[0].key, "db");
  EXPECT_EQ(settings[0].value, "postgresql://kdw-inbox@/kdw?host=/run/postgresql");
  EXPECT_EQ(settings[0].line, 3);
  EXPECT_EQ(settings[1].value, "/srv/ftp/kdw/upload folder");
  EXPECT_EQ(settings[2].value, "31");
  // A key with nothing after its "=" is kept with an empty value, while a line with no key before
  // the "=" is refused below.
  EXPECT_EQ(settings[3].value, "");

  const struct {
    const char* text;
    const char* message;
  } refused[] = {
      {"window 31\n", "kdw-inbox.conf:1: not a setting"},
      {"\n= 31\n", "kdw-inbox.conf:2: not a setting"},
      {"first day = 2024-01-01\n", "kdw-inbox.conf:1: not a setting"},
  };
  for (const auto& c : refused) {
    WriteFile(file, c.text);
    try {
      ReadSettings(file);
      ADD_FAILURE() << c.text << " was taken";
    } catch (const std::runtime_error& error) {
      // Only part of the text is compared, because the path of the temporary folder can stand
      // before the file name.
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
  EXPECT_THROW(ReadSettings(folder.path() / "missing.conf"), std::runtime_error);
}

// kdw-inbox with a settings file: the file's folders and window, the
// command line's over them; a key that no command takes is a usage error
// naming its line; `status` passes over the keys of `run`.
TEST(InboxSettings, TheCommandLineOverridesTheFile) {
  veldra::testing::TempFolder folder("kdw-inbox-settings");
  const fs::path base = folder.path();
  for (const char* sub : {"in", "req", "other"}) fs::create_directories(base / sub);
  const fs::path file = base / "kdw-inbox.conf";
  WriteFile(file, "db = " + (base / "inbox.sqlite").string() + "\nincoming = " + (base / "in").string() +
                      "\nrequests = " + (base / "req").string() + "\nwindow = 5\njournal = true\n");
  const std::string program = std::string(VELDRA_BIN_DIR) + "/kdw-inbox";
  const std::string config = " --config '" + file.string() + "'";

  auto run = RunCommand(program + " run" + config + " --today 2024-01-09");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "pass: taken=0 loaded=0 unchanged=0 rejected=0 finished=0 left=0 requests=0 status=0\n");
  EXPECT_TRUE(fs::exists(base / "inbox.sqlite"));

  run = RunCommand(program + " status" + config + " --today 2024-01-09 --window 7");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("window 7 days"), std::string::npos) << run.output;
  // Without the option the file's 5 is back, so the 7 held for that one call only.
  run = RunCommand(program + " status" + config + " --today 2024-01-09");
  EXPECT_NE(run.output.find("window 5 days"), std::string::npos) << run.output;

  // The command line's folder, not the file's.
  run = RunCommand(program + " run" + config + " --today 2024-01-09 --incoming '" + (base / "other").string() + "'");
  EXPECT_EQ(run.status, 0) << run.output;
  // Both folders exist and are empty, so the exit status could not tell them apart; the lock file
  // shows which one the run used.
  EXPECT_TRUE(fs::exists(base / "other" / ".kdw-inbox.lock"));

  // The valid first line makes the expected number 2 point at the misspelt key.
  WriteFile(file, "db = x.sqlite\nwindwo = 5\n");
  run = RunCommand(program + " run" + config);
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("kdw-inbox.conf:2: kdw-inbox has no setting \"windwo\""), std::string::npos) << run.output;
}

}  // namespace
}  // namespace kdw::testing
