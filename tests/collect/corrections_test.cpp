/*
 * Checks how PrzegladajKorekty folds a day's correction documents into the job's table of sold
 * products. A test writes a header and its positions as raw host records, may seed a row as if the
 * product had been sold that day, then runs the collector and compares the whole table. The
 * seeding has to come before the run, because a correction is merged into the row of its product
 * and a new row is added only when there is none.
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

// The defaults make a document that the collector takes in, dated on the report day and with a
// position file, so that a skip case spoils one field only.
struct CorrectionHeader {
  // Becomes byte 228 of the header. When set, price192 counts as it stands and value176 is the
  // sales value; when clear, price192 is gross and value158 is the sales value.
  bool basisSet = true;
  std::string date = kReportDay;
  int32_t positionFile = 1;
};

struct CorrectionPosition {
  std::string code = "5901234123457";
  // In thousandths, so 5000 is 5 units; the values and the price are in ten-thousandths, so 20000
  // is 2.00.
  int32_t quantity = 0;
  double value158 = 0;
  uint16_t rate166 = 0;
  double value176 = 0;
  uint16_t kind184 = 1;
  double price192 = 0;
  int16_t warehouse = 1;
  int16_t product = 5;
};

// Kind 1 takes 5 units off at 2.00 a unit, kind 2 adds 3 units back.
CorrectionPosition TakeFive() {
  // The two values differ, 9.00 against 10.00, so the sales value in the result shows which one
  // was taken.
  return CorrectionPosition{.quantity = 5000, .value158 = 90000, .value176 = 100000, .kind184 = 1, .price192 = 20000};
}
CorrectionPosition AddThree() {
  return CorrectionPosition{.quantity = 3000, .value158 = 50000, .value176 = 60000, .kind184 = 2, .price192 = 20000};
}

// Warehouse 1 and product 5 give the id 1 x 100000 + 5 = 100005, the same as the default position,
// so corrections land in this row.
const SprExpected kSoldTen{100005, "05901234123457", 10000, 2.5, 20.0, 25.0, 1};

class CorrectionsTest : public BooksFixture {
 protected:
  // The number at byte 732 ties a header to its positions: 1 leads to f1.FAK. Records are
  // appended, so two headers with the same number would share their positions.
  void AddCorrection(const CorrectionHeader& h, const std::vector<CorrectionPosition>& positions) {
    RecordBytes header(kTsprKorLength);
    header.Byte(228, h.basisSet ? 1 : 0).Text(230, h.date).Int32(732, h.positionFile);
    Append("u103.UNR", header);
    for (const CorrectionPosition& p : positions) {
      RecordBytes position(kTsprKorDokLength);
      position.Text(123, p.code)
          .Int32(140, p.quantity)
          .Float64(158, p.value158)
          .Int16(166, static_cast<int16_t>(p.rate166))
          .Float64(176, p.value176)
          .Int16(184, static_cast<int16_t>(p.kind184))
          .Float64(192, p.price192)
          .Int16(250, p.warehouse)
          .Int16(252, p.product);
      Append("f" + std::to_string(h.positionFile) + ".FAK", position);
    }
  }
};

struct KindCase {
  const char* name;
  bool sold;
  bool addFirst;
  SprExpected expected;
  // Rows that the collector itself adds: 0 when the seeded row takes the positions, 1 when it has
  // to start one.
  int32_t newRows;
};

class CorrectionKindTest : public CorrectionsTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(CorrectionKindTest, KindTwoAddsAndOtherKindsSubtract) {
  const KindCase& c = GetParam();
  // Both positions name the same product, so either order must end in a single row with the same
  // sums.
  if (c.addFirst)
    AddCorrection(CorrectionHeader{}, {AddThree(), TakeFive()});
  else
    AddCorrection(CorrectionHeader{}, {TakeFive(), AddThree()});
  job::ExportJob job;
  if (c.sold) SeedSpr(job, kSoldTen);

  EXPECT_EQ(PrzegladajKorekty(job, kReportDay), 1);

  ExpectTable(job.spr, std::vector<SprExpected>{c.expected});
  EXPECT_EQ(job.ILOSC_PLU, c.newRows);
  // The day's sales totals are the sales collector's alone.
  EXPECT_DOUBLE_EQ(job.WART_S_CZ, 0);
  EXPECT_DOUBLE_EQ(job.WART_S_CS, 0);
  EXPECT_EQ(job.ILOSC_PAR, 0);
  EXPECT_DOUBLE_EQ(job.WART_PAR, 0);
}

// The sold product ends with 10 - 5 + 3 = 8 units, a purchase value of 20 - 10 + 6 = 16 and a
// sales value of 25 - 10 + 6 = 21. The unsold one starts from nothing and goes below zero, to -2
// units and -4.00.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CorrectionKindTest,
    ::testing::Values(
        KindCase{"SoldProductTakeThenAdd", true, false, {100005, "05901234123457", 8000, 2.5, 16.0, 21.0, 1}, 0},
        KindCase{"SoldProductAddThenTake", true, true, {100005, "05901234123457", 8000, 2.5, 16.0, 21.0, 1}, 0},
        KindCase{"UnsoldProductTakeThenAdd", false, false, {100005, "05901234123457", -2000, 0, -4.0, -4.0, 0}, 1},
        KindCase{"UnsoldProductAddThenTake", false, true, {100005, "05901234123457", -2000, 0, -4.0, -4.0, 0}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CorrectionsTest, BitClearConvertsUnitPriceAndTakesOtherValue) {
  // Rate code 1 is 22%: 2.44 gross is 2.00 net; 5 units are worth 10.00.
  CorrectionPosition position = TakeFive();
  position.price192 = 24400;
  position.rate166 = 1;
  AddCorrection(CorrectionHeader{.basisSet = false}, {position});
  job::ExportJob job;

  PrzegladajKorekty(job, kReportDay);

  ExpectTable(job.spr, std::vector<SprExpected>{{100005, "05901234123457", -5000, 0, -10.0, -9.0, 0}});
}

class CorrectionCardTest : public CorrectionsTest, public ::testing::WithParamInterface<CardValueCase> {};

// A zero price sends the valuation to the card: 3.00 times 5 units is 15.00, negative because kind
// 1 subtracts. The sales value stays -10.00 with or without a card.
TEST_P(CorrectionCardTest, PositionWithoutPriceTakesCardPriceWithItsSign) {
  if (GetParam().withCard) AddCard(1, Card{.product = 5, .name = "Chleb", .purchasePrice = 30000});
  CorrectionPosition position = TakeFive();
  position.price192 = 0;
  AddCorrection(CorrectionHeader{}, {position});
  job::ExportJob job;

  PrzegladajKorekty(job, kReportDay);

  ExpectTable(job.spr,
              std::vector<SprExpected>{{100005, "05901234123457", -5000, 0, GetParam().purchaseValue, -10.0, 0}});
}

INSTANTIATE_TEST_SUITE_P(Cards, CorrectionCardTest,
                         ::testing::Values(CardValueCase{"CardFound", true, -(30000 * 0.0001 * 5000 * 0.001)},
                                           CardValueCase{"NoCard", false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SkipCase {
  const char* name;
  CorrectionHeader header;
  CorrectionPosition position;
};

class CorrectionSkipTest : public CorrectionsTest, public ::testing::WithParamInterface<SkipCase> {};

// The seeded row is of the same product as the skipped position, so a position let through would
// change it. The result is still 1, since passing over a document is no failure.
TEST_P(CorrectionSkipTest, ChangesNothing) {
  AddCorrection(GetParam().header, {GetParam().position});
  job::ExportJob job;
  SeedSpr(job, kSoldTen);

  EXPECT_EQ(PrzegladajKorekty(job, kReportDay), 1);

  ExpectTable(job.spr, std::vector<SprExpected>{kSoldTen});
  EXPECT_EQ(job.ILOSC_PLU, 0);
}

// Code and warehouse stay filled in, so the zero product number alone must make the collector pass
// over the position.
CorrectionPosition WithoutProduct() {
  CorrectionPosition position = TakeFive();
  position.product = 0;
  return position;
}

// PositionFileZero still has its position written, to f0.FAK, so it is the 0 in the header that
// must stop the collector and not an absent file.
INSTANTIATE_TEST_SUITE_P(Skipped, CorrectionSkipTest,
                         ::testing::Values(SkipCase{"OtherDay", CorrectionHeader{.date = kDayBefore}, TakeFive()},
                                           SkipCase{"PositionFileZero", CorrectionHeader{.positionFile = 0},
                                                    TakeFive()},
                                           SkipCase{"PositionWithoutProduct", CorrectionHeader{}, WithoutProduct()}),
                         [](const auto& info) { return std::string(info.param.name); });

// The unsold product comes first in the position file, yet its row must stand second, behind the
// seeded one. Its id is 0 x 100000 + 42 = 42.
TEST_F(CorrectionsTest, NewProductsFollowTheSoldOnes) {
  CorrectionPosition other = AddThree();
  other.code = "42";
  other.warehouse = 0;
  other.product = 42;
  AddCorrection(CorrectionHeader{}, {other, TakeFive()});
  job::ExportJob job;
  SeedSpr(job, kSoldTen);

  PrzegladajKorekty(job, kReportDay);

  ExpectTable(job.spr, std::vector<SprExpected>{{100005, "05901234123457", 5000, 2.5, 10.0, 15.0, 1},
                                                {42, "00000000000042", 3000, 0, 6.0, 6.0, 0}});
  EXPECT_EQ(job.ILOSC_PLU, 1);
}

}  // namespace
}  // namespace kdwexport::collect
