// The bundled sample shop, exported as the demo exports it: the file of
// 5 January 2024 must be the reviewed file in examples/expected, byte for
// byte, except the books path in the INFO line, which differs per run.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace veldra
