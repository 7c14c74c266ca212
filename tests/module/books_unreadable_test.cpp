// Books that cannot be read or reached give no day, and the user is told
// which file it was: books that cannot be reached (a books folder that is
// missing, is no folder, cannot be read or holds none of the header tables)
// stop the run at the day, which is not recorded; a day whose header table
// is there and is no file that can be read is held back in the missing-days
// file, and the loop goes on with the next day. A
// header table that is not there is a table without records; books without
// documents give ordinary empty days, and a document whose positions are
// not there is not counted while the host says which file it missed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "host/books/books_layout.h"
#include "job/export_job.h"
#include "run/daily_run.h"
#include "tests/module/run_fixture.h"
#include "tests/support/empty_books.h"
#include "tests/support/export_check.h"

namespace kdwexport {
namespace {

namespace fs = std::filesystem;
namespace tables = host::tables;
using testing::FilesStartingWith;
using testing::WriteFile;

using testing::kIncomplete;

class BooksOfTheDay : public testing::RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    WriteFile("KDW.ini",
              "[NazwaPliku]\r\nkod_KDW_sklepu=123456\r\nkodSklepu=123456\r\n"
              "[OstatniRaport]\r\nDataRaportu=03.01.2024\r\n");
  }
  void TearDown() override {
    // Permissions taken away by a case come back, so that the folder goes.
    std::error_code ignored;
    fs::permissions(books_, fs::perms::owner_all, ignored);
    fs::permissions(books_ / "u24.UNR", fs::perms::owner_read | fs::perms::owner_write, ignored);
    testing::ExpectWholeExports(work_);
    RunTest::TearDown();
  }

  std::string BooksPath(const std::string& name) const { return books_.string() + "/" + name; }
};

// What is done to the books of a shop without documents before the run.
enum class Change {
  kNone,
  kNoHeaderTables,
  kNoBooksFolder,
  kBooksFolderAFile,
  kNoCorrectionHeaders,
  kReceiptHeadersAFolder,
  kReceiptHeadersNotReadable,
  kBooksFolderNotReadable
};

struct BooksCase {
  const char* name;
  Change change;
  const char* unreadable;  // the file the user is told of; "" for a run that exports every day
  int hostReports;         // the files the host reports, the one the user is told of first
  bool reached = false;    // the books are there: each day is held back and the loop goes on
};

constexpr char kAllDays[] = "";

void PrintTo(const BooksCase& c, std::ostream* os) { *os << c.name; }

class UnreadableBooks : public BooksOfTheDay, public ::testing::WithParamInterface<BooksCase> {};

TEST_P(UnreadableBooks, HoldTheDayBackOrStopTheRun) {
  const BooksCase& c = GetParam();
  switch (c.change) {
    case Change::kNone:
      break;
    case Change::kNoHeaderTables:
      for (const int table : veldra::testing::kHeaderTables)
        fs::remove(books_ / veldra::testing::HeaderTableName(table));
      break;
    case Change::kNoBooksFolder:
      fs::remove_all(books_);
      break;
    case Change::kBooksFolderAFile:
      fs::remove_all(books_);
      WriteFile(books_, "");
      break;
    case Change::kNoCorrectionHeaders:
      fs::remove(books_ / "u103.UNR");
      break;
    case Change::kReceiptHeadersAFolder:
      fs::remove(books_ / "u24.UNR");
      fs::create_directory(books_ / "u24.UNR");
      break;
    // Read permission means nothing to root, who reads every file.
    case Change::kReceiptHeadersNotReadable:
      if (geteuid() == 0) GTEST_SKIP() << "root reads a file without read permission";
      fs::permissions(books_ / "u24.UNR", fs::perms::none);
      break;
    case Change::kBooksFolderNotReadable:
      if (geteuid() == 0) GTEST_SKIP() << "root reads a folder without permissions";
      fs::permissions(books_, fs::perms::none);
      break;
  }
  Run();

  if (*c.unreadable == 0) {
    EXPECT_EQ(ExportedDays(), (std::vector<std::string>{"20240103", "20240104", "20240105"}));
    EXPECT_EQ(StoredReportDay(), "05.01.2024");
    EXPECT_EQ(Texts("message"), (std::vector<std::string>{testing::FilesWaiting(3), testing::kDefaultShopCodes}));
    EXPECT_EQ(Texts("books").size(), static_cast<std::size_t>(c.hostReports)) << "the host names each file once";
    EXPECT_EQ(FinalNotice(), "Eksport zakonczono.");
    return;
  }
  EXPECT_EQ(ExportedDays(), std::vector<std::string>{});
  const auto notExported = [&](const char* day) {
    return "Nie udalo sie odczytac zbioru " + BooksPath(c.unreadable) + "\nDane dnia " + day +
           " nie zostaly wyeksportowane.";
  };
  if (c.reached) {
    // Every day waits in the missing-days file, and the stored day moves on.
    EXPECT_EQ(StoredReportDay(), "05.01.2024");
    EXPECT_EQ(testing::ReadLines("123456_braki.kdw"), (std::vector<std::string>{"20240103", "20240104", "20240105"}));
    EXPECT_EQ(Texts("message"),
              (std::vector<std::string>{notExported("03.01.2024"), notExported("04.01.2024"), notExported("05.01.2024"),
                                        testing::DaysWaiting("03.01.2024, 04.01.2024, 05.01.2024"),
                                        testing::kDefaultShopCodes}));
  } else {
    // Books that cannot be reached stop the run at its first day.
    EXPECT_EQ(StoredReportDay(), "03.01.2024");
    EXPECT_EQ(Texts("message"), (std::vector<std::string>{notExported("03.01.2024"), testing::kDefaultShopCodes}));
  }
  const std::vector<std::string> reports = Texts("books");
  ASSERT_EQ(reports.size(), static_cast<std::size_t>(c.hostReports)) << "the host names each file once";
  EXPECT_NE(reports[0].find(BooksPath(c.unreadable)), std::string::npos) << reports[0];
  EXPECT_EQ(FinalNotice(), kIncomplete);
}

INSTANTIATE_TEST_SUITE_P(
    Books, UnreadableBooks,
    ::testing::Values(BooksCase{"EmptyHeaderTablesGiveEmptyDays", Change::kNone, kAllDays, 0},
                      BooksCase{"AnEmptyBooksFolder", Change::kNoHeaderTables, "u713.UNR", 5},
                      BooksCase{"NoBooksFolder", Change::kNoBooksFolder, "u713.UNR", 5},
                      BooksCase{"ABooksFolderThatIsAFile", Change::kBooksFolderAFile, "u713.UNR", 5},
                      BooksCase{"NoCorrectionHeadersIsATableWithoutRecords", Change::kNoCorrectionHeaders, kAllDays, 1},
                      BooksCase{"ReceiptHeadersThatAreAFolder", Change::kReceiptHeadersAFolder, "u24.UNR", 1, true},
                      BooksCase{"ReceiptHeadersWithoutReadPermission", Change::kReceiptHeadersNotReadable, "u24.UNR", 1,
                                true},
                      BooksCase{"ABooksFolderWithoutPermissions", Change::kBooksFolderNotReadable, "u713.UNR", 5}),
    [](const auto& info) { return std::string(info.param.name); });

// A header table whose read fails is there and cannot be read to its end:
// the days are not exported but held back as requested, and the user is
// told which file it was; once the books read again, the next run exports
// them.
TEST_F(BooksOfTheDay, AReadErrorHoldsTheDayBack) {
  std::string record(static_cast<std::size_t>(tables::tspr::kTable.recordLength), '\0');
  veldra::books::SetText(record.data(), tables::tspr::kDate, "01.01.2024");
  WriteFile(books_ / "u24.UNR", record);
  options_.faults = "read:1+";
  Reconfigure();
  Run();

  EXPECT_EQ(ExportedDays(), std::vector<std::string>{});
  EXPECT_EQ(StoredReportDay(), "05.01.2024");
  EXPECT_EQ(testing::ReadLines("123456_braki.kdw"), (std::vector<std::string>{"20240103", "20240104", "20240105"}));
  const std::vector<std::string> texts = Texts("message");
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), "Nie udalo sie odczytac zbioru " + BooksPath("u24.UNR") +
                               "\nDane dnia 03.01.2024 nie zostaly wyeksportowane.");
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2], testing::DaysWaiting("03.01.2024, 04.01.2024, 05.01.2024"));
  EXPECT_EQ(texts.back(), testing::kDefaultShopCodes);
  EXPECT_EQ(FinalNotice(), kIncomplete);

  // The next run exports yesterday by its loop and the held days as
  // requested, and nothing stays requested.
  options_.faults = "";
  Reconfigure();
  Run();
  EXPECT_EQ(ExportedDays(), (std::vector<std::string>{"20240103", "20240104", "20240105"}));
  EXPECT_EQ(StoredReportDay(), "05.01.2024");
  EXPECT_FALSE(std::filesystem::exists("123456_braki.kdw"));
  EXPECT_EQ(FinalNotice(), "Eksport zakonczono.");
}

// A receipt of 4 January whose positions are not in the books is not
// counted; the day is exported and the host names the missing file once,
// however often the run looks for it.
TEST_F(BooksOfTheDay, AReceiptWithoutItsPositionsIsNotCountedAndTheHostSaysSo) {
  std::string bytes;
  for (int i = 0; i < 2; ++i) {
    std::string record(static_cast<std::size_t>(tables::tspr::kTable.recordLength), '\0');
    veldra::books::SetText(record.data(), tables::tspr::kDate, "04.01.2024");
    veldra::books::SetDouble(record.data(), tables::tspr::kAmountA, 10000);
    veldra::books::SetInteger(record.data(), tables::tspr::kAdmission, 1);
    veldra::books::SetInteger(record.data(), tables::tspr::kPositionFile, 1);
    bytes += record;
  }
  WriteFile(books_ / "u24.UNR", bytes);
  Run();

  EXPECT_EQ(ExportedDays(), (std::vector<std::string>{"20240103", "20240104", "20240105"}));
  EXPECT_EQ(StoredReportDay(), "05.01.2024");
  EXPECT_EQ(Texts("books"), std::vector<std::string>{"Brak pliku ksiąg " + BooksPath("f1.PAR") + "."});
  EXPECT_EQ(FinalNotice(), "Eksport zakonczono.");
  const std::vector<std::string> lines = testing::ReadLines(FilesStartingWith(fs::current_path(), "QTRW")[1]);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "BIZ|0.000|0.000|0.000|0|0.000|0.000|") << "no document counted";
}

}  // namespace
}  // namespace kdwexport
