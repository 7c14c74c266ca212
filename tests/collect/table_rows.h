// The day tables of the export job as the tests expect them: every row in
// full, in order.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "job/export_job.h"

namespace kdwexport::testing {

// Tests fill these structs by position, so the order of the fields matters: two doubles swapped
// here would still compile and silently compare the wrong columns.
struct SprExpected {
  uint32_t id;
  std::string ean;
  double quantity;
  double price;
  double purchaseValue;
  double saleValue;
  int32_t positions;
};

// The value is price times quantity in thousandths: 12000 at 2.0 gives 24.0.
struct ZakExpected {
  std::string nip;
  uint32_t id;
  std::string ean;
  double quantity;
  double price;
  double value;
};

struct TowExpected {
  uint32_t id;
  std::string ean;
  std::string plu;
  std::string name;
  std::string unit;
  int32_t vat;
  int32_t group;
  std::string pkwiu;
};

// A product without stock above zero has no such row, so tests expect an empty table rather than a
// quantity of 0.
struct MagExpected {
  uint32_t id;
  std::string ean;
  double quantity;
  double value;
};

// Row fields are packed: they are copied out before they are compared.
inline void ExpectRow(const job::SprRow& row, const SprExpected& e) {
  // The check macros take their arguments by reference, and a packed field may not be aligned for
  // that; the local copies are.
  const uint32_t id = row.ID_TOW;
  const double quantity = row.ILOSC_S, price = row.CENA_S, purchase = row.WART_S_CZ, sale = row.WART_S_CS;
  const int32_t positions = row.ILOSC_PAR;
  EXPECT_EQ(id, e.id);
  // The text is read up to its first zero byte, so whatever follows the terminator in the field is
  // not compared.
  EXPECT_EQ(std::string(row.EAN), e.ean) << "row " << e.id;
  // EXPECT_DOUBLE_EQ accepts a difference of up to four units in the last place, which allows for
  // rounding in summed values.
  EXPECT_DOUBLE_EQ(quantity, e.quantity) << "ILOSC_S of " << e.id;
  EXPECT_DOUBLE_EQ(price, e.price) << "CENA_S of " << e.id;
  EXPECT_DOUBLE_EQ(purchase, e.purchaseValue) << "WART_S_CZ of " << e.id;
  EXPECT_DOUBLE_EQ(sale, e.saleValue) << "WART_S_CS of " << e.id;
  EXPECT_EQ(positions, e.positions) << "ILOSC_PAR of " << e.id;
}

inline void ExpectRow(const job::ZakRow& row, const ZakExpected& e) {
  const uint32_t id = row.ID_TOW;
  const double quantity = row.ILOSC_Z, price = row.CENA_Z, value = row.WART_Z_CZ;
  EXPECT_EQ(std::string(row.NIP), e.nip);
  EXPECT_EQ(id, e.id);
  EXPECT_EQ(std::string(row.EAN), e.ean) << "row " << e.id;
  EXPECT_DOUBLE_EQ(quantity, e.quantity) << "ILOSC_Z of " << e.id;
  EXPECT_DOUBLE_EQ(price, e.price) << "CENA_Z of " << e.id;
  EXPECT_DOUBLE_EQ(value, e.value) << "WART_Z_CZ of " << e.id;
}

inline void ExpectRow(const job::TowRow& row, const TowExpected& e) {
  const uint32_t id = row.ID_TOW;
  const int32_t vat = row.ST_VAT, group = row.NR_GR;
  EXPECT_EQ(id, e.id);
  EXPECT_EQ(std::string(row.EAN), e.ean);
  EXPECT_EQ(std::string(row.PLU), e.plu);
  EXPECT_EQ(std::string(row.NAZWA), e.name);
  EXPECT_EQ(std::string(row.JM), e.unit);
  EXPECT_EQ(vat, e.vat);
  EXPECT_EQ(group, e.group);
  EXPECT_EQ(std::string(row.PKWIU), e.pkwiu);
}

inline void ExpectRow(const job::MagRow& row, const MagExpected& e) {
  const uint32_t id = row.ID_TOW;
  const double quantity = row.ILOSC_M, value = row.WART_M_CZ;
  EXPECT_EQ(id, e.id);
  EXPECT_EQ(std::string(row.EAN), e.ean);
  EXPECT_DOUBLE_EQ(quantity, e.quantity) << "ILOSC_M of " << e.id;
  EXPECT_DOUBLE_EQ(value, e.value) << "WART_M_CZ of " << e.id;
}

// The pair of Row and Expected picks the ExpectRow overload; a pair that does not belong together
// fails to compile.
template <typename Row, typename Expected>
void ExpectTable(const job::GrowableTable<Row>& table, const std::vector<Expected>& expected) {
  // Stops before the loop can index past the filled rows. The assertion leaves only this function,
  // so the calling test goes on to its next check.
  ASSERT_EQ(table.count, static_cast<int32_t>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Names the position in each failure, which the checks without a message of their own would
    // not show.
    SCOPED_TRACE("row " + std::to_string(i));
    ExpectRow(table.rows[i], expected[i]);
  }
}

// Puts a row into the job as an earlier collector would have.
inline void SeedSpr(job::ExportJob& job, const SprExpected& e) {
  // Room is made before each append, so that a test can seed as many rows as it likes, 51 in the
  // growth test.
  job.spr.MakeRoom();
  job::SprRow& row = job.spr.Append();
  row.ID_TOW = e.id;
  // Copies at most one byte less than the field holds and never writes the last byte, so a text
  // that fills the field counts on Append handing out a zeroed row.
  std::strncpy(row.EAN, e.ean.c_str(), sizeof row.EAN - 1);
  row.ILOSC_S = e.quantity;
  row.CENA_S = e.price;
  row.WART_S_CZ = e.purchaseValue;
  row.WART_S_CS = e.saleValue;
  row.ILOSC_PAR = e.positions;
}

// A ZAK row marks its product as bought, which is enough for a TOW row even when nothing was sold.
inline void SeedZak(job::ExportJob& job, const ZakExpected& e) {
  job.zak.MakeRoom();
  job::ZakRow& row = job.zak.Append();
  std::strncpy(row.NIP, e.nip.c_str(), sizeof row.NIP - 1);
  row.ID_TOW = e.id;
  std::strncpy(row.EAN, e.ean.c_str(), sizeof row.EAN - 1);
  row.ILOSC_Z = e.quantity;
  row.CENA_Z = e.price;
  row.WART_Z_CZ = e.value;
}

}  // namespace kdwexport::testing
