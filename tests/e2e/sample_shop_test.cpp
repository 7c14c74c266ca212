// The bundled sample shop, exported as the demo exports it: the file of
// 5 January 2024 must be the reviewed file in examples/expected, byte for
// byte, except the books path in the INFO line, which differs per run; and
// the whole nightly cycle through the host program against a real FTP
// server, twice, so that the days the chain asks for come back.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/ftp/ftp_test_server.h"
#include "tests/support/command.h"
#include "tests/support/export_check.h"
#include "tests/support/files.h"

namespace veldra {
namespace {

namespace fs = std::filesystem;

constexpr char kExportName[] = "QTRW_305120_TW0001_20240105_213000.DAT";

// SCIEZKA_EXP is the fifteenth field of the INFO data line, "INFO" counted.
constexpr int kBooksPathField = 14;

using testing::CommandRun;
using testing::ReadFile;
using testing::RunCommand;
using testing::WriteFile;

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

using testing::ExportFilesIn;
using testing::FilesStartingWith;

// The text of an export file with the SCIEZKA_EXP field of its INFO data
// line replaced by books_path; the text unchanged (and a failure) when the
// file has no such field.
std::string WithBooksPath(std::string text, const std::string& books_path) {
  const std::size_t line = text.find("\nINFO|");
  std::size_t field = line == std::string::npos ? line : line + 1;
  for (int i = 0; i < kBooksPathField && field != std::string::npos; ++i) {
    field = text.find('|', field);
    if (field != std::string::npos) ++field;
  }
  const std::size_t end = field == std::string::npos ? field : text.find('|', field);
  if (end == std::string::npos || text.find('\n', field) < end) {
    ADD_FAILURE() << "no SCIEZKA_EXP field in the INFO line of:\n" << text;
    return text;
  }
  return text.replace(field, end - field, books_path);
}

class SampleShop : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "veldra-sample-shop-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    books_ = folder_ / "books";
    work_ = folder_ / "work";
    fs::create_directories(work_);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }

  // The bundled sample shop's books, built into books_.
  CommandRun BuildBooks() const {
    return RunCommand(Quoted(bin_ / "veldra-books") + " build " + Quoted(examples_ / "sample-shop.json") + " " +
                      Quoted(books_));
  }

  const fs::path bin_ = VELDRA_BIN_DIR;
  const fs::path examples_ = fs::path(VELDRA_SOURCE_DIR) / "examples";
  fs::path folder_;
  fs::path books_;
  fs::path work_;
};

TEST_F(SampleShop, TheExportOfItsLastDayIsTheReviewedFile) {
  const fs::path& bin = bin_;
  const fs::path& examples = examples_;
  const CommandRun books = BuildBooks();
  ASSERT_EQ(books.status, 0) << books.output;

  WriteFile(work_ / "KDW.ini", "[NazwaPliku]\r\nkod_KDW_sklepu=305120\r\nkodSklepu=305120\r\n");
  const CommandRun host = RunCommand(Quoted(bin / "veldra-host") + " --books " + Quoted(books_) + " --work " +
                                     Quoted(work_) + " --now '2024-01-06 21:30:00' --quiet");
  ASSERT_EQ(host.status, 0) << host.output;
  ASSERT_EQ(ExportFilesIn(work_), std::vector<std::string>{kExportName}) << host.output;

  const std::string expected = ReadFile(examples / "expected" / kExportName);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(ReadFile(work_ / kExportName), WithBooksPath(expected, fs::canonical(books_).string()));
  testing::ExpectWholeExports(work_, 1);
}

// A day with purchases and no sales, and a day with sales and no purchases:
// each still has the TOW and MAG rows of its products (the stock walk runs
// when either side of the day has a row). One run catches up both days from
// the stored day; each file must be the reviewed one in
// tests/e2e/one-sided-days.
TEST_F(SampleShop, DaysWithOnlyPurchasesOrOnlySalesHaveTheirProductsAndStock) {
  const fs::path cases = fs::path(VELDRA_SOURCE_DIR) / "tests" / "e2e" / "one-sided-days";
  const CommandRun books =
      RunCommand(Quoted(bin_ / "veldra-books") + " build " + Quoted(cases / "shop.json") + " " + Quoted(books_));
  ASSERT_EQ(books.status, 0) << books.output;
  WriteFile(
      work_ / "KDW.ini",
      "[NazwaPliku]\r\nkod_KDW_sklepu=305120\r\nkodSklepu=305120\r\n[OstatniRaport]\r\nDataRaportu=01.02.2024\r\n");
  const CommandRun host = RunCommand(Quoted(bin_ / "veldra-host") + " --books " + Quoted(books_) + " --work " +
                                     Quoted(work_) + " --now '2024-02-03 21:30:00' --quiet");
  ASSERT_EQ(host.status, 0) << host.output;
  const std::vector<std::string> days = {"QTRW_305120_TW0001_20240201_213000.DAT",   // purchases only
                                         "QTRW_305120_TW0001_20240202_213000.DAT"};  // sales only
  ASSERT_EQ(ExportFilesIn(work_), days) << host.output;
  for (const std::string& day : days) {
    SCOPED_TRACE(day);
    const std::string expected = ReadFile(cases / day);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ReadFile(work_ / day), WithBooksPath(expected, fs::canonical(books_).string()));
  }
  testing::ExpectWholeExports(work_, 2);
}

// The nightly cycle as tools/demo.sh shows it: the first run exports and
// sends the day of 5 January and fetches the chain's request for 3 and
// 4 January; the second run exports those days again and sends them. In
// the end the server holds the three days, each under its final name, and
// nothing is left to send. The second run starts again at the stored day,
// the day that the first run exported last, so 5 January is sent a second
// time under the second run's time.
class NightlyCycle : public SampleShop {
 protected:
  // Both runs of the cycle against `server`; `settings` adds lines to the
  // [ParametryFTP] section, `environment` goes before the host's command.
  void RunCycle(testing::TestFtpServer& server, const std::string& settings = "", const std::string& environment = "") {
    const fs::path& bin = bin_;
    const fs::path& examples = examples_;
    const CommandRun books = BuildBooks();
    ASSERT_EQ(books.status, 0) << books.output;

    const fs::path sent = server.root() / "home" / "export";
    const fs::path requests = server.root() / "home" / "import";
    server.MakeFolder("home/export");
    server.MakeFolder("home/import");
    WriteFile(requests / "305120_braki.kdw", "20240103\r\n20240104\r\n");
    WriteFile(work_ / "KDW.ini",
              "[NazwaPliku]\r\nkod_KDW_sklepu=305120\r\nkodSklepu=305120\r\n[ParametryFTP]\r\nserwerFTP=" +
                  server.address() + "\r\nuzytkownik=" + server.user() + "\r\nhaslo=" + server.password() +
                  "\r\nfolderDanychWysylanych=/home/export/\r\nfolderDanychPobieranych=/home/import/\r\n" + settings);
    const std::string host =
        environment + Quoted(bin / "veldra-host") + " --books " + Quoted(books_) + " --work " + Quoted(work_);

    const CommandRun first = RunCommand(host + " --now '2024-01-06 21:30:00' --quiet");
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(ExportFilesIn(work_), std::vector<std::string>{}) << "everything sent is deleted here\n" << first.output;
    ASSERT_EQ(FilesStartingWith(sent), std::vector<std::string>{kExportName}) << first.output;
    EXPECT_EQ(ReadFile(sent / kExportName),
              WithBooksPath(ReadFile(examples / "expected" / kExportName), fs::canonical(books_).string()));
    EXPECT_TRUE(fs::exists(work_ / "305120_braki.kdw")) << "the chain's request is fetched for the next run";

    const CommandRun second = RunCommand(host + " --now '2024-01-06 21:35:00' --quiet");
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(ExportFilesIn(work_), std::vector<std::string>{}) << second.output;
    EXPECT_EQ(FilesStartingWith(sent), (std::vector<std::string>{"QTRW_305120_TW0001_20240103_213500.DAT",
                                                                 "QTRW_305120_TW0001_20240104_213500.DAT", kExportName,
                                                                 "QTRW_305120_TW0001_20240105_213500.DAT"}));
    testing::ExpectWholeExports(sent, 4);
    EXPECT_EQ(first.output.find(server.password()), std::string::npos);
    EXPECT_EQ(second.output.find(server.password()), std::string::npos);
  }
};

TEST_F(NightlyCycle, DeliversTheDayAndTheDaysTheChainAsksFor) {
  testing::FtpTestServer server;
  RunCycle(server);
}

// The same cycle against Debian's vsftpd, as chains run it: passive and
// active mode, over TLS, and with the server's bandwidth limit slower than
// the waiting limit would allow a wait to be.
TEST_F(NightlyCycle, DeliversAlikeWithVsftpd) {
  if (const std::string why = testing::VsftpdTestServer::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* what;
    bool tls;
    long bytesPerSecond;
    const char* settings;
  };
  const std::vector<Case> cases = {
      {"passive", false, 0, "trybPasywny=1\r\nlimitCzekania=5\r\n"},
      {"active", false, 0, "trybPasywny=0\r\nlimitCzekania=5\r\n"},
      {"passive over TLS, 20000 bytes a second", true, 20000, "trybPasywny=1\r\nlimitCzekania=2\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work_);
    fs::remove_all(books_);
    fs::create_directories(work_);
    testing::VsftpdTestServer::Options options;
    options.tls = c.tls;
    options.bytesPerSecond = c.bytesPerSecond;
    testing::VsftpdTestServer server(options);
    RunCycle(server, c.settings, c.tls ? "VELDRA_FTP_CA_FILE=" + Quoted(server.certificate()) + " " : "");
  }
}

// With VELDRA_CALL_REPORT set the host counts the service calls of the run
// and the books files its table store read, which the benchmark relies on:
// the export stays the same bytes, and the files read are exactly those
// that veldra-books names for the day, each read whole.
TEST_F(SampleShop, TheCountedRunReadsTheFilesOfTheDayAndExportsTheSameBytes) {
  const fs::path& bin = bin_;
  const fs::path& examples = examples_;
  ASSERT_EQ(BuildBooks().status, 0);
  const CommandRun listed =
      RunCommand(Quoted(bin / "veldra-books") + " files-of-day " + Quoted(fs::canonical(books_)) + " 2024-01-05");
  ASSERT_EQ(listed.status, 0) << listed.output;
  std::map<std::string, uintmax_t> wanted;
  std::istringstream lines(listed.output);
  for (std::string line; std::getline(lines, line);) wanted[line] = fs::file_size(line);

  WriteFile(work_ / "KDW.ini", "[NazwaPliku]\r\nkod_KDW_sklepu=305120\r\nkodSklepu=305120\r\n");
  const fs::path report = folder_ / "calls.txt";
  const CommandRun host =
      RunCommand("VELDRA_CALL_REPORT=" + Quoted(report) + " " + Quoted(bin / "veldra-host") + " --books " +
                 Quoted(books_) + " --work " + Quoted(work_) + " --now '2024-01-06 21:30:00' --quiet");
  ASSERT_EQ(host.status, 0) << host.output;
  const std::string expected = ReadFile(examples / "expected" / kExportName);
  EXPECT_EQ(ReadFile(work_ / kExportName), WithBooksPath(expected, fs::canonical(books_).string()));

  std::map<std::string, uintmax_t> read;
  uint64_t calls = 0, total = 0, scans = 0, closes = 0;
  std::istringstream reported(ReadFile(report));
  for (std::string line; std::getline(reported, line);) {
    std::istringstream words(line);
    std::string kind, name;
    words >> kind;
    if (kind == "calls") words >> calls;
    if (kind == "read") words >> total;
    if (kind == "service") {
      unsigned ordinal = 0;
      uint64_t count = 0;
      words >> ordinal >> name >> count;
      if (name == "OpenScan") scans = count;
      if (name == "CloseScan") closes = count;
    }
    if (kind == "file") {
      uintmax_t bytes = 0;
      words >> bytes >> std::ws;
      std::getline(words, name);
      read[name] = bytes;
    }
  }
  // The list also names the positions of documents that the export passes
  // over for their header alone (no amount, not admitted): those alone may
  // stay unread.
  uint64_t sum = 0;
  for (const auto& [path, bytes] : read) {
    EXPECT_EQ(wanted.count(path) ? wanted[path] : uintmax_t{0}, bytes) << path;
    sum += bytes;
  }
  for (const auto& [path, bytes] : wanted) {
    if (!read.count(path)) {
      EXPECT_EQ(fs::path(path).filename().string()[0], 'f') << path << " was not read";
    }
  }
  EXPECT_GE(read.size(), wanted.size() - 1);
  EXPECT_EQ(total, sum);
  EXPECT_GT(scans, 0u);
  EXPECT_EQ(scans, closes);
  EXPECT_GT(calls, scans + closes);
}

// What the system is asked to do with the export file, in order: its
// bytes go to the disk before it is named, and its name before the day is
// recorded in KDW.ini. After a power cut at any moment the file is then
// either whole under its final name or not there, and a recorded day always
// has its file. (Seen with strace; skipped where strace is missing.)
TEST_F(SampleShop, AnExportFileIsOnTheDiskBeforeItIsNamedAndTheDayRecorded) {
  if (RunCommand("strace -V").status != 0) GTEST_SKIP() << "strace is not installed";
  const fs::path& bin = bin_;
  ASSERT_EQ(BuildBooks().status, 0);
  WriteFile(work_ / "KDW.ini", "[NazwaPliku]\r\nkod_KDW_sklepu=305120\r\nkodSklepu=305120\r\n");
  const fs::path trace = folder_ / "trace.txt";
  // The leak check of a sanitizer build cannot run under strace.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string options = "ASAN_OPTIONS='" + std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0' ";
  const CommandRun host = RunCommand(options + "strace -f -y -e trace=fsync,fdatasync,rename,renameat,renameat2 -o " +
                                     Quoted(trace) + " " + Quoted(bin / "veldra-host") + " --books " + Quoted(books_) +
                                     " --work " + Quoted(work_) + " --now '2024-01-06 21:30:00' --quiet");
  ASSERT_EQ(host.status, 0) << host.output;
  testing::ExpectWholeExports(work_, 1);

  std::vector<std::string> calls;
  std::istringstream lines(ReadFile(trace));
  for (std::string line; std::getline(lines, line);) calls.push_back(line);
  // The first call at or after `from` that holds every text of `parts`.
  const auto find = [&calls](std::size_t from, std::vector<std::string> parts) {
    for (std::size_t i = from; i < calls.size(); ++i) {
      bool all = true;
      for (const std::string& part : parts) all = all && calls[i].find(part) != std::string::npos;
      if (all) return i;
    }
    return calls.size();
  };
  const std::string part = std::string(kExportName) + ".part";
  const std::size_t flushed = find(0, {"fsync(", part + ">"});
  const std::size_t named = find(0, {"rename", "\"" + part + "\"", "\"" + std::string(kExportName) + "\""});
  const std::size_t folder = find(named, {"fsync(", "<" + fs::canonical(work_).string() + ">"});
  const std::size_t recorded = find(named, {"rename", "KDW.ini\""});
  const std::string all = ReadFile(trace);
  ASSERT_LT(flushed, calls.size()) << "the file's bytes are never put on the disk:\n" << all;
  ASSERT_LT(named, calls.size()) << all;
  EXPECT_LT(flushed, named) << all;
  ASSERT_LT(folder, calls.size()) << "the new name is never put on the disk:\n" << all;
  ASSERT_LT(recorded, calls.size()) << all;
  EXPECT_LT(folder, recorded) << all;
}

}  // namespace
}  // namespace veldra
