/*
 * Checks how PrzegladajZwrotyDoParag takes receipt returns off rows that are already in job.spr. A
 * test writes a return with AddReturn, usually puts a sold row in the table with SeedSpr, runs the
 * collector and compares the whole table. The sold rows must be there first, because a return only
 * lowers an existing row and does not create one. Quantity, purchase value and sale value go down,
 * while the price and the last number of the row stay as they were.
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

namespace kdwexport::collect {
namespace {

using namespace kdwexport::testing;

using veldra::testing::PrintTo;  // cases print as their names

// date is a view and does not own its text, so it must refer to characters that outlive the case,
// such as the day constants.
struct ReturnHeader {
  std::string_view date = kReportDay;
  int32_t positionFile = 1;
};

// Amounts of a return position are 32-bit integers, x10^4.
struct ReturnPosition {
  int32_t quantity = 0;
  int32_t value154 = 0;
  int32_t price186 = 0;
  // With product 5 this gives the key 100005 of kSoldFive, so a default position hits the seeded
  // row.
  int16_t warehouse = 1;
  int16_t product = 5;
};

// 5 units sold at 2.50 with purchase value 15.00.
const SprExpected kSoldFive{100005, "05901234123457", 5000, 2.5, 15.0, 12.5, 3};

class ReturnsTest : public BooksFixture {
 protected:
  // The position file follows the same f<number>.PAR pattern that AddSale uses for receipts, so a
  // test that stored both would need different numbers.
  void AddReturn(const ReturnHeader& h, const std::vector<ReturnPosition>& positions) {
    RecordBytes header(kPZwrotLength);
    header.Text(19, h.date).Int32(671, h.positionFile);
    Append("u69.UNR", header);
    for (const ReturnPosition& p : positions) {
      RecordBytes position(kPZwrotDokLength);
      position.Int32(140, p.quantity)
          .Int32(154, p.value154)
          .Int32(186, p.price186)
          .Int16(236, p.warehouse)
          .Int16(238, p.product);
      Append("f" + std::to_string(h.positionFile) + ".PAR", position);
    }
  }
};

struct ReturnCase {
  const char* name;
  ReturnHeader header;
  ReturnPosition position;
  SprExpected expected;
};

class ReturnTakesOffTest : public ReturnsTest, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(ReturnTakesOffTest, ReturnLowersTheSoldRow) {
  AddReturn(GetParam().header, {GetParam().position});
  job::ExportJob job;
  SeedSpr(job, kSoldFive);

  EXPECT_EQ(PrzegladajZwrotyDoParag(job, kReportDay), 1);

  ExpectTable(job.spr, std::vector<SprExpected>{GetParam().expected});
  // The seeded row did not touch the job totals, and a return must leave them at zero as well: it
  // changes the table only.
  EXPECT_EQ(job.ILOSC_PLU, 0);
  EXPECT_DOUBLE_EQ(job.WART_S_CZ, 0);
  EXPECT_DOUBLE_EQ(job.WART_S_CS, 0);
}

// In TwoOfFive the purchase value drops by 2 * 3.0 to 9.0 and the sale value by value154, 5.0, to
// 7.5. MoreThanSold shows that nothing stops at zero: 5000 - 7000 = -2000, 15.0 - 21.0 = -6.0 and
// 12.5 - 17.5 = -5.0. In LargeUnitPrice the raw product 5000000 * 5000 does not fit in 32 bits, so
// it has to be computed in a wider type: 15.0 - 2500.0 = -2485.0.
INSTANTIATE_TEST_SUITE_P(Returns, ReturnTakesOffTest,
                         ::testing::Values(ReturnCase{"TwoOfFive",
                                                      {},
                                                      {.quantity = 2000, .value154 = 50000, .price186 = 30000},
                                                      {100005, "05901234123457", 3000, 2.5, 9.0, 7.5, 3}},
                                           ReturnCase{"MoreThanSold",
                                                      {},
                                                      {.quantity = 7000, .value154 = 175000, .price186 = 30000},
                                                      {100005, "05901234123457", -2000, 2.5, -6.0, -5.0, 3}},
                                           ReturnCase{"LargeUnitPrice",
                                                      {},
                                                      {.quantity = 5000, .value154 = 0, .price186 = 5000000},
                                                      {100005, "05901234123457", 0, 2.5, -2485.0, 12.5, 3}},
                                           ReturnCase{"OtherDay",
                                                      {.date = kDayAfter},
                                                      {.quantity = 2000, .value154 = 50000, .price186 = 30000},
                                                      kSoldFive},
                                           ReturnCase{"PositionFileZero",
                                                      {.positionFile = 0},
                                                      {.quantity = 2000, .value154 = 50000, .price186 = 30000},
                                                      kSoldFive},
                                           ReturnCase{
                                               "PositionWithoutProduct",
                                               {},
                                               {.quantity = 2000, .value154 = 50000, .price186 = 30000, .product = 0},
                                               kSoldFive}),
                         [](const auto& info) { return std::string(info.param.name); });

// Product 6 gives key 100006, which is not in the table, so the return is ignored and the row of
// product 5 keeps its numbers.
TEST_F(ReturnsTest, ReturnOfUnsoldProductCreatesNothing) {
  AddReturn(ReturnHeader{}, {ReturnPosition{.quantity = 1000, .value154 = 10000, .price186 = 10000, .product = 6}});
  job::ExportJob job;
  SeedSpr(job, kSoldFive);

  EXPECT_EQ(PrzegladajZwrotyDoParag(job, kReportDay), 1);

  ExpectTable(job.spr, std::vector<SprExpected>{kSoldFive});
  EXPECT_EQ(job.ILOSC_PLU, 0);
}

// With no seeded row the search runs on an empty table and must leave it empty, without a negative
// row.
TEST_F(ReturnsTest, ReturnOnEmptyDayCreatesNothing) {
  AddReturn(ReturnHeader{}, {ReturnPosition{.quantity = 1000, .value154 = 10000, .price186 = 10000}});
  job::ExportJob job;
  EXPECT_EQ(PrzegladajZwrotyDoParag(job, kReportDay), 1);
  EXPECT_EQ(job.spr.count, 0);
}

class ReturnCardTest : public ReturnsTest, public ::testing::WithParamInterface<CardValueCase> {};

// A price186 of 0 makes the collector look up the purchase price on the product card. Only the
// purchase value depends on that card: quantity and sale value fall to 3000 and 7.5 either way.
TEST_P(ReturnCardTest, PositionWithoutPriceTakesCardPriceOff) {
  if (GetParam().withCard) AddCard(1, Card{.product = 5, .name = "Chleb", .purchasePrice = 30000});
  AddReturn(ReturnHeader{}, {ReturnPosition{.quantity = 2000, .value154 = 50000, .price186 = 0}});
  job::ExportJob job;
  SeedSpr(job, kSoldFive);

  PrzegladajZwrotyDoParag(job, kReportDay);

  ExpectTable(job.spr,
              std::vector<SprExpected>{{100005, "05901234123457", 3000, 2.5, GetParam().purchaseValue, 7.5, 3}});
}

// With the card, 3.0 * 2 units are taken off and 9.0 remains. Without it there is no price to use,
// so the purchase value stays at 15.0.
INSTANTIATE_TEST_SUITE_P(Cards, ReturnCardTest,
                         ::testing::Values(CardValueCase{"CardFound", true, 15.0 - 30000 * 0.0001 * 2000 * 0.001},
                                           CardValueCase{"NoCard", false, 15.0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kdwexport::collect
