/*
 * Checks how PrzegladajTspr gathers invoices and receipts of one day into product rows in job.spr
 * and into the document and product totals of the job. AddSale writes a header and its positions,
 * and the collector is then run once for each kind of document. Runs on the same ExportJob add to
 * each other, so the order of the kinds decides which price a shared product keeps. Document
 * totals come from the headers and product totals from the positions, and the two are not
 * reconciled.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "books_fixture.h"
#include "collect/collectors.h"
#include "host/veldra_host.h"
#include "table_rows.h"
#include "tests/support/case_name.h"
#include "tests/support/empty_books.h"

namespace kdwexport::collect {
namespace {

using namespace kdwexport::testing;

using veldra::testing::PrintTo;  // cases print as their names

// The kind number is part of the header file name, u811.UNR or u24.UNR, and AddSale also picks the
// extension of the position file by it.
constexpr int kInvoices = 811;
constexpr int kReceipts = 24;

// The defaults make a document that is counted with a total of 10.0. Unlike the purchase header,
// basisSet starts as false here.
struct SaleHeader {
  std::string date = kReportDay;
  int32_t positionFile = 1;
  double amountA = 100000;
  double amountB = 0;
  // Bit 0x0800 admits a document even when admission is 0.
  uint16_t status = 0;
  int16_t admission = 1;
  bool basisSet = false;
};

// A position left at its defaults has product 0 and would be skipped, so a test that expects a row
// must set product. Amounts are scaled by 10^4 and quantity by 10^3.
struct SalePosition {
  std::string code = {};
  int32_t quantity = 1000;
  double price150 = 0;
  double value158 = 0;
  double value176 = 0;
  double price192 = 0;
  double purchase226 = 0;
  int16_t warehouse = 0;
  int16_t product = 0;
};

class SalesTest : public BooksFixture {
 protected:
  // A sales document: its header in the kind's header file, its positions in
  // its own position file.
  void AddSale(int kind, const SaleHeader& h, const std::vector<SalePosition>& positions) {
    RecordBytes header(kTsprLength);
    header.Byte(219, h.basisSet ? 1 : 0)
        .Text(221, h.date)
        .Float64(259, h.amountA)
        .Float64(379, h.amountB)
        .Int16(389, static_cast<int16_t>(h.status))
        .Int16(534, h.admission)
        .Int32(980, h.positionFile);
    Append("u" + std::to_string(kind) + ".UNR", header);
    // Invoices and receipts with the same number go to different files, f1.FAK and f1.PAR, so one
    // test can store both without mixing their positions.
    const std::string file = "f" + std::to_string(h.positionFile) + (kind == kInvoices ? ".FAK" : ".PAR");
    for (const SalePosition& p : positions) {
      RecordBytes position(kTsprDokLength);
      position.Text(123, p.code)
          .Int32(140, p.quantity)
          .Float64(150, p.price150)
          .Float64(158, p.value158)
          .Float64(176, p.value176)
          .Float64(192, p.price192)
          .Float64(226, p.purchase226)
          .Int16(292, p.warehouse)
          .Int16(294, p.product);
      Append(file, position);
    }
  }

  // Two units at 2.5 with sale value 5.0 and purchase value 3.0, under key 1 * 100000 + 5 =
  // 100005.
  static SalePosition Bread() {
    return SalePosition{.code = "5901234123457",
                        .quantity = 2000,
                        .price150 = 25000,
                        .value158 = 50000,
                        .purchase226 = 30000,
                        .warehouse = 1,
                        .product = 5};
  }
};

// The unnamed namespace keeps this type apart from the HeaderFilterCase in purchases_test.cpp,
// which has other fields.
struct HeaderFilterCase {
  const char* name;
  SaleHeader header;
  // One number serves for documents, rows and products, because each case stores one document with
  // one position.
  int32_t counted;
};

class SalesHeaderFilterTest : public SalesTest, public ::testing::WithParamInterface<HeaderFilterCase> {};

TEST_P(SalesHeaderFilterTest, OnlyAdmittedDocumentsOfTheDayCount) {
  AddSale(kReceipts, GetParam().header, {Bread()});
  job::ExportJob job;

  EXPECT_EQ(PrzegladajTspr(job, kReportDay, kReceipts), 1);

  EXPECT_EQ(job.ILOSC_PAR, GetParam().counted);
  EXPECT_EQ(job.spr.count, GetParam().counted);
  EXPECT_EQ(job.ILOSC_PLU, GetParam().counted);
  // WART_PAR comes from the header, so a case that is counted must have amounts that add up to
  // 100000.
  EXPECT_DOUBLE_EQ(job.WART_PAR, GetParam().counted * 10.0);
}

// A document without admission is dropped when status has every bit but 0x0800, and taken when it
// has that bit alone. The amount limit works on the rounded value in both directions: 49 and -49
// are 0.0049 and -0.0049, and both become zero.
INSTANTIATE_TEST_SUITE_P(
    Headers, SalesHeaderFilterTest,
    ::testing::Values(HeaderFilterCase{"Admitted", SaleHeader{}, 1},
                      HeaderFilterCase{"PositionFileZero", SaleHeader{.positionFile = 0}, 0},
                      HeaderFilterCase{"DayBefore", SaleHeader{.date = kDayBefore}, 0},
                      HeaderFilterCase{"DayAfter", SaleHeader{.date = kDayAfter}, 0},
                      HeaderFilterCase{"EmptyDate", SaleHeader{.date = ""}, 0},
                      HeaderFilterCase{"AmountRoundsToZero", SaleHeader{.amountA = 49}, 0},
                      HeaderFilterCase{"NegativeAmountRoundsToZero", SaleHeader{.amountA = -49}, 0},
                      HeaderFilterCase{"AdmissionAndStatusBitClear", SaleHeader{.status = 0xF7FF, .admission = 0}, 0},
                      HeaderFilterCase{"AdmittedByStatusBit", SaleHeader{.status = 0x0800, .admission = 0}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// WART_PAR is the sum of both header amounts: 50 + 99950 = 100000, which is 10.0.
TEST_F(SalesTest, DocumentOfSmallAmountThatRoundsAboveZeroCounts) {
  AddSale(kReceipts, SaleHeader{.amountA = 50, .amountB = 99950}, {Bread()});
  job::ExportJob job;
  PrzegladajTspr(job, kReportDay, kReceipts);
  EXPECT_EQ(job.ILOSC_PAR, 1);
  EXPECT_DOUBLE_EQ(job.WART_PAR, 10.0);
}

// The document is counted from its header, (100000 + 25000) / 10000 = 12.5, even though neither
// position leaves a row or adds to the product totals.
TEST_F(SalesTest, DocumentWithOnlySkippedPositionsStillCounts) {
  SalePosition noProduct = Bread();
  noProduct.product = 0;
  SalePosition noQuantity = Bread();
  noQuantity.quantity = 0;
  AddSale(kReceipts, SaleHeader{.amountA = 100000, .amountB = 25000}, {noProduct, noQuantity});
  job::ExportJob job;

  EXPECT_EQ(PrzegladajTspr(job, kReportDay, kReceipts), 1);

  EXPECT_EQ(job.ILOSC_PAR, 1);
  EXPECT_DOUBLE_EQ(job.WART_PAR, 12.5);
  EXPECT_EQ(job.spr.count, 0);
  EXPECT_EQ(job.ILOSC_PLU, 0);
  EXPECT_DOUBLE_EQ(job.WART_S_CZ, 0);
  EXPECT_DOUBLE_EQ(job.WART_S_CS, 0);
}

// With no positions the loop in AddSale never runs, so f7.PAR does not exist. That differs from a
// file whose positions are all skipped: this document is left out of the count and the total, yet
// the call still returns 1.
TEST_F(SalesTest, DocumentWithoutPositionFileIsNotCounted) {
  AddSale(kReceipts, SaleHeader{.positionFile = 7}, {});
  job::ExportJob job;
  EXPECT_EQ(PrzegladajTspr(job, kReportDay, kReceipts), 1);
  EXPECT_EQ(job.ILOSC_PAR, 0);
  EXPECT_DOUBLE_EQ(job.WART_PAR, 0);
}

TEST_F(SalesTest, DayWithoutDocuments) {
  veldra::testing::WriteEmptyBooks(books_);
  job::ExportJob job;
  EXPECT_EQ(PrzegladajTspr(job, kReportDay, kReceipts), 1);
  EXPECT_EQ(PrzegladajTspr(job, kReportDay, kInvoices), 1);
  EXPECT_EQ(job.spr.count, 0);
  EXPECT_EQ(job.ILOSC_PAR, 0);
  EXPECT_EQ(job.ILOSC_PLU, 0);
  EXPECT_TRUE(hostlib::Messages().empty());
  EXPECT_STREQ(job.unreadableBooks, "") << "an empty table is readable books";
}

TEST_F(SalesTest, TwoPositionsOfOneProductMakeOneRowWithTheFirstPrice) {
  SalePosition second = Bread();
  second.quantity = 1000;
  second.price150 = 27000;
  second.value158 = 27000;
  second.purchase226 = 16000;
  AddSale(kReceipts, SaleHeader{.amountA = 770000, .amountB = 0}, {Bread(), second});
  job::ExportJob job;

  EXPECT_EQ(PrzegladajTspr(job, kReportDay, kReceipts), 1);

  // Quantity is 2000 + 1000, purchase value 3.0 + 1.6 = 4.6 and sale value 5.0 + 2.7 = 7.7. The
  // last number counts the positions merged into the row, while ILOSC_PLU below counts the row
  // once.
  ExpectTable(job.spr, std::vector<SprExpected>{{100005, "05901234123457", 3000, 2.5, 4.6, 7.7, 2}});
  EXPECT_EQ(job.ILOSC_PAR, 1);
  EXPECT_EQ(job.ILOSC_PLU, 1);
  EXPECT_DOUBLE_EQ(job.WART_S_CZ, 4.6);
  EXPECT_DOUBLE_EQ(job.WART_S_CS, 7.7);
  // The header amount is ten times the sum of the positions, which shows that WART_PAR does not
  // come from them.
  EXPECT_DOUBLE_EQ(job.WART_PAR, 77.0);
}

struct BasisCase {
  const char* name;
  int kind;
  bool basisSet;
  double price;
  double saleValue;
};

class SalesPriceBasisTest : public SalesTest, public ::testing::WithParamInterface<BasisCase> {};

// The four amounts are all different, so the result tells which fields were read: price192 and
// value176 with the bit set, price150 and value158 with it clear. The purchase value of 0.5 does
// not depend on the bit, and both kinds follow the same rule.
TEST_P(SalesPriceBasisTest, BitSelectsPriceAndValueFields) {
  const BasisCase& c = GetParam();
  AddSale(c.kind, SaleHeader{.basisSet = c.basisSet},
          {SalePosition{.code = "123",
                        .quantity = 1000,
                        .price150 = 11000,
                        .value158 = 22000,
                        .value176 = 33000,
                        .price192 = 44000,
                        .purchase226 = 5000,
                        .warehouse = 3,
                        .product = 17}});
  job::ExportJob job;
  PrzegladajTspr(job, kReportDay, c.kind);
  ExpectTable(job.spr, std::vector<SprExpected>{{300017, "00000000000123", 1000, c.price, 0.5, c.saleValue, 1}});
  EXPECT_DOUBLE_EQ(job.WART_S_CS, c.saleValue);
}

INSTANTIATE_TEST_SUITE_P(Bases, SalesPriceBasisTest,
                         ::testing::Values(BasisCase{"InvoiceBitSet", kInvoices, true, 4.4, 3.3},
                                           BasisCase{"InvoiceBitClear", kInvoices, false, 1.1, 2.2},
                                           BasisCase{"ReceiptBitSet", kReceipts, true, 4.4, 3.3},
                                           BasisCase{"ReceiptBitClear", kReceipts, false, 1.1, 2.2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SalesTest, InvoiceFirstKeepsItsPriceWhenReceiptFollows) {
  const SalePosition position{.code = "5901234123457",
                              .quantity = 1000,
                              .price150 = 11000,
                              .value158 = 22000,
                              .value176 = 33000,
                              .price192 = 44000,
                              .purchase226 = 10000,
                              .warehouse = 1,
                              .product = 5};
  AddSale(kInvoices, SaleHeader{.basisSet = true}, {position});
  AddSale(kReceipts, SaleHeader{.basisSet = false}, {position});
  job::ExportJob job;

  // Invoices run first, so the row keeps their price of 4.4. Swapping the two calls would leave
  // 1.1 instead, while the sale value would still be 3.3 + 2.2 = 5.5.
  PrzegladajTspr(job, kReportDay, kInvoices);
  PrzegladajTspr(job, kReportDay, kReceipts);

  ExpectTable(job.spr, std::vector<SprExpected>{{100005, "05901234123457", 2000, 4.4, 2.0, 5.5, 2}});
  EXPECT_EQ(job.ILOSC_PAR, 2);
  EXPECT_EQ(job.ILOSC_PLU, 1);
}

class SalesCardValueTest : public SalesTest, public ::testing::WithParamInterface<CardValueCase> {};

// A purchase226 of 0 means that the value is worked out from the card price: 3.0 * 2 units = 6.0.
// Without a card it stays 0, and the row is still created with its quantity and sale value.
TEST_P(SalesCardValueTest, PositionWithoutPurchaseValueTakesCardPrice) {
  if (GetParam().withCard) AddCard(1, Card{.product = 5, .name = "Chleb", .purchasePrice = 30000});
  SalePosition position = Bread();
  position.purchase226 = 0;
  AddSale(kReceipts, SaleHeader{}, {position});
  job::ExportJob job;

  PrzegladajTspr(job, kReportDay, kReceipts);

  ExpectTable(job.spr,
              std::vector<SprExpected>{{100005, "05901234123457", 2000, 2.5, GetParam().purchaseValue, 5.0, 1}});
  EXPECT_DOUBLE_EQ(job.WART_S_CZ, GetParam().purchaseValue);
}

INSTANTIATE_TEST_SUITE_P(Cards, SalesCardValueTest,
                         ::testing::Values(CardValueCase{"CardFound", true, 30000 * 0.0001 * 2000 * 0.001},
                                           CardValueCase{"NoCard", false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SalesTest, FiftyFirstProductGrowsTheTable) {
  std::vector<SalePosition> positions;
  // The warehouse stays 0, so the key equals the product number and the rows can be checked as 1
  // to 51.
  for (int16_t product = 1; product <= 51; ++product)
    positions.push_back(SalePosition{.code = std::to_string(product), .quantity = 1000, .product = product});
  AddSale(kReceipts, SaleHeader{}, positions);
  job::ExportJob job;

  PrzegladajTspr(job, kReportDay, kReceipts);

  EXPECT_EQ(job.spr.count, 51);
  EXPECT_EQ(job.spr.capacity, 100);
  EXPECT_EQ(job.ILOSC_PLU, 51);
  ExpectRow(job.spr.rows[0], SprExpected{1, "00000000000001", 1000, 0, 0, 0, 1});
  // The codes are padded with zeros on the left to 14 characters, and the first row must have kept
  // its content after the table grew.
  ExpectRow(job.spr.rows[50], SprExpected{51, "00000000000051", 1000, 0, 0, 0, 1});
}

}  // namespace
}  // namespace kdwexport::collect
