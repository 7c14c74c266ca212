// A host table that cannot be obtained: each collector shows its own box and
// gives up on what needs that table.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "books_fixture.h"
#include "collect/collectors.h"
#include "collect/product_helpers.h"
#include "host/veldra_host.h"
#include "table_rows.h"
#include "tests/support/case_name.h"

namespace kdwexport::collect {
namespace {

using namespace kdwexport::testing;

using veldra::testing::PrintTo;  // cases print as their names

// One document of every kind on the report day, one sold product with a
// card and a stock card.
class MissingTableTest : public BooksFixture {
 protected:
  void SetUp() override {
    BooksFixture::SetUp();
    Append("u24.UNR", RecordBytes(kTsprLength).Text(221, kReportDay).Float64(259, 10000).Int16(534, 1).Int32(980, 1));
    Append("f1.PAR", RecordBytes(kTsprDokLength).Text(123, "5").Int32(140, 1000).Int16(292, 1).Int16(294, 5));
    Append("u103.UNR", RecordBytes(kTsprKorLength).Text(230, kReportDay).Int32(732, 2));
    Append("u103.UNR", RecordBytes(kTsprKorLength).Text(230, kReportDay).Int32(732, 3));
    Append("f2.FAK", RecordBytes(kTsprKorDokLength).Text(123, "5").Int32(140, 1000).Int16(250, 1).Int16(252, 5));
    Append("u69.UNR", RecordBytes(kPZwrotLength).Text(19, kReportDay).Int32(671, 4));
    Append("f4.PAR", RecordBytes(kPZwrotDokLength).Int32(140, 1000).Int16(236, 1).Int16(238, 5));
    Append("u713.UNR", RecordBytes(kTzakLength).Text(237, kReportDay).Float64(275, 10000).Int32(897, 5));
    Append("p5.PZK", RecordBytes(kTzakDokLength).Text(123, "5").Int32(140, 1000).Int16(620, 1).Int16(622, 5));
    AddSwitch(1);
    AddCard(1, Card{.product = 5, .name = "Chleb", .code = "5", .purchasePrice = 30000});
    AddStockEntry(1, 5, StockEntry{kReportDay, 1000, 30000, 0});
  }
};

using Collector = int (*)(job::ExportJob&);

int Receipts(job::ExportJob& job) { return PrzegladajTspr(job, kReportDay, 24); }
int Corrections(job::ExportJob& job) { return PrzegladajKorekty(job, kReportDay); }
int Returns(job::ExportJob& job) { return PrzegladajZwrotyDoParag(job, kReportDay); }
int Purchases(job::ExportJob& job) { return PrzegladajTzak(job, kReportDay, 713); }
int Stock(job::ExportJob& job) {
  SeedSpr(job, SprExpected{100005, "00000000000005", 1000, 0, 0, 0, 1});
  return ZbierzDaneTowMag(job, kReportDay);
}

struct MissingCase {
  const char* name;
  int table;
  Collector collector;
  int result;
  const char* title;
  const char* text;
  int boxes;
  // 0: the host has no such table; otherwise records shorter than the
  // fields the collector reads, which it must not read past.
  int recordLength = 0;
};

class MissingTableBoxTest : public MissingTableTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingTableBoxTest, ShowsItsMessage) {
  const MissingCase& c = GetParam();
  ConfigureHost({{c.table, c.recordLength}});
  job::ExportJob job;

  EXPECT_EQ(c.collector(job), c.result);

  const auto& messages = hostlib::Messages();
  ASSERT_EQ(messages.size(), static_cast<std::size_t>(c.boxes));
  for (const hostlib::ShownMessage& message : messages) {
    EXPECT_EQ(message.kind, "box");
    EXPECT_EQ(message.title, c.title);
    EXPECT_EQ(message.text, c.text);
    EXPECT_EQ(message.style, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, MissingTableBoxTest,
    ::testing::Values(MissingCase{"Tspr", 44, Receipts, 0, "Błąd",
                                  "Błąd operacji dyskowej w PrzegladajTspr!\nOperacja niekompletna!", 1},
                      MissingCase{"TsprWithShortRecords", 44, Receipts, 0, "Błąd",
                                  "Błąd operacji dyskowej w PrzegladajTspr!\nOperacja niekompletna!", 1, 900},
                      MissingCase{"Tspr_dok", 45, Receipts, 0, "Błąd",
                                  "Błąd operacji dyskowej w PrzegladajTspr_dok!\nOperacja niekompletna!", 1},
                      MissingCase{"Tspr_kor", 46, Corrections, 0, "Błąd",
                                  "Błąd operacji dyskowej w PrzegladajKorekty!\nOperacja niekompletna!", 1},
                      // Shown once for each correction of the day: the scan goes on.
                      MissingCase{"Tspr_kor_dok", 47, Corrections, 1, "Błąd",
                                  "Błąd operacji dyskowej w PrzegladajKorektyDok!\nOperacja niekompletna!", 2},
                      MissingCase{"P_zwrot", 99, Returns, 0, "Błąd",
                                  "Błąd operacji dyskowej w PrzegladajZwrotyDoParag!\nOperacja niekompletna!", 1},
                      MissingCase{"p_zwrot_dok", 41, Returns, 1, "Błąd",
                                  "Błąd operacji dyskowej PrzegladajZwrotyDoParagDok!\nOperacja niekompletna!", 1},
                      MissingCase{"Tzak", 52, Purchases, 0, "Błąd",
                                  "Błąd operacji dyskowej w PrzegladajTzak!\nOperacja niekompletna!", 1},
                      MissingCase{"Tzak_dok", 53, Purchases, 0, "Błąd",
                                  "Błąd operacji dyskowej w PrzegladajTzak_dok!\nOperacja niekompletna!", 1},
                      MissingCase{"w3", 48, Stock, 0, "Błąd",
                                  "Błąd nr 1 operacji dyskowej w ZbierzDaneTowMag!\nOperacja niekompletna!", 1},
                      MissingCase{"k9InStock", 49, Stock, 0, "Błąd",
                                  "Błąd nr 2 operacji dyskowej w ZbierzDaneTowMag!\nOperacja niekompletna!", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MissingTableTest, MissingCardTableMeansNoCard) {
  ConfigureHost({{49, 0}});

  // The valuation finds no card table and takes no card, without a word.
  EXPECT_DOUBLE_EQ(ValueOrCardPrice(5, 1, 1000, 0), 0);
  EXPECT_TRUE(hostlib::Messages().empty());

  // The lookup itself shows its own notice.
  char card[kK9Length] = {};
  EXPECT_EQ(ZewMagazynWprowadz(-1, 1, 5, card, 0), 0);
  ASSERT_EQ(hostlib::Messages().size(), 1u);
  const hostlib::ShownMessage& message = hostlib::Messages().front();
  EXPECT_EQ(message.kind, "box");
  EXPECT_EQ(message.title, "Uwaga");
  EXPECT_EQ(message.text, "Błąd nr 2 operacji dyskowej w _ZewMagazynWprowadz!\nOperacja niekompletna!");
  EXPECT_EQ(message.style, 1);
}

TEST_F(MissingTableTest, MissingStockCardTableGivesNoStock) {
  ConfigureHost({{51, 0}});
  job::ExportJob job;

  EXPECT_EQ(Stock(job), 0);

  ExpectTable(job.tow, std::vector<TowExpected>{{100005, "00000000000005", "", "Chleb", "", 0, 0, ""}});
  EXPECT_EQ(job.mag.count, 0);
  EXPECT_TRUE(hostlib::Messages().empty());
}

}  // namespace
}  // namespace kdwexport::collect

namespace kdwexport::collect {
namespace {

using namespace kdwexport::testing;

int Invoices(job::ExportJob& job) { return PrzegladajTspr(job, kReportDay, 811); }

// A books file that is not there is a table without records: a table of
// document headers that is not there is counted (a day without any of them
// has books that cannot be reached), and a warehouse without its product
// cards, a document without its positions and a product without its stock
// card are passed over. A file that is there and cannot be read (a folder
// in its place) is recorded as the day's unreadable books, the product cards
// of a warehouse only when the day names its products; a table of document
// headers among them is counted as well (books whose header tables all
// cannot be opened cannot be reached).
struct AbsentFileCase {
  const char* name;
  const char* file;
  Collector collector;
  bool folderInItsPlace;  // a folder of that name instead of no file at all
  bool unreadable;        // the file is recorded as the day's unreadable books
  bool headerTable;       // a table of document headers, counted when it cannot be opened
  int hostReports;        // the host's reports about the books
};

class AbsentBooksFile : public MissingTableTest, public ::testing::WithParamInterface<AbsentFileCase> {};

TEST_P(AbsentBooksFile, IsATableWithoutRecordsUnlessItIsThere) {
  const AbsentFileCase& c = GetParam();
  std::filesystem::remove(books_ / c.file);
  if (c.folderInItsPlace) std::filesystem::create_directory(books_ / c.file);
  ConfigureHost();
  job::ExportJob job;

  c.collector(job);
  c.collector(job);  // the host reports a file once a run

  // The host names a books file as the books folder, '/' and the file's
  // name, which every system reads.
  const auto hostPath = [this](const char* file) { return books_.string() + "/" + file; };
  EXPECT_EQ(std::string(job.unreadableBooks), c.unreadable ? hostPath(c.file) : "");
  const bool counted = c.headerTable;
  EXPECT_EQ(job.missingHeaderTables, counted ? 2 : 0);
  EXPECT_EQ(std::string(job.firstMissingHeaderTable), counted ? hostPath(c.file) : "");
  const auto reports = MessagesOfKind("books");
  ASSERT_EQ(reports.size(), static_cast<std::size_t>(c.hostReports));
  for (const auto& report : reports) EXPECT_NE(report.text.find(hostPath(c.file)), std::string::npos) << report.text;
}

INSTANTIATE_TEST_SUITE_P(
    Files, AbsentBooksFile,
    ::testing::Values(AbsentFileCase{"ReceiptHeaders", "u24.UNR", Receipts, false, false, true, 1},
                      AbsentFileCase{"ReceiptHeadersAFolder", "u24.UNR", Receipts, true, true, true, 1},
                      AbsentFileCase{"InvoiceHeaders", "u811.UNR", Invoices, false, false, true, 1},
                      AbsentFileCase{"CorrectionHeaders", "u103.UNR", Corrections, false, false, true, 1},
                      AbsentFileCase{"CorrectionHeadersAFolder", "u103.UNR", Corrections, true, true, true, 1},
                      AbsentFileCase{"ReturnHeaders", "u69.UNR", Returns, false, false, true, 1},
                      AbsentFileCase{"PurchaseHeaders", "u713.UNR", Purchases, false, false, true, 1},
                      AbsentFileCase{"SwitchRecords", "u3.UNR", Stock, false, false, false, 1},
                      AbsentFileCase{"SwitchRecordsAFolder", "u3.UNR", Stock, true, true, false, 1},
                      AbsentFileCase{"CardsOfTheSoldProduct", "g1.MGR", Stock, false, false, false, 0},
                      AbsentFileCase{"CardsOfTheSoldProductAFolder", "g1.MGR", Stock, true, true, false, 1},
                      AbsentFileCase{"CardsOfAWarehouseNotSoldFromAFolder", "g2.MGR", Stock, true, false, false, 1},
                      AbsentFileCase{"ReceiptPositions", "f1.PAR", Receipts, false, false, false, 1},
                      AbsentFileCase{"ReceiptPositionsAFolder", "f1.PAR", Receipts, true, true, false, 1},
                      AbsentFileCase{"StockCard", "k1_5.KAR", Stock, false, false, false, 0},
                      AbsentFileCase{"StockCardAFolder", "k1_5.KAR", Stock, true, true, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The documents of a receipt whose positions are not there are not counted.
TEST_F(MissingTableTest, AReceiptWithoutItsPositionsIsNotCounted) {
  std::filesystem::remove(books_ / "f1.PAR");
  ConfigureHost();
  job::ExportJob job;
  EXPECT_EQ(Receipts(job), 1);
  EXPECT_EQ(job.ILOSC_PAR, 0);
  EXPECT_EQ(job.spr.count, 0);
}

}  // namespace
}  // namespace kdwexport::collect
