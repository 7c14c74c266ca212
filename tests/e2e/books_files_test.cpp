// The bundled sample shop with one of its books files in turn not there,
// empty, or a folder in its place, exported through the host program. A
// file that is not there is a table without records: the day's file is
// byte for byte the file of the same books with that file empty, the day
// is recorded and the run ends as a complete one. A file that is there and
// cannot be read holds the day back: no file, the day waits in the
// missing-days file while the stored day moves on, the file named to the
// user.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/export_check.h"
#include "tests/support/files.h"

namespace veldra {
namespace {

namespace fs = std::filesystem;

using testing::CommandRun;
using testing::ExportFilesIn;
using testing::ReadFile;
using testing::RunCommand;
using testing::WriteFile;

constexpr char kExportName[] = "QTRW_305120_TW0001_20240105_213000.DAT";
constexpr char kSettings[] = "[NazwaPliku]\r\nkod_KDW_sklepu=305120\r\nkodSklepu=305120\r\n";
constexpr char kComplete[] = "Eksport zakonczono.";
constexpr char kIncomplete[] = "Eksport niekompletny!";

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// What the export of 5 January does with a books file of the sample shop.
enum class Use {
  kRead,           // opened and read
  kSalePositions,  // the positions of a sale of the day: the sale counts once they open
  kNotRead,        // a document of another day: never opened
};

struct BooksFile {
  const char* name;
  Use use;
};

void PrintTo(const BooksFile& file, std::ostream* os) { *os << file.name; }

// Every table file of the sample shop: the five header tables, the switch
// records, the product cards of both warehouses, the positions of every
// document and the stock cards.
const BooksFile kBooksFiles[] = {
    {"u713.UNR", Use::kRead},        {"u811.UNR", Use::kRead},        {"u24.UNR", Use::kRead},
    {"u103.UNR", Use::kRead},        {"u69.UNR", Use::kRead},         {"u3.UNR", Use::kRead},
    {"g1.MGR", Use::kRead},          {"g2.MGR", Use::kRead},          {"f1.FAK", Use::kNotRead},
    {"f2.FAK", Use::kSalePositions}, {"f3.FAK", Use::kSalePositions}, {"f4.FAK", Use::kRead},
    {"f1.PAR", Use::kNotRead},       {"f2.PAR", Use::kSalePositions}, {"f3.PAR", Use::kSalePositions},
    {"f4.PAR", Use::kSalePositions}, {"f5.PAR", Use::kNotRead},       {"f6.PAR", Use::kRead},
    {"p1.PZK", Use::kNotRead},       {"p2.PZK", Use::kRead},          {"p3.PZK", Use::kRead},
    {"p4.PZK", Use::kRead},          {"k1_1.KAR", Use::kRead},        {"k1_2.KAR", Use::kRead},
    {"k1_3.KAR", Use::kRead},        {"k1_4.KAR", Use::kRead},        {"k2_1.KAR", Use::kRead},
    {"k2_2.KAR", Use::kRead},
};

// The text of an export file without its last line, the BIZ line.
std::string WithoutBizLine(const std::string& text) {
  const std::size_t last = text.rfind("\r\nBIZ|");
  return last == std::string::npos ? text : text.substr(0, last);
}

class SampleShopFile : public ::testing::TestWithParam<BooksFile> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "veldra-books-file-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    books_ = folder_ / "books";
    const CommandRun built =
        RunCommand(Quoted(bin_ / "veldra-books") + " build " +
                   Quoted(fs::path(VELDRA_SOURCE_DIR) / "examples" / "sample-shop.json") + " " + Quoted(books_));
    ASSERT_EQ(built.status, 0) << built.output;
    ASSERT_TRUE(fs::is_regular_file(books_ / GetParam().name)) << "the sample shop has no " << GetParam().name;
  }
  void TearDown() override {
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }

  // One run of the host program over books_ in a fresh work folder `name`.
  CommandRun Run(const std::string& name) const {
    const fs::path work = folder_ / name;
    fs::create_directories(work);
    WriteFile(work / "KDW.ini", kSettings);
    return RunCommand(Quoted(bin_ / "veldra-host") + " --books " + Quoted(books_) + " --work " + Quoted(work) +
                      " --now '2024-01-06 21:30:00'");
  }
  std::string StoredDay(const std::string& name) const {
    const std::string ini = ReadFile(folder_ / name / "KDW.ini");
    return ini.find("DataRaportu=05.01.2024") != std::string::npos ? "05.01.2024" : "";
  }

  const fs::path bin_ = VELDRA_BIN_DIR;
  fs::path folder_;
  fs::path books_;
};

TEST_P(SampleShopFile, NotThereIsEmptyAndAFolderHoldsTheDayBackAsRequested) {
  const Use use = GetParam().use;
  const fs::path file = books_ / GetParam().name;

  WriteFile(file, "");
  const CommandRun empty = Run("empty");
  ASSERT_EQ(empty.status, 0) << empty.output;
  ASSERT_EQ(ExportFilesIn(folder_ / "empty"), std::vector<std::string>{kExportName}) << empty.output;
  testing::ExpectWholeExports(folder_ / "empty", 1);

  fs::remove(file);
  const CommandRun absent = Run("absent");
  ASSERT_EQ(absent.status, 0) << absent.output;
  ASSERT_EQ(ExportFilesIn(folder_ / "absent"), std::vector<std::string>{kExportName}) << absent.output;
  const std::string absentFile = ReadFile(folder_ / "absent" / kExportName);
  const std::string emptyFile = ReadFile(folder_ / "empty" / kExportName);
  if (use == Use::kSalePositions) {
    // A sale whose positions are not there is not counted in the day's
    // totals; one whose positions are empty is.
    EXPECT_EQ(WithoutBizLine(absentFile), WithoutBizLine(emptyFile));
    EXPECT_NE(absentFile, emptyFile);
  } else {
    EXPECT_EQ(absentFile, emptyFile);
  }
  EXPECT_EQ(StoredDay("absent"), "05.01.2024");
  EXPECT_NE(absent.output.find(kComplete), std::string::npos) << absent.output;
  EXPECT_EQ(absent.output.find("Nie udalo sie odczytac"), std::string::npos) << absent.output;

  fs::create_directory(file);
  const CommandRun folder = Run("folder");
  ASSERT_EQ(folder.status, 0) << folder.output;
  if (use == Use::kNotRead) {
    ASSERT_EQ(ExportFilesIn(folder_ / "folder"), std::vector<std::string>{kExportName}) << folder.output;
    EXPECT_EQ(ReadFile(folder_ / "folder" / kExportName), emptyFile);
    return;
  }
  // The day waits in the missing-days file and is tried by every run; the
  // stored day moves on as it would have.
  EXPECT_EQ(ExportFilesIn(folder_ / "folder"), std::vector<std::string>{}) << folder.output;
  EXPECT_EQ(StoredDay("folder"), "05.01.2024");
  EXPECT_EQ(ReadFile(folder_ / "folder" / "305120_braki.kdw"), "20240105\r\n");
  EXPECT_NE(folder.output.find("Dni czekajace na eksport do KDW: 05.01.2024."), std::string::npos) << folder.output;
  EXPECT_NE(folder.output.find("Nie udalo sie odczytac zbioru " + file.string() +
                               "\nDane dnia 05.01.2024 nie zostaly wyeksportowane."),
            std::string::npos)
      << folder.output;
  EXPECT_NE(folder.output.find(kIncomplete), std::string::npos) << folder.output;
}

INSTANTIATE_TEST_SUITE_P(Books, SampleShopFile, ::testing::ValuesIn(kBooksFiles), [](const auto& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (c == '.') c = '_';
  return name;
});

}  // namespace
}  // namespace veldra
