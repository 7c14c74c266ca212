// kdw-inbox killed at every step of a pass, and a file that arrives while
// a pass runs. The steps are the system calls that make a pass's work
// durable or visible (each commit's writes and syncs, each link, removal
// and rename); strace stops the pass with SIGKILL at the Nth call of one of
// them, for every N, and the next pass must finish the work: every day
// loaded once, row for row, every file in its place once, nothing lost.
#include <iostream>
#include <thread>

#include "tests/inbox/inbox_fixture.h"

namespace kdw::testing {
namespace {

// LeakSanitizer cannot work in a traced process: a sanitized build's
// program runs without it under strace.
const std::string kTraced = "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 ";

bool HaveStrace() { return RunCommand("strace -V").status == 0; }

class InboxReliability : public InboxTest {
 protected:
  void SetUp() override {
    InboxTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!HaveStrace()) GTEST_SKIP() << "strace is not installed (tools/setup.sh installs it)";
    // Two whole days and a damaged one, kept aside; each round starts from
    // them.
    files_ = Export("305120", "03.01.2024", "2024-01-06 21:30:00", /*keep=*/true);
    ASSERT_EQ(files_.size(), 3u);
    const fs::path work = ShopWork("305120");
    const std::string bytes = ReadFile(work / files_[1]);
    WriteFile(work / files_[1], bytes.substr(0, bytes.size() / 3));
  }

  void FreshRound() {
    fs::remove_all(incoming_);
    fs::remove_all(requests_);
    fs::create_directories(incoming_);
    fs::create_directories(requests_);
    for (const std::string& name : files_) fs::copy_file(ShopWork("305120") / name, incoming_ / name);
    if (GetParam() == Engine::kSqlite) {
      db_ = (folder_.path() / ("round-" + std::to_string(++round_) + ".sqlite")).string();
    } else {
      // The same database, emptied (its views go with the tables): the inbox
      // makes its tables again.
      Db()->Execute("DROP TABLE IF EXISTS biz, mag, spr, zak, tow, days, deliveries, kdw_schema CASCADE");
    }
  }

  // The end state of a finished pass over the three files.
  void ExpectAllDone(const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(FilesIn(incoming_), std::vector<std::string>{});
    EXPECT_EQ(FilesUnder(incoming_ / "archive"),
              (std::vector<std::string>{"305120/2024-01-03/" + files_[0], "305120/2024-01-05/" + files_[2]}));
    EXPECT_EQ(FilesUnder(incoming_ / "rejected"),
              (std::vector<std::string>{"305120/2024-01-04/" + files_[1], "305120/2024-01-04/" + files_[1] + ".txt"}));
    EXPECT_EQ(One("SELECT COUNT(*) FROM deliveries"), "3") << "no file is recorded twice";
    EXPECT_EQ(One("SELECT COUNT(*) FROM days"), "2");
    ExpectDayHoldsFile(incoming_ / "archive" / "305120" / "2024-01-03" / files_[0]);
    ExpectDayHoldsFile(incoming_ / "archive" / "305120" / "2024-01-05" / files_[2]);
    EXPECT_EQ(FilesIn(requests_), std::vector<std::string>{"305120_braki.kdw"});
    EXPECT_EQ(ReadFile(requests_ / "305120_braki.kdw"), "20240104\r\n");
  }

  std::vector<std::string> files_;
  int round_ = 0;
};

TEST_P(InboxReliability, KilledAtAnyStepThePassIsFinishedByTheNext) {
  // SQLite writes its pages with pwrite64; the PostgreSQL client sends its
  // statements and COPY data with sendto, and opens come in dozens a pass:
  // of those every eighth (every sixth open) is taken, the others each at every N.
  std::vector<std::pair<std::string, int>> steps = {{"fsync", 1},  {"fdatasync", 1}, {"link", 1},  {"unlink", 1},
                                                    {"rename", 1}, {"syncfs", 1},    {"openat", 6}};
  steps.emplace_back(GetParam() == Engine::kSqlite ? "pwrite64" : "sendto", 8);
  int kills = 0;
  for (const auto& [call, stride] : steps) {
    for (int n = 1; n < 2000; n += stride) {
      FreshRound();
      const std::string where = "killed at " + call + " number " + std::to_string(n);
      const CommandRun killed =
          RunCommand(kTraced + "strace -f -o /dev/null -e trace=" + call + " -e inject=" + call +
                     ":signal=SIGKILL:when=" + std::to_string(n) + " " + InboxCommand("2024-01-06"));
      // Killed: the shell says 128 + 9, or the program did not exit at all.
      if (killed.status != 137 && killed.status != -1) {
        // The pass made fewer such calls: it ran to its end.
        EXPECT_EQ(killed.status, 0) << where << "\n" << killed.output;
        ExpectAllDone(where + " (not reached)");
        break;
      }
      ++kills;
      const CommandRun next = Inbox("2024-01-06");
      EXPECT_EQ(next.status, 0) << where << "\n" << next.output;
      ExpectAllDone(where);
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(kills, 20);
  std::cout << kills << " passes killed\n";
}

// The pass lists the incoming folder once: a file whose upload ends while
// the pass runs is left for the next pass, whole.
TEST_P(InboxReliability, AFileArrivingDuringAPassIsTakenByTheNext) {
  FreshRound();
  const auto late = Export("777777", "05.01.2024", "2024-01-07 21:30:00", /*keep=*/true);
  ASSERT_EQ(late.size(), 2u);
  // The pass stops for two seconds at its first move, after its commits; its
  // first commit is awaited for up to 30 s, as a loaded machine may need.
  CommandRun first;
  std::thread pass([&] {
    first = RunCommand(kTraced + "strace -f -o /dev/null -e trace=link -e inject=link:delay_enter=2000000:when=1 " +
                       InboxCommand("2024-01-07"));
  });
  bool committed = false;
  for (int i = 0; i < 1500 && !committed; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    try {
      committed = One("SELECT COUNT(*) FROM deliveries") != "0";
    } catch (const inbox::DatabaseError&) {
    }
  }
  EXPECT_TRUE(committed);
  // The upload ends: the temporary name becomes the final one.
  const std::string arriving = late[1].substr(0, late[1].size() - 4) + ".TMP";
  fs::copy_file(ShopWork("777777") / late[1], incoming_ / arriving);
  fs::rename(incoming_ / arriving, incoming_ / late[1]);
  pass.join();
  EXPECT_EQ(first.status, 0) << first.output;
  EXPECT_EQ(first.output.find(late[1]), std::string::npos) << first.output;
  EXPECT_EQ(FilesIn(incoming_), std::vector<std::string>{late[1]});
  EXPECT_EQ(One("SELECT COUNT(*) FROM deliveries"), "3");

  const CommandRun next = Inbox("2024-01-07");
  EXPECT_EQ(next.status, 0) << next.output;
  EXPECT_NE(next.output.find(late[1] + ": loaded"), std::string::npos) << next.output;
  ExpectDayHoldsFile(incoming_ / "archive" / "777777" / "2024-01-06" / late[1]);
}

INSTANTIATE_TEST_SUITE_P(Engines, InboxReliability, ::testing::Values(Engine::kSqlite, Engine::kPostgres), EngineName);

}  // namespace
}  // namespace kdw::testing
