// What the inbox's tests share: a shop whose runs of the stand-in host make
// real export files, a fresh database of either engine, the folders of the
// FTP server's side and kdw-inbox run as the chain runs it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "inbox/database.h"
#include "tests/ftp/ftp_test_server.h"
#include "tests/inbox/postgres_server.h"
#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tools/check/check.h"

namespace kdw::testing {

namespace fs = std::filesystem;
using veldra::testing::CommandRun;
using veldra::testing::ReadFile;
using veldra::testing::RunCommand;
using veldra::testing::WriteFile;

enum class Engine { kSqlite, kPostgres };

// gtest appends the returned text to a test's name and allows only letters, digits and underscores
// there, so an engine's name must have no space or hyphen.
inline std::string EngineName(const ::testing::TestParamInfo<Engine>& info) {
  return info.param == Engine::kSqlite ? "SQLite" : "PostgreSQL";
}

// Single quotes keep the shell from splitting or expanding the path; the path itself must hold no
// single quote.
inline std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The sorted names of the files in a folder, but for the inbox's lock file.
inline std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  // With an error code, a folder that cannot be opened gives an empty list instead of an
  // exception.
  std::error_code error;
  // A symlink is listed even when its target is gone: is_regular_file follows the link and would
  // leave a dangling one out. Subfolders are neither listed nor entered, so the archive below
  // incoming does not count.
  for (const auto& entry : fs::directory_iterator(folder, error))
    if ((entry.is_regular_file() || entry.is_symlink()) && entry.path().filename() != ".kdw-inbox.lock")
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every regular file under a folder, as paths relative to it.
inline std::vector<std::string> FilesUnder(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error))
    if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

// gtest makes a new fixture object for each test, so the folder and the database are a test's own,
// while the static books and server are shared by the suite's tests.
class InboxTest : public ::testing::TestWithParam<Engine> {
 public:
  // The books are generated once, with a fixed seed, because the tests only read them: each export
  // of a day draws on the same fourteen days from 1 January 2024.
  static void SetUpTestSuite() {
    books_ = std::make_unique<veldra::testing::TempFolder>("kdw-inbox-books");
    const CommandRun made = RunCommand(Quoted(Bin() / "veldra-books") +
                                       " generate --days 14 --products 40 --documents-per-day 15 --seed 7 "
                                       "--start-date 2024-01-01 --replace " +
                                       Quoted(books_->path()));
    ASSERT_EQ(made.status, 0) << made.output;
  }
  static void TearDownTestSuite() {
    books_.reset();
    server_.reset();
  }

 protected:
  void SetUp() override {
    incoming_ = folder_.path() / "export";
    requests_ = folder_.path() / "import";
    fs::create_directories(incoming_);
    fs::create_directories(requests_);
    // For SQLite only the path is chosen here and nothing creates the file. PostgreSQL takes the
    // longer way below, where a machine without it skips the test before its body runs.
    if (GetParam() == Engine::kSqlite) {
      db_ = (folder_.path() / "inbox.sqlite").string();
      return;
    }
    if (PostgresServer::Programs().empty()) GTEST_SKIP() << "PostgreSQL is not installed (tools/setup.sh installs it)";
    // The first PostgreSQL test starts the server and the later ones reuse it; a new database for
    // each test keeps their rows apart.
    if (!server_) server_ = std::make_unique<PostgresServer>();
    ASSERT_TRUE(server_->running()) << server_->failure();
    db_ = server_->NewDatabase();
  }

  static fs::path Bin() { return VELDRA_BIN_DIR; }

  // One run of the shop's host: exports from `fromDay` (the stored last
  // report day, DD.MM.YYYY) up to the day before `now`, into the shop's
  // work folder; the new files are moved into incoming unless `keep`.
  std::vector<std::string> Export(const std::string& shop, const std::string& fromDay, const std::string& now,
                                  bool keep = false) {
    // The folder lasts for the whole test, so files left there by an earlier call with `keep` are
    // found and returned again by the next call for the same shop.
    const fs::path work = folder_.path() / ("shop-" + shop);
    fs::create_directories(work);
    // The settings are written anew on each call, so `fromDay` decides where the export starts,
    // not the day an earlier run may have stored.
    WriteFile(work / "KDW.ini", "[NazwaPliku]\r\nkod_KDW_sklepu=" + shop + "\r\nkodSklepu=" + shop +
                                    "\r\n[OstatniRaport]\r\nDataRaportu=" + fromDay + "\r\n");
    // From 02.01.2024 with a `now` of 2024-01-06 21:30:00 the run covers 2, 3, 4 and 5 January and
    // makes four files.
    const CommandRun host = RunCommand(Quoted(Bin() / "veldra-host") + " --books " + Quoted(books_->path()) +
                                       " --work " + Quoted(work) + " --now '" + now + "' --quiet");
    // The ASSERT macros return without a value and cannot be used in a function that returns one,
    // so a failed host is only noted here; callers check the number of files.
    EXPECT_EQ(host.status, 0) << host.output;
    std::vector<std::string> made;
    for (const std::string& name : FilesIn(work)) {
      // The prefix picks the export files and passes over KDW.ini and whatever else lies in the
      // work folder.
      if (name.rfind("QTRW", 0) != 0) continue;
      made.push_back(name);
      if (!keep) fs::rename(work / name, incoming_ / name);
    }
    return made;
  }

  fs::path ShopWork(const std::string& shop) const { return folder_.path() / ("shop-" + shop); }

  // The day is passed in, so the days asked for do not depend on the machine's clock. The folders
  // and the database are read at the call, so a test may change them beforehand.
  std::string InboxCommand(const std::string& today, const std::string& more = "") const {
    return Quoted(Bin() / "kdw-inbox") + " run --db '" + db_ + "' --incoming " + Quoted(incoming_) + " --requests " +
           Quoted(requests_) + " --today " + today + (more.empty() ? "" : " " + more);
  }

  CommandRun Inbox(const std::string& today, const std::string& more = "") const {
    return RunCommand(InboxCommand(today, more));
  }

  // Each call opens a connection of its own, apart from those of the program under test.
  std::unique_ptr<inbox::Database> Db() const { return inbox::OpenDatabase(db_); }

  // The first column of the first row, as text. No row and a NULL both give an empty string, so a
  // caller that must tell them apart needs Query.
  std::string One(const std::string& sql, const std::vector<inbox::Value>& params = {}) const {
    const auto rows = Db()->Query(sql, params);
    if (rows.empty() || rows[0].empty() || !rows[0][0]) return "";
    return *rows[0][0];
  }

  // The database holds the file's day exactly as the file: every section's
  // row count and the BIZ line's six values.
  void ExpectDayHoldsFile(const fs::path& file) const {
    const veldra::check::Report report = veldra::check::CheckExportFile(file);
    // A failed ASSERT leaves only this helper; the calling test goes on with its next statement.
    ASSERT_TRUE(report.whole()) << file;
    const auto& s = report.summary;
    const std::string name = file.filename().string();
    // The join goes through the days table, so a file that is recorded but is not the one its day
    // points to gives no id.
    const std::string id = One(
        "SELECT days.delivery_id FROM days JOIN deliveries d ON d.id = days.delivery_id WHERE d.file_name = ?", {name});
    ASSERT_FALSE(id.empty()) << name << " is not the day's loaded file";
    // The order must follow the checker's row counts, where tow is at index 1 and mag at index 4.
    const char* const tables[] = {"tow", "zak", "spr", "mag"};
    for (int t = 0; t < 4; ++t)
      EXPECT_EQ(One(std::string("SELECT COUNT(*) FROM ") + tables[t] + " WHERE delivery_id = ?", {id}),
                std::to_string(s.rows[t + 1]))
          << name << " " << tables[t];
    const auto biz = Db()->Query(
        "SELECT wart_z_cz, wart_s_cz, wart_s_cs, ilosc_par, ilosc_srplu, wart_srpar FROM biz WHERE delivery_id = ?",
        {id});
    ASSERT_EQ(biz.size(), 1u) << name;
    // The columns of the query above must stay in the order of the summary's BIZ values, since
    // they are compared by position.
    for (std::size_t i = 0; i < 6; ++i) {
      std::string written = s.biz[i];
      // The database holds whole thousandths, so dropping the point turns 0.050 into 0050, and the
      // loop below strips that to 50. The loop stops at one character, so 0.000 ends as 0.
      if (written.find('.') != std::string::npos) written.erase(written.find('.'), 1);  // thousandths
      while (written.size() > 1 && written[0] == '0') written.erase(0, 1);
      if (written.rfind("-0", 0) == 0) written.erase(1, 1);
      EXPECT_EQ(*biz[0][i], written) << name << " BIZ " << veldra::check::BizColumns()[i];
    }
  }

  veldra::testing::TempFolder folder_{"kdw-inbox-test"};
  fs::path incoming_, requests_;
  std::string db_;
  static inline std::unique_ptr<veldra::testing::TempFolder> books_;
  static inline std::unique_ptr<PostgresServer> server_;
};

}  // namespace kdw::testing
