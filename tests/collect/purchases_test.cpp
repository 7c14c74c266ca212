/*
 * Checks how PrzegladajTzak turns purchase documents into supplier and product rows in job.zak and
 * a running total in job.WART_Z_CZ. The tests write books, mostly through AddPurchase, as one
 * header record plus a position file that the header points to by number, and then run the
 * collector on a fresh ExportJob. The books have to be in place before the collector is called.
 * Raw amounts are ten-thousandths, so 100000 comes back as 10.0, while quantities stay in raw
 * thousandths.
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

// The same number is spelled out in the name u713.UNR in AddPurchase, so the two have to change
// together.
constexpr int kPurchases = 713;

// The defaults describe a document that is counted, so a case changes just the field it is about.
// Designated initialisers must follow the declaration order, so swapping nip and positionFile
// would break the cases that name both.
struct PurchaseHeader {
  std::string nip = "1234567890";
  bool basisSet = true;
  std::string date = kReportDay;
  double amount = 100000;
  int32_t positionFile = 1;
};

// 2500 at price 40000 is 2.5 units at 4.0, which makes 10.0 and is stored as 100000. Warehouse and
// product form the key of the result row as warehouse * 100000 + product: 2 and 15 give 200015.
struct PurchasePosition {
  std::string code = {};
  int32_t quantity = 1000;
  double price150 = 0;
  double value158 = 0;
  uint16_t rate166 = 0;
  double value176 = 0;
  int16_t warehouse = 0;
  int16_t product = 0;
};

class PurchasesTest : public BooksFixture {
 protected:
  // Two purchases with the same positionFile would append to one PZK file, and each header would
  // then lead to the positions of both. Tests with two documents therefore use numbers 1 and 2.
  void AddPurchase(const PurchaseHeader& h, const std::vector<PurchasePosition>& positions) {
    RecordBytes header(kTzakLength);
    header.Text(221, h.nip)
        .Byte(235, h.basisSet ? 1 : 0)
        .Text(237, h.date)
        .Float64(275, h.amount)
        .Int32(897, h.positionFile);
    Append("u713.UNR", header);
    for (const PurchasePosition& p : positions) {
      RecordBytes position(kTzakDokLength);
      // The first argument is the byte offset in the record. Fields such as price150 and rate166
      // carry that offset in their names.
      position.Text(123, p.code)
          .Int32(140, p.quantity)
          .Float64(150, p.price150)
          .Float64(158, p.value158)
          .Int16(166, static_cast<int16_t>(p.rate166))
          .Float64(176, p.value176)
          .Int16(620, p.warehouse)
          .Int16(622, p.product);
      Append("p" + std::to_string(h.positionFile) + ".PZK", position);
    }
  }

  // value158 is 10.0 and value176 is 9.0, so an expected value of 10.0 also shows that value158
  // was read, as the default basisSet of true demands.
  static PurchasePosition Flour() {
    return PurchasePosition{.code = "5900000000011",
                            .quantity = 2500,
                            .price150 = 40000,
                            .value158 = 100000,
                            .value176 = 90000,
                            .warehouse = 2,
                            .product = 15};
  }
};

struct HeaderFilterCase {
  const char* name;
  PurchaseHeader header;
  int32_t rows;
};

class PurchaseHeaderFilterTest : public PurchasesTest, public ::testing::WithParamInterface<HeaderFilterCase> {};

TEST_P(PurchaseHeaderFilterTest, OnlyDocumentsOfTheDayWithAnAmountCount) {
  // The position is valid and its file is written even for number 0, so an empty table can only
  // come from the header.
  AddPurchase(GetParam().header, {Flour()});
  job::ExportJob job;

  EXPECT_EQ(PrzegladajTzak(job, kReportDay, kPurchases), 1);

  EXPECT_EQ(job.zak.count, GetParam().rows);
  // The total adds up position values, not header amounts: the case with a header amount of 50
  // still expects 10.0.
  EXPECT_DOUBLE_EQ(job.WART_Z_CZ, GetParam().rows * 10.0);
}

// The amount is tested after rounding to two decimals: 49 is 0.0049 and becomes 0.00, while 50 is
// 0.005 and becomes 0.01.
INSTANTIATE_TEST_SUITE_P(Headers, PurchaseHeaderFilterTest,
                         ::testing::Values(HeaderFilterCase{"Taken", PurchaseHeader{}, 1},
                                           HeaderFilterCase{"PositionFileZero", PurchaseHeader{.positionFile = 0}, 0},
                                           HeaderFilterCase{"DayBefore", PurchaseHeader{.date = kDayBefore}, 0},
                                           HeaderFilterCase{"DayAfter", PurchaseHeader{.date = kDayAfter}, 0},
                                           HeaderFilterCase{"AmountZero", PurchaseHeader{.amount = 0}, 0},
                                           HeaderFilterCase{"AmountRoundsToZero", PurchaseHeader{.amount = 49}, 0},
                                           HeaderFilterCase{"SmallAmountRoundsUp", PurchaseHeader{.amount = 50}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The header passes here, so the positions are dropped one by one, the first for product 0 and the
// second for quantity 0.
TEST_F(PurchasesTest, PositionsWithoutProductOrQuantityAddNothing) {
  PurchasePosition noProduct = Flour();
  noProduct.product = 0;
  PurchasePosition noQuantity = Flour();
  noQuantity.quantity = 0;
  AddPurchase(PurchaseHeader{}, {noProduct, noQuantity});
  job::ExportJob job;

  EXPECT_EQ(PrzegladajTzak(job, kReportDay, kPurchases), 1);

  EXPECT_EQ(job.zak.count, 0);
  EXPECT_DOUBLE_EQ(job.WART_Z_CZ, 0);
}

TEST_F(PurchasesTest, TwoPositionsFromOneSupplierKeepTheFirstPrice) {
  PurchasePosition second = Flour();
  second.quantity = 1000;
  second.price150 = 45000;
  second.value158 = 45000;
  AddPurchase(PurchaseHeader{}, {Flour(), second});
  job::ExportJob job;

  PrzegladajTzak(job, kReportDay, kPurchases);

  // Quantities add up to 2500 + 1000 = 3500 and values to 10.0 + 4.5 = 14.5. The price stays at
  // 4.0 from the first position, so price times quantity need not equal the value of a merged row.
  ExpectTable(job.zak, std::vector<ZakExpected>{{"1234567890", 200015, "05900000000011", 3500, 4.0, 14.5}});
  EXPECT_DOUBLE_EQ(job.WART_Z_CZ, 14.5);
}

struct BasisCase {
  const char* name;
  bool basisSet;
  double price;
  double value;
};

class PurchasePriceBasisTest : public PurchasesTest, public ::testing::WithParamInterface<BasisCase> {};

// With the bit set, price150 and value158 are taken unchanged, both 122.0. With it clear, price150
// is divided by 1.22 and the value comes from value176, which is already 100.0.
TEST_P(PurchasePriceBasisTest, BitSelectsPriceAndValue) {
  // Rate code 1 is 22%: the gross price 122.00 is 100.00 net.
  AddPurchase(PurchaseHeader{.basisSet = GetParam().basisSet}, {PurchasePosition{.code = "77",
                                                                                 .quantity = 1000,
                                                                                 .price150 = 1220000,
                                                                                 .value158 = 1220000,
                                                                                 .rate166 = 1,
                                                                                 .value176 = 1000000,
                                                                                 .warehouse = 0,
                                                                                 .product = 3}});
  job::ExportJob job;

  PrzegladajTzak(job, kReportDay, kPurchases);

  ExpectTable(job.zak,
              std::vector<ZakExpected>{{"1234567890", 3, "00000000000077", 1000, GetParam().price, GetParam().value}});
  EXPECT_DOUBLE_EQ(job.WART_Z_CZ, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Bases, PurchasePriceBasisTest,
                         ::testing::Values(BasisCase{"BitSetTakesPriceAndValueAsTheyStand", true, 122.0, 122.0},
                                           BasisCase{"BitClearConvertsPriceAndTakesOtherValue", false, 100.0, 100.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Dashes are dropped before suppliers are compared, so both documents feed one row: 2500 + 2500 =
// 5000 and 10.0 + 10.0 = 20.0. The first price is kept across documents too, so the later 5.0 does
// not show.
TEST_F(PurchasesTest, DashedAndPlainNipAreOneSupplier) {
  AddPurchase(PurchaseHeader{.nip = "123-456-78-90", .positionFile = 1}, {Flour()});
  PurchasePosition later = Flour();
  later.price150 = 50000;
  AddPurchase(PurchaseHeader{.nip = "1234567890", .positionFile = 2}, {later});
  job::ExportJob job;

  PrzegladajTzak(job, kReportDay, kPurchases);

  ExpectTable(job.zak, std::vector<ZakExpected>{{"1234567890", 200015, "05900000000011", 5000, 4.0, 20.0}});
  EXPECT_DOUBLE_EQ(job.WART_Z_CZ, 20.0);
}

// The product is the same in both documents, so only the supplier number separates the rows. They
// follow the order of the headers, not the order of the numbers.
TEST_F(PurchasesTest, TwoSuppliersGiveTwoRowsInOrderOfAppearance) {
  AddPurchase(PurchaseHeader{.nip = "987-654-32-10", .positionFile = 1}, {Flour()});
  PurchasePosition other = Flour();
  other.price150 = 50000;
  other.value158 = 50000;
  AddPurchase(PurchaseHeader{.nip = "1234567890", .positionFile = 2}, {other});
  job::ExportJob job;

  PrzegladajTzak(job, kReportDay, kPurchases);

  ExpectTable(job.zak, std::vector<ZakExpected>{{"9876543210", 200015, "05900000000011", 2500, 4.0, 10.0},
                                                {"1234567890", 200015, "05900000000011", 2500, 5.0, 5.0}});
  EXPECT_DOUBLE_EQ(job.WART_Z_CZ, 15.0);
}

TEST_F(PurchasesTest, FiftyFirstRowGrowsTheTable) {
  std::vector<PurchasePosition> positions;
  for (int16_t product = 1; product <= 51; ++product)
    positions.push_back(
        PurchasePosition{.code = "9", .quantity = 1000, .value158 = 10000, .warehouse = 1, .product = product});
  AddPurchase(PurchaseHeader{}, positions);
  job::ExportJob job;

  PrzegladajTzak(job, kReportDay, kPurchases);

  EXPECT_EQ(job.zak.count, 51);
  // The 51st row leaves room for 100. Checking rows[50] afterwards shows that the new row landed
  // in the grown table.
  EXPECT_EQ(job.zak.capacity, 100);
  ExpectRow(job.zak.rows[50], ZakExpected{"1234567890", 100051, "00000000000009", 1000, 0, 1.0});
  EXPECT_DOUBLE_EQ(job.WART_Z_CZ, 51.0);
}

// Empty books are a normal result: the collector returns 1, shows no message and leaves
// unreadableBooks empty.
TEST_F(PurchasesTest, DayWithoutDocuments) {
  veldra::testing::WriteEmptyBooks(books_);
  job::ExportJob job;
  EXPECT_EQ(PrzegladajTzak(job, kReportDay, kPurchases), 1);
  EXPECT_EQ(job.zak.count, 0);
  EXPECT_DOUBLE_EQ(job.WART_Z_CZ, 0);
  EXPECT_TRUE(hostlib::Messages().empty());
  EXPECT_STREQ(job.unreadableBooks, "") << "an empty table is readable books";
}

}  // namespace
}  // namespace kdwexport::collect
