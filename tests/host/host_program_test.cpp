// The host program: its command line, and the steps it takes with a module,
// driven with the stand-in module.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host_test_support.h"

namespace veldra::testing {
namespace {

namespace fs = std::filesystem;

// Runs the built host program as a child process and judges it from outside: by exit status, by
// standard error and by the marker files the module leaves in the work folder. RunModule puts
// together the usual command line and RunHost quotes it, runs it and collects the result. The
// relative names resolve in the scratch folder, which is the current folder of both the test and
// the child. A status of -1 means there was no normal exit.
struct HostRun {
  int status = -1;
  std::string errors;  // standard error
};

// Single quotes keep the shell from interpreting the text. A quote inside closes the string, adds
// an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

HostRun RunHost(const std::vector<std::string>& arguments) {
  std::string command = Quoted(VELDRA_HOST_PROGRAM);
  for (const std::string& argument : arguments) command += " " + Quoted(argument);
  // Input comes from /dev/null, so a question from the program meets the end of input and cannot
  // hang the test. The error file is overwritten by each run, so it holds the messages of the
  // latest one only.
  command += " >host-output.txt 2>host-errors.txt </dev/null";
  HostRun run;
  const int raw = std::system(command.c_str());
  // The value from std::system is a wait status, not the exit code: on Linux an exit with 2
  // arrives as 512. WEXITSTATUS has a meaning only after WIFEXITED says yes.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.errors = ReadBytes("host-errors.txt");
  return run;
}

class HostProgram : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory("books"); }

  // Despite the parameter's name, these arguments stand after "--", where the host's own options
  // end, and so are the ones meant for the module.
  HostRun RunModule(const std::vector<std::string>& hostArguments) {
    std::vector<std::string> arguments = {"--books", "books", "--work", "work", "--module", HOST_TEST_MODULE, "--"};
    arguments.insert(arguments.end(), hostArguments.begin(), hostArguments.end());
    return RunHost(arguments);
  }
  // Markers stay for the whole test, so a second run in the same test still sees those of the
  // first.
  bool Marked(const std::string& name) const { return fs::exists(scratch_.path() / "work" / name); }

  ScratchFolder scratch_;
};

TEST_F(HostProgram, BadCommandLinesEndWithStatusTwo) {
  // In turn: nothing at all, an option without its value, a missing folder, a day that does not
  // exist, a date without a time, an unknown answer, a number that is none, and an unknown option.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--books"},
      {"--books", "no-such-folder"},
      {"--books", "books", "--now", "2024-02-30 10:00:00"},
      {"--books", "books", "--now", "2024-01-05"},
      {"--books", "books", "--answer", "maybe"},
      {"--books", "books", "--without", "abc"},
      {"--books", "books", "--unknown"},
  };
  for (const auto& arguments : cases) {
    const HostRun run = RunHost(arguments);
    // An empty list has no last element, so back() must not be called for it.
    EXPECT_EQ(run.status, 2) << (arguments.empty() ? "(none)" : arguments.back());
    EXPECT_FALSE(run.errors.empty());
  }
}

TEST_F(HostProgram, HelpEndsWithStatusZero) { EXPECT_EQ(RunHost({"--help"}).status, 0); }

TEST_F(HostProgram, AModuleThatCannotBeLoadedEndsWithStatusOne) {
  // The rest of the command line is valid, so status 1 can only stand for the failed load, apart
  // from status 2 for bad arguments.
  const HostRun run = RunHost({"--books", "books", "--module", "no-such-module.so"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find("cannot load the module"), std::string::npos);
}

TEST_F(HostProgram, PicksTheMenuCommandOnceAndUnloads) {
  const HostRun run = RunModule({});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_TRUE(Marked("notice-0"));
  EXPECT_TRUE(Marked("menu"));
  // The menu command and the automatic run exclude each other. Without the switch only the first
  // may leave its marker.
  EXPECT_FALSE(Marked("auto"));
  EXPECT_TRUE(Marked("unloaded"));
}

TEST_F(HostProgram, PutsItsOwnFolderFirstOnTheSearchPath) {
  // Stops here if the run failed, as a missing marker file would read as empty text.
  ASSERT_EQ(RunModule({}).status, 0);
  const std::string path = ReadBytes(scratch_.path() / "work" / "menu");
  // The module stores its search path in the "menu" marker. The part before the first colon must
  // be the folder the host program lies in.
  EXPECT_EQ(path.substr(0, path.find(':')), fs::path(VELDRA_HOST_PROGRAM).parent_path().string());
}

TEST_F(HostProgram, TheSwitchStartsTheAutomaticRun) {
  // The switch comes second, so the host must look beyond the first argument.
  const HostRun run = RunModule({"first", "-wh=exp_korvalen"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_TRUE(Marked("auto"));
  EXPECT_FALSE(Marked("menu"));
  EXPECT_TRUE(Marked("unloaded"));
}

TEST_F(HostProgram, ARefusalIsExplainedAndEndsWithStatusThree) {
  const HostRun run = RunModule({"refuse"});
  EXPECT_EQ(run.status, 3);
  // The notice marker ends in 1 for a refusal and in 0 for acceptance, and after a refusal the
  // menu command must not run.
  EXPECT_TRUE(Marked("notice-1"));
  EXPECT_FALSE(Marked("notice-0"));
  EXPECT_FALSE(Marked("menu"));
  EXPECT_NE(run.errors.find("[STOP!!!] Refused on purpose"), std::string::npos) << run.errors;
}

TEST_F(HostProgram, AnExceptionFromTheModuleEndsWithStatusFourAfterUnloading) {
  for (const char* how : {"throw", "fatal"}) {
    const HostRun run = RunModule({how});
    EXPECT_EQ(run.status, 4) << how;
    EXPECT_NE(run.errors.find("the module stopped: "), std::string::npos) << run.errors;
    EXPECT_TRUE(Marked("unloaded")) << how;
  }
  // The loop checks only the prefix common to both failures. These runs check the details: the
  // number of a fatal error and the text of a thrown exception.
  EXPECT_NE(RunModule({"fatal"}).errors.find("fatal error 1315"), std::string::npos);
  EXPECT_NE(RunModule({"throw"}).errors.find("broken on purpose"), std::string::npos);
}

}  // namespace
}  // namespace veldra::testing
