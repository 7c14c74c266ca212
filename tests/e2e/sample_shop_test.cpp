// The bundled sample shop, exported as the demo exports it: the file of
// 5 January 2024 must be the reviewed file in examples/expected, byte for
// byte, except the books path in the INFO line, which differs per run; and
// the whole nightly cycle through the host program against a real FTP
// server, twice, so that the days the chain asks for come back.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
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

  fs::path folder_;
  fs::path books_;
  fs::path work_;
};

TEST_F(SampleShop, TheExportOfItsLastDayIsTheReviewedFile) {
  const fs::path bin = VELDRA_BIN_DIR;
  const fs::path examples = fs::path(VELDRA_SOURCE_DIR) / "examples";

  const CommandRun books = RunCommand(Quoted(bin / "veldra-books") + " build " + Quoted(examples / "sample-shop.json") +
                                      " " + Quoted(books_));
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

// The nightly cycle as tools/demo.sh shows it: the first run exports and
// sends the day of 5 January and fetches the chain's request for 3 and
// 4 January; the second run exports those days again and sends them. In
// the end the server holds the three days, each under its final name, and
// nothing is left to send. The second run starts again at the stored day,
// the day that the first run exported last, so 5 January is sent a second
// time under the second run's time.
TEST_F(SampleShop, TheNightlyCycleDeliversTheDayAndTheDaysTheChainAsksFor) {
  const fs::path bin = VELDRA_BIN_DIR;
  const fs::path examples = fs::path(VELDRA_SOURCE_DIR) / "examples";
  const CommandRun books = RunCommand(Quoted(bin / "veldra-books") + " build " + Quoted(examples / "sample-shop.json") +
                                      " " + Quoted(books_));
  ASSERT_EQ(books.status, 0) << books.output;

  testing::FtpTestServer server;
  const fs::path sent = server.root() / "home" / "export";
  const fs::path requests = server.root() / "home" / "import";
  fs::create_directories(sent);
  fs::create_directories(requests);
  WriteFile(requests / "305120_braki.kdw", "20240103\r\n20240104\r\n");
  WriteFile(work_ / "KDW.ini",
            "[NazwaPliku]\r\nkod_KDW_sklepu=305120\r\nkodSklepu=305120\r\n[ParametryFTP]\r\nserwerFTP=" +
                server.address() + "\r\nuzytkownik=" + server.user() + "\r\nhaslo=" + server.password() +
                "\r\nfolderDanychWysylanych=/home/export/\r\nfolderDanychPobieranych=/home/import/\r\n");
  const std::string host = Quoted(bin / "veldra-host") + " --books " + Quoted(books_) + " --work " + Quoted(work_);

  const CommandRun first = RunCommand(host + " --now '2024-01-06 21:30:00' --quiet");
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_EQ(ExportFilesIn(work_), std::vector<std::string>{}) << "everything sent is deleted here";
  ASSERT_EQ(FilesStartingWith(sent), std::vector<std::string>{kExportName});
  EXPECT_EQ(ReadFile(sent / kExportName),
            WithBooksPath(ReadFile(examples / "expected" / kExportName), fs::canonical(books_).string()));
  EXPECT_TRUE(fs::exists(work_ / "305120_braki.kdw")) << "the chain's request is fetched for the next run";

  const CommandRun second = RunCommand(host + " --now '2024-01-06 21:35:00' --quiet");
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(ExportFilesIn(work_), std::vector<std::string>{});
  EXPECT_EQ(FilesStartingWith(sent), (std::vector<std::string>{"QTRW_305120_TW0001_20240103_213500.DAT",
                                                               "QTRW_305120_TW0001_20240104_213500.DAT", kExportName,
                                                               "QTRW_305120_TW0001_20240105_213500.DAT"}));
  testing::ExpectWholeExports(sent, 4);
  EXPECT_EQ(first.output.find(server.password()), std::string::npos);
  EXPECT_EQ(second.output.find(server.password()), std::string::npos);
}

}  // namespace
}  // namespace veldra
