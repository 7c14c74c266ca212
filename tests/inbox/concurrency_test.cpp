// Several passes into one database at once: a chain with two FTP servers
// runs one pass over each upload folder. Every file is recorded once, each
// day holds its latest file however the passes interleave, the tables are
// made once when both start on a new database, and readers of the database
// (status, an analyst's query) never make a pass fail.
#include <atomic>
#include <climits>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "inbox/pass.h"
#include "inbox/store.h"
#include "tests/inbox/inbox_fixture.h"

namespace kdw::testing {
namespace {

using inbox::EnsureSchema;
using inbox::PassOptions;
using inbox::RunPass;

// Two folders of one chain. Shop 305120's runs went to both servers: the
// first run's days 1 to 5 January to A, the second run's (a day later,
// 2 to 6 January) to B, a third run's 5 to 7 January to A again; shop
// 777777 sends to B only. So day 1 is A's, days 2 to 4 B's, days 5 to 7
// A's again (its latest run), and neither folder alone holds every day's
// latest file.
class SeveralPasses : public InboxTest {
 protected:
  struct File {
    std::string name;
    std::string folder;  // "a" or "b"
    int run;             // later runs hold later generation times
  };

  void SetUp() override {
    InboxTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const struct {
      const char *shop, *from, *now, *folder;
    } runs[] = {{"305120", "01.01.2024", "2024-01-06 21:30:00", "a"},
                {"305120", "02.01.2024", "2024-01-07 21:45:00", "b"},
                {"305120", "05.01.2024", "2024-01-08 21:10:00", "a"},
                {"777777", "02.01.2024", "2024-01-07 20:00:00", "b"}};
    int run = 0;
    for (const auto& r : runs) {
      ++run;
      for (const std::string& name : Export(r.shop, r.from, r.now, /*keep=*/true)) {
        const fs::path kept = kept_.path() / r.folder / name;
        fs::create_directories(kept.parent_path());
        fs::rename(ShopWork(r.shop) / name, kept);
        files_.push_back({name, r.folder, run});
      }
    }
    ASSERT_EQ(files_.size(), 5u + 5u + 3u + 5u);
  }

  // Fresh incoming folders holding the kept files, and a fresh database.
  void FreshRound() {
    ++round_;
    for (const char* folder : {"a", "b"}) {
      const fs::path incoming = Incoming(folder);
      fs::remove_all(incoming.parent_path());
      fs::create_directories(incoming);
      fs::create_directories(Requests(folder));
      for (const auto& entry : fs::directory_iterator(kept_.path() / folder))
        fs::copy_file(entry.path(), incoming / entry.path().filename());
    }
    db_ = GetParam() == Engine::kSqlite ? (folder_.path() / ("round-" + std::to_string(round_) + ".sqlite")).string()
                                        : server_->NewDatabase();
  }

  fs::path Incoming(const std::string& folder) const { return folder_.path() / ("server-" + folder) / "export"; }
  fs::path Requests(const std::string& folder) const { return folder_.path() / ("server-" + folder) / "import"; }

  std::string PassCommand(const std::string& folder) const {
    return Quoted(Bin() / "kdw-inbox") + " run --db '" + db_ + "' --incoming " + Quoted(Incoming(folder)) +
           " --requests " + Quoted(Requests(folder)) + " --today 2024-01-09";
  }

  // The end state: every file recorded once and filed by its own pass, each
  // day held by the file of its latest run with that file's rows only.
  void ExpectOneDatabaseOfBothFolders(const std::string& where) {
    SCOPED_TRACE(where);
    std::map<std::string, const File*> latest;  // by shop and day
    for (const File& file : files_) {
      const std::string key = file.name.substr(5, 6) + " " + file.name.substr(19, 8);
      if (!latest[key] || latest[key]->run < file.run) latest[key] = &file;
    }
    for (const char* folder : {"a", "b"}) EXPECT_EQ(FilesIn(Incoming(folder)), std::vector<std::string>{}) << folder;
    EXPECT_EQ(One("SELECT COUNT(*) FROM deliveries"), std::to_string(files_.size()));
    EXPECT_EQ(One("SELECT COUNT(DISTINCT file_name) FROM deliveries"), std::to_string(files_.size()))
        << "a file is recorded twice";
    EXPECT_EQ(One("SELECT COUNT(*) FROM days"), std::to_string(latest.size()));
    EXPECT_EQ(One("SELECT COUNT(*) FROM deliveries WHERE outcome = 'loaded'"), std::to_string(latest.size()));
    for (const auto& [day, file] : latest) {
      const fs::path archived =
          Incoming(file->folder) / "archive" / file->name.substr(5, 6) /
          (file->name.substr(19, 4) + "-" + file->name.substr(23, 2) + "-" + file->name.substr(25, 2)) / file->name;
      ExpectDayHoldsFile(archived);
    }
    for (const char* table : {"tow", "zak", "spr", "mag", "biz"})
      EXPECT_EQ(One(std::string("SELECT COUNT(*) FROM ") + table +
                    " WHERE delivery_id NOT IN (SELECT delivery_id FROM days)"),
                "0")
          << table << " holds rows of a file that is not its day's";
  }

  veldra::testing::TempFolder kept_{"kdw-inbox-kept"};
  std::vector<File> files_;
  int round_ = 0;
};

// Two kdw-inbox runs started together on a new database, five rounds: both
// make the tables, both write the same shop's days.
TEST_P(SeveralPasses, TwoPassesOverTwoFoldersIntoOneDatabase) {
  for (int round = 1; round <= 5; ++round) {
    FreshRound();
    CommandRun a, b;
    std::thread first([&] { a = RunCommand(PassCommand("a")); });
    b = RunCommand(PassCommand("b"));
    first.join();
    const std::string where = "round " + std::to_string(round);
    EXPECT_EQ(a.status, 0) << where << "\n" << a.output;
    EXPECT_EQ(b.status, 0) << where << "\n" << b.output;
    ExpectOneDatabaseOfBothFolders(where);
    EXPECT_EQ(One("SELECT COUNT(*) FROM kdw_schema"), "1") << where;
    if (HasFailure()) return;
  }
}

// The tables as the version before this one made them: ids numbered by the
// program, no views.
const char* const kVersion1[] = {
    "CREATE TABLE kdw_schema (version INTEGER NOT NULL)",
    "CREATE TABLE deliveries (id BIGINT PRIMARY KEY, shop TEXT NOT NULL, day DATE NOT NULL, file_name TEXT NOT NULL,"
    " generated_at TIMESTAMP, sha256 TEXT NOT NULL, size_bytes BIGINT NOT NULL, received_at TIMESTAMP NOT NULL,"
    " outcome TEXT NOT NULL, stored_as TEXT NOT NULL, findings TEXT)",
    "CREATE INDEX deliveries_by_file ON deliveries (file_name, sha256)",
    "CREATE INDEX deliveries_by_shop_day ON deliveries (shop, day)",
    "CREATE TABLE days (shop TEXT NOT NULL, day DATE NOT NULL, delivery_id BIGINT NOT NULL REFERENCES deliveries (id),"
    " PRIMARY KEY (shop, day))",
    "CREATE TABLE tow (delivery_id BIGINT NOT NULL REFERENCES deliveries (id), line INTEGER NOT NULL,"
    " id_tow BIGINT NOT NULL, ean TEXT NOT NULL, plu TEXT NOT NULL, nazwa TEXT NOT NULL, kod_jm INTEGER NOT NULL,"
    " st_vat INTEGER NOT NULL, nr_gr INTEGER NOT NULL, nazwa_gr TEXT NOT NULL, pkwiu TEXT NOT NULL)",
    "CREATE TABLE zak (delivery_id BIGINT NOT NULL REFERENCES deliveries (id), line INTEGER NOT NULL,"
    " nip TEXT NOT NULL, id_tow BIGINT NOT NULL, ean TEXT NOT NULL, ilosc_z BIGINT NOT NULL,"
    " cena_z BIGINT NOT NULL, wart_z_cz BIGINT NOT NULL)",
    "CREATE TABLE spr (delivery_id BIGINT NOT NULL REFERENCES deliveries (id), line INTEGER NOT NULL,"
    " id_tow BIGINT NOT NULL, ean TEXT NOT NULL, ilosc_s BIGINT NOT NULL, cena_s BIGINT NOT NULL,"
    " wart_s_cz BIGINT NOT NULL, wart_s_cs BIGINT NOT NULL, ilosc_par BIGINT NOT NULL)",
    "CREATE TABLE mag (delivery_id BIGINT NOT NULL REFERENCES deliveries (id), line INTEGER NOT NULL,"
    " id_tow BIGINT NOT NULL, ean TEXT NOT NULL, ilosc_m BIGINT NOT NULL, wart_m_cz BIGINT NOT NULL)",
    "CREATE TABLE biz (delivery_id BIGINT NOT NULL REFERENCES deliveries (id),"
    " wart_z_cz BIGINT NOT NULL, wart_s_cz BIGINT NOT NULL, wart_s_cs BIGINT NOT NULL, ilosc_par BIGINT NOT NULL,"
    " ilosc_srplu BIGINT NOT NULL, wart_srpar BIGINT NOT NULL)",
    "CREATE INDEX tow_by_delivery ON tow (delivery_id)",
    "CREATE INDEX zak_by_delivery ON zak (delivery_id)",
    "CREATE INDEX spr_by_delivery ON spr (delivery_id)",
    "CREATE INDEX mag_by_delivery ON mag (delivery_id)",
    "CREATE INDEX biz_by_delivery ON biz (delivery_id)",
    "INSERT INTO kdw_schema (version) VALUES (1)",
    "INSERT INTO deliveries VALUES (7, '999999', '2024-01-08', 'QTRW_999999_TW0001_20240108_213000.DAT',"
    " '2024-01-08 21:30:00', 'ab', 10, '2024-01-08 21:40:00', 'loaded', '999999/2024-01-08/x.DAT', NULL)",
    "INSERT INTO days VALUES ('999999', '2024-01-08', 7)",
    "INSERT INTO spr VALUES (7, 3, 11, '5900000000017', 2000, 1500, 2500, 3000, 1)",
};

// A database of the former version, as a chain has it, taken by two passes
// that start together: it is upgraded once, keeps its rows, and its ids go
// on above the ones it has.
TEST_P(SeveralPasses, TwoPassesUpgradeADatabaseOfTheFormerVersionOnce) {
  FreshRound();
  {
    auto db = Db();
    db->Begin();
    for (const char* statement : kVersion1) db->Execute(statement);
    db->Commit();
  }
  // A status reads it as it stands, and changes nothing.
  const CommandRun status =
      RunCommand(Quoted(Bin() / "kdw-inbox") + " status --db '" + db_ + "' --today 2024-01-09 --json");
  EXPECT_EQ(status.status, 0) << status.output;
  EXPECT_NE(status.output.find("\"999999\""), std::string::npos) << status.output;
  EXPECT_EQ(One("SELECT MAX(version) FROM kdw_schema"), "1");
  CommandRun a, b;
  std::thread first([&] { a = RunCommand(PassCommand("a")); });
  b = RunCommand(PassCommand("b"));
  first.join();
  EXPECT_EQ(a.status, 0) << a.output;
  EXPECT_EQ(b.status, 0) << b.output;
  EXPECT_EQ(One("SELECT MAX(version) FROM kdw_schema"), "2");
  EXPECT_EQ(One("SELECT COUNT(*) FROM kdw_schema"), "1");
  EXPECT_EQ(One("SELECT file_name FROM deliveries WHERE id = 7"), "QTRW_999999_TW0001_20240108_213000.DAT");
  EXPECT_EQ(One("SELECT MIN(id) FROM deliveries WHERE shop <> '999999'"), "8");
  EXPECT_EQ(One("SELECT COUNT(*) FROM deliveries"), std::to_string(files_.size() + 1));
  EXPECT_EQ(One("SELECT wart_s_cs FROM sales_per_shop_day WHERE shop = '999999'"), "3000");
  EXPECT_EQ(One("SELECT COUNT(*) FROM days"), "13");
}

// Readers in a loop while a pass writes: `status` and an analyst's query.
// The pass is slowed at each sync, so that they read between its commits.
// Before the tables are made a reader finds none; once it has read, every
// later reading must succeed, and the pass must never fail.
TEST_P(SeveralPasses, ReadersDuringAPassNeverMakeItFail) {
  if (RunCommand("strace -V").status != 0) GTEST_SKIP() << "strace is not installed (tools/setup.sh installs it)";
  FreshRound();
  std::atomic<bool> done{false};
  CommandRun pass;
  std::thread writer([&] {
    pass = RunCommand(
        "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -f -o /dev/null -e "
        "trace=fsync,fdatasync -e inject=fsync,fdatasync:delay_enter=50000 " +
        PassCommand("a"));
    done = true;
  });
  const std::string status = Quoted(Bin() / "kdw-inbox") + " status --db '" + db_ + "' --today 2024-01-09 --json";
  const std::string query = "SELECT COUNT(*) FROM sales_per_shop_day";
  // The sqlite3 shell waits for a lock as docs/inbox.md tells an analyst to
  // (the pass holds one for a moment when it closes the database).
  const std::string analyst =
      GetParam() == Engine::kSqlite ? "sqlite3 -cmd '.timeout 10000' '" + db_ + "' '" + query + "'" : "";
  int readings = 0;
  bool statusRead = false, queryRead = false;
  do {
    const CommandRun s = RunCommand(status);
    if (statusRead) {
      EXPECT_EQ(s.status, 0) << s.output;
    }
    statusRead = statusRead || s.status == 0;
    bool read = false;
    std::string failure;
    if (!analyst.empty()) {
      const CommandRun q = RunCommand(analyst);
      read = q.status == 0;
      failure = q.output;
    } else {
      try {
        Db()->Query(query);
        read = true;
      } catch (const inbox::DatabaseError& error) {
        failure = error.what();
      }
    }
    if (queryRead) {
      EXPECT_TRUE(read) << failure;
    }
    queryRead = queryRead || read;
    ++readings;
  } while (!done && !HasFailure());
  writer.join();
  EXPECT_EQ(pass.status, 0) << pass.output;
  std::cout << readings << " readings during the pass\n";
  const CommandRun s = RunCommand(status);
  EXPECT_EQ(s.status, 0) << s.output;
  EXPECT_EQ(One("SELECT COUNT(*) FROM deliveries"), "8");
}

INSTANTIATE_TEST_SUITE_P(Engines, SeveralPasses, ::testing::Values(Engine::kSqlite, Engine::kPostgres), EngineName);

// Two passes in one process, run step by step as PostgreSQL's isolation
// tests run sessions: pass A takes its first k steps and waits; pass B runs
// until it ends or waits for a lock A holds; then A runs to its end. For
// every k, and with the passes' roles swapped, the end state is the one of
// the two folders taken one after the other.
class InterleavedPasses : public SeveralPasses {
 protected:
  // One pass on a thread of its own, stopped before step `allowed` + 1.
  class Session {
   public:
    Session(const std::string& db, PassOptions options) : db_(inbox::OpenDatabase(db)), options_(std::move(options)) {
      pid_ = *db_->Query("SELECT pg_backend_pid()").at(0).at(0);
      options_.onStep = [this](const char*) {
        std::unique_lock<std::mutex> lock(mutex_);
        ++reached_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return reached_ <= allowed_; });
      };
    }

    void Start(int allowed) {
      allowed_ = allowed;
      thread_ = std::thread([this] {
        std::ostringstream out, err;
        try {
          EnsureSchema(*db_);
          RunPass(*db_, options_, out, err);
        } catch (const std::exception& error) {
          failure_ = error.what();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        output_ = out.str() + err.str();
        done_ = true;
        changed_.notify_all();
      });
    }

    // Until the pass waits before step `allowed` + 1, or has ended.
    void WaitPaused() {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return done_ || reached_ > allowed_; });
    }

    void Release() {
      std::lock_guard<std::mutex> lock(mutex_);
      allowed_ = INT_MAX;
      changed_.notify_all();
    }

    bool done() {
      std::lock_guard<std::mutex> lock(mutex_);
      return done_;
    }

    void Join() {
      if (thread_.joinable()) thread_.join();
    }

    int steps() const { return reached_; }
    const std::string& pid() const { return pid_; }
    const std::string& failure() const { return failure_; }
    const std::string& output() const { return output_; }

   private:
    std::unique_ptr<inbox::Database> db_;
    PassOptions options_;
    std::string pid_, failure_, output_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int reached_ = 0, allowed_ = INT_MAX;
    bool done_ = false;
    std::thread thread_;
  };

  PassOptions OptionsOf(const std::string& folder) const {
    PassOptions options;
    options.incoming = Incoming(folder);
    options.requests = Requests(folder);
    options.archive = Incoming(folder) / "archive";
    options.rejected = Incoming(folder) / "rejected";
    options.today = "2024-01-09";
    return options;
  }

  // Runs the round; the number of steps the first pass took.
  int Interleave(const std::string& first, const std::string& second, int k) {
    Session a(db_, OptionsOf(first)), b(db_, OptionsOf(second));
    auto monitor = Db();
    a.Start(k);
    a.WaitPaused();
    b.Start(INT_MAX);
    // B runs until it ends or waits for A, as the server's lock table says.
    while (!b.done() &&
           *monitor->Query("SELECT cardinality(pg_blocking_pids(?::int)) > 0", {b.pid()}).at(0).at(0) != "t")
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    a.Release();
    a.Join();
    b.Join();
    const std::string where = first + " stopped after step " + std::to_string(k);
    EXPECT_EQ(a.failure(), "") << where << "\n" << a.output();
    EXPECT_EQ(b.failure(), "") << where << "\n" << b.output();
    return a.steps();
  }
};

TEST_P(InterleavedPasses, EveryInterleavingOfTwoPassesEndsAsOneAfterTheOther) {
  int permutations = 0;
  for (const auto& [first, second] : {std::pair<std::string, std::string>{"a", "b"}, {"b", "a"}}) {
    for (int k = 0;; ++k) {
      FreshRound();
      const int steps = Interleave(first, second, k);
      ExpectOneDatabaseOfBothFolders(first + " stopped after step " + std::to_string(k));
      ++permutations;
      if (HasFailure()) return;
      if (k >= steps) break;  // A ran to its end without stopping
    }
  }
  EXPECT_GT(permutations, 20);
  std::cout << permutations << " interleavings\n";
}

INSTANTIATE_TEST_SUITE_P(Engines, InterleavedPasses, ::testing::Values(Engine::kPostgres), EngineName);

}  // namespace
}  // namespace kdw::testing
