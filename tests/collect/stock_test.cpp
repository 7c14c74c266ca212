/*
 * Checks how ZbierzDaneTowMag walks the product cards and fills job.tow with product data and
 * job.mag with stock for products that were sold or bought. The sold and bought tables are its
 * input, so the tests seed job.spr or job.zak before the call. Switch records decide whether the
 * walk runs at all, and the cards and stock entries come from the books written through the
 * fixture. StockFromCard, the step that works out the stock of one card, is also tested directly.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "binding/host_binding.h"
#include "books_fixture.h"
#include "collect/collectors.h"
#include "collect/document_steps.h"
#include "host/veldra_host.h"
#include "table_rows.h"
#include "tests/support/case_name.h"

namespace kdwexport::collect {
namespace {

using namespace kdwexport::testing;

using veldra::testing::PrintTo;  // cases print as their names

// A name of 50 characters; the TOW row keeps the first 40.
const std::string kName50 = "Chleb razowy na zakwasie zytnim, krojony 500 g pak";
const std::string kName40 = "Chleb razowy na zakwasie zytnim, krojony";

// Several texts are longer than the row can hold, so this card tests the cuts as well: plu keeps 7
// characters, unit 5 and pkwiu 20.
Card Bread() {
  return Card{.product = 5,
              .name = kName50,
              .code = "5901234123457",
              .plu = "123456789",
              .unit = "szt.xyz",
              .vatCode = 33,
              .group = -3,
              .pkwiu = "PKWiU 10.71.11.0 pieczywo"};
}
// The row holds 23 where the card has vatCode 33, so the code is translated and not copied. The
// group keeps its sign.
const TowExpected kBreadTow{100005, "05901234123457", "1234567", kName40, "szt.x", 23, -3, "PKWiU 10.71.11.0 pie"};
const SprExpected kBreadSold{100005, "05901234123457", 2000, 2.5, 6.0, 5.0, 1};

class StockTest : public BooksFixture {};

TEST_F(StockTest, SoldProductGetsItsCardAndTheStockOfTheReportDay) {
  AddSwitch(1);
  AddCard(1, Bread());
  // Each entry gives a date, the quantity left after it, the value that came in and the value that
  // went out. The quantity is read from the last entry that counts, while the value is summed over
  // them.
  AddStockEntry(1, 5, StockEntry{kDayBefore, 4000, 80000, 0});
  AddStockEntry(1, 5, StockEntry{"", 9999, 5000000, 0});
  AddStockEntry(1, 5, StockEntry{kReportDay, 3000, 0, 20000});
  AddStockEntry(1, 5, StockEntry{kDayAfter, 1000, 0, 40000});
  // Entries after the first later one are not read any more.
  AddStockEntry(1, 5, StockEntry{kReportDay, 7777, 10000, 0});
  job::ExportJob job;
  SeedSpr(job, kBreadSold);

  EXPECT_EQ(ZbierzDaneTowMag(job, kReportDay), 0);

  ExpectTable(job.tow, std::vector<TowExpected>{kBreadTow});
  // The quantity is that of the report day, 3000, and the value is 80000 - 20000 = 60000 in raw
  // units, not divided by 10^4. The entry without a date adds neither its quantity nor its
  // 5000000.
  ExpectTable(job.mag, std::vector<MagExpected>{{100005, "05901234123457", 3000, 60000}});
  EXPECT_TRUE(hostlib::Messages().empty());
}

struct StockCase {
  const char* name;
  std::vector<StockEntry> entries;
};

class StockNotAboveZeroTest : public StockTest, public ::testing::WithParamInterface<StockCase> {};

// A missing or non-positive stock affects only job.mag. The product was sold, so its row in
// job.tow is still needed.
TEST_P(StockNotAboveZeroTest, ProductGetsTowRowButNoMagRow) {
  AddSwitch(1);
  AddCard(1, Bread());
  for (const StockEntry& entry : GetParam().entries) AddStockEntry(1, 5, entry);
  job::ExportJob job;
  SeedSpr(job, kBreadSold);

  ZbierzDaneTowMag(job, kReportDay);

  ExpectTable(job.tow, std::vector<TowExpected>{kBreadTow});
  EXPECT_EQ(job.mag.count, 0);
}

INSTANTIATE_TEST_SUITE_P(Stock, StockNotAboveZeroTest,
                         ::testing::Values(StockCase{"Zero", {{kDayBefore, 2000, 40000, 0}, {kReportDay, 0, 0, 40000}}},
                                           StockCase{"Negative", {{kReportDay, -1500, 0, 30000}}},
                                           StockCase{"OnlyLaterEntries", {{kDayAfter, 5000, 100000, 0}}},
                                           StockCase{"OnlyEntriesWithoutDate", {{"", 5000, 100000, 0}}},
                                           StockCase{"NoStockCard", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StockTest, StockFromCardSumsValueUpToTheLastEntryOfTheDay) {
  AddStockEntry(2, 9, StockEntry{"01.03.2024", 1000, 20000, 0});
  AddStockEntry(2, 9, StockEntry{kReportDay, 4000, 60000, 0});
  AddStockEntry(2, 9, StockEntry{kReportDay, 2500, 0, 30000});
  AddStockEntry(2, 9, StockEntry{kDayAfter, 0, 0, 50000});
  RecordBytes card(kK9Length);
  card.Int16(1022, 9);
  // Starting from -1 shows that the function sets value itself and does not add to what the caller
  // passed.
  double value = -1;
  job::ExportJob job;

  // The value is 20000 + 60000 - 30000 = 50000. Of two entries on the same day the later one gives
  // the quantity, so 2500 is expected and not 4000.
  EXPECT_EQ(StockFromCard(job, kReportDay, 2, Record(card.bytes().data()), value), 2500);
  EXPECT_DOUBLE_EQ(value, 50000);
}

// The card for product 5 has neither a sale nor a purchase, and the sold key 300009 has no card.
// Only 100006 has both a movement and a card, and a purchase alone is enough.
TEST_F(StockTest, ProductsNeitherSoldNorBoughtAreLeftOut) {
  AddSwitch(1);
  AddCard(1, Bread());
  AddCard(1, Card{.product = 6, .name = "Bulka", .code = "6"});
  job::ExportJob job;
  SeedZak(job, ZakExpected{"1234567890", 100006, "00000000000006", 1000, 1.0, 1.0});
  // A sold product that has no card in any warehouse.
  SeedSpr(job, SprExpected{300009, "00000000000009", 1000, 1.0, 1.0, 1.0, 1});

  ZbierzDaneTowMag(job, kReportDay);

  ExpectTable(job.tow, std::vector<TowExpected>{{100006, "00000000000006", "", "Bulka", "", 0, 0, ""}});
  EXPECT_EQ(job.mag.count, 0);
}

TEST_F(StockTest, EmptyCardIsSkipped) {
  AddSwitch(1);
  AddCard(1, Card{.product = 0, .name = "pusta", .code = "1"});
  job::ExportJob job;
  // Key 100000 is what warehouse 1 and product 0 would give. With it among the sold products, only
  // the check for product 0 can keep the card out.
  SeedSpr(job, SprExpected{100000, "00000000000001", 1000, 1.0, 1.0, 1.0, 1});

  ZbierzDaneTowMag(job, kReportDay);

  EXPECT_EQ(job.tow.count, 0);
}

// The cards are written for warehouse 5 first, yet the rows come out with warehouse 1 first. Key
// 500007 is in both the sold and the bought table and must still give one row.
TEST_F(StockTest, BoughtAndSoldProductGetsOneRowOfEachInWarehouseOrder) {
  AddSwitch(1);
  AddCard(5, Card{.product = 7, .name = "Mleko", .code = "5900000000070", .unit = "l", .vatCode = 2, .group = 4});
  AddCard(1, Bread());
  AddStockEntry(5, 7, StockEntry{kDayBefore, 12000, 240000, 0});
  AddStockEntry(1, 5, StockEntry{kDayBefore, 3000, 60000, 0});
  job::ExportJob job;
  SeedSpr(job, SprExpected{500007, "05900000000070", 1000, 2.0, 2.0, 2.0, 1});
  SeedZak(job, ZakExpected{"1234567890", 500007, "05900000000070", 12000, 2.0, 24.0});
  SeedZak(job, ZakExpected{"1234567890", 100005, "05901234123457", 3000, 2.0, 6.0});

  ZbierzDaneTowMag(job, kReportDay);

  ExpectTable(job.tow, std::vector<TowExpected>{kBreadTow, {500007, "05900000000070", "", "Mleko", "l", 7, 4, ""}});
  ExpectTable(job.mag, std::vector<MagExpected>{{100005, "05901234123457", 3000, 60000},
                                                {500007, "05900000000070", 12000, 240000}});
}

struct SwitchCase {
  const char* name;
  std::vector<uint8_t> switches;
  int32_t rows;
};

class StockSwitchTest : public StockTest, public ::testing::WithParamInterface<SwitchCase> {};

// A switch of 0 does not start the walk, and the first other value does. Further switches must not
// repeat it, or the rows would double. The result is 0 whether or not the walk ran.
TEST_P(StockSwitchTest, WalkRunsOnlyAtASwitchRecord) {
  for (uint8_t value : GetParam().switches) AddSwitch(value);
  AddCard(1, Bread());
  AddStockEntry(1, 5, StockEntry{kDayBefore, 3000, 60000, 0});
  job::ExportJob job;
  SeedSpr(job, kBreadSold);

  EXPECT_EQ(ZbierzDaneTowMag(job, kReportDay), 0);

  EXPECT_EQ(job.tow.count, GetParam().rows);
  EXPECT_EQ(job.mag.count, GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(Switches, StockSwitchTest,
                         ::testing::Values(SwitchCase{"NoSwitchFile", {}, 0}, SwitchCase{"OnlyZeroSwitches", {0, 0}, 0},
                                           SwitchCase{"SwitchAfterZeroOnes", {0, 0, 1}, 1},
                                           SwitchCase{"SeveralSwitchesWalkOnce", {1, 2, 3}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StockTest, WalkPutsBackTheCurrentWarehouse) {
  AddSwitch(1);
  AddCard(1, Bread());
  job::ExportJob job;
  SeedSpr(job, kBreadSold);
  *hostsvc::CurrentWarehouse() = 42;

  ZbierzDaneTowMag(job, kReportDay);

  // The walk may change this shared host value, so the caller must find its own 42 again. The row
  // count below proves that the walk did run.
  EXPECT_EQ(*hostsvc::CurrentWarehouse(), 42);
  EXPECT_EQ(job.tow.count, 1);
}

TEST_F(StockTest, FiftyFirstProductGrowsTowAndMag) {
  AddSwitch(1);
  job::ExportJob job;
  for (int16_t product = 1; product <= 51; ++product) {
    AddCard(0, Card{.product = product, .name = "T", .code = std::to_string(product)});
    AddStockEntry(0, product, StockEntry{kReportDay, 1000, 10000, 0});
    // The sold row carries the code "0", while the result shows the card's own code. Products are
    // thus matched by key, and the code is taken from the card.
    SeedSpr(job, SprExpected{static_cast<uint32_t>(product), "0", 1000, 1.0, 1.0, 1.0, 1});
  }

  ZbierzDaneTowMag(job, kReportDay);

  EXPECT_EQ(job.tow.count, 51);
  EXPECT_EQ(job.tow.capacity, 100);
  EXPECT_EQ(job.mag.count, 51);
  EXPECT_EQ(job.mag.capacity, 100);
  ExpectRow(job.mag.rows[50], MagExpected{51, "00000000000051", 1000, 10000});
}

}  // namespace
}  // namespace kdwexport::collect
