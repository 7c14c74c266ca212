/*
 * Checks the helpers that turn raw product data into report values: the 14-digit code, the VAT
 * rate, the product id and the value taken from a product card. The first three need no books. The
 * card tests write two cards into a books folder and reach them through the host, by way of the
 * valuation or by calling the lookup directly. The lookup shares the host's current warehouse and
 * product with its callers, so the tests set both beforehand and expect them unchanged afterwards.
 */
#include "collect/product_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "binding/host_binding.h"
#include "books_fixture.h"
#include "host/veldra_host.h"
#include "tests/support/case_name.h"

namespace kdwexport::collect {
namespace {

using testing::BooksFixture;
using testing::Card;

using veldra::testing::PrintTo;  // cases print as their names

struct EanCase {
  const char* source;
  const char* expected;
};

// Without this GoogleTest prints the parameter as raw bytes, here pointer values that say nothing
// about the case.
void PrintTo(const EanCase& c, std::ostream* os) { *os << '"' << c.source << '"'; }

class NormalizeEanTest : public ::testing::TestWithParam<EanCase> {};

TEST_P(NormalizeEanTest, LongestDigitRunRightAlignedInFourteen) {
  // Only the first 17 characters of the source count, even when more follow.
  char source[24] = {};
  // Copies at most 23 characters, so the last zero of the array still ends the text.
  std::strncpy(source, GetParam().source, sizeof source - 1);
  char ean[15];
  // An x left in the result would show that one of the 14 digits or the terminator was not
  // written.
  std::memset(ean, 'x', sizeof ean);
  NormalizeEan(ean, source);
  EXPECT_STREQ(ean, GetParam().expected);
}

// Leading zeros do not count towards a run's length: in 00123-4567 the run 123 loses to 4567. On a
// tie the first run wins, so 12-34 gives 12. A run of 15 digits loses its first one, and the 99
// behind 17 dashes lies beyond the part that is read.
INSTANTIATE_TEST_SUITE_P(
    Codes, NormalizeEanTest,
    ::testing::Values(EanCase{"5901234123457", "05901234123457"}, EanCase{"00123-4567", "00000000004567"},
                      EanCase{"12-34", "00000000000012"}, EanCase{"5900-0001", "00000000005900"},
                      EanCase{"ABC", "00000000000000"}, EanCase{"", "00000000000000"},
                      EanCase{"0000", "00000000000000"}, EanCase{"00000000000000123", "00000000000123"},
                      EanCase{"12345678901234", "12345678901234"}, EanCase{"123456789012345", "23456789012345"},
                      EanCase{"-----------------99", "00000000000000"}, EanCase{"7 12 5", "00000000000012"}),
    [](const auto& info) { return ::veldra::testing::CaseName(info.param.source); });

struct VatCase {
  int16_t code;
  int32_t rate;
};

void PrintTo(const VatCase& c, std::ostream* os) { *os << "code " << c.code; }

class VatRateTest : public ::testing::TestWithParam<VatCase> {};

TEST_P(VatRateTest, CodeGivesRateInPercent) { EXPECT_EQ(VatRateFromCode(GetParam().code), GetParam().rate); }

// Codes without a rate of their own give the code less 10: 11 gives 1, 33 gives 23 and -1 gives
// -11. Codes 39 and 40 break that pattern with 7 and 0, and so does 10 with 14.
INSTANTIATE_TEST_SUITE_P(Codes, VatRateTest,
                         ::testing::Values(VatCase{0, 0}, VatCase{3, 0}, VatCase{5, 0}, VatCase{8, 0}, VatCase{9, 0},
                                           VatCase{40, 0}, VatCase{1, 22}, VatCase{6, 22}, VatCase{2, 7},
                                           VatCase{39, 7}, VatCase{4, 12}, VatCase{7, 18}, VatCase{10, 14},
                                           VatCase{11, 1}, VatCase{15, 5}, VatCase{18, 8}, VatCase{33, 23},
                                           VatCase{38, 28}, VatCase{41, 31}, VatCase{-1, -11}),
                         [](const auto& info) {
                           // A GoogleTest case name may hold only letters, digits and underscores,
                           // so the minus sign is spelled out: -1 becomes CodeMinus1.
                           const int code = info.param.code;
                           return code < 0 ? "CodeMinus" + std::to_string(-code) : "Code" + std::to_string(code);
                         });

TEST(ProductIdTest, WarehouseTimesHundredThousandPlusProduct) {
  EXPECT_EQ(ProductId(3, 17), 300017u);
  EXPECT_EQ(ProductId(2, 15), 200015u);
  EXPECT_EQ(ProductId(0, 5), 5u);
  EXPECT_EQ(ProductId(99, 32767), 9932767u);
  // Beyond the signed range the id wraps around in its 32 bits.
  EXPECT_EQ(ProductId(30000, 5), 3000000005u);
  EXPECT_EQ(ProductId(32767, 32767), 3276732767u);
  // -1 x 100000 + 5 is -99995, and 4294967296 - 99995 = 4294867301.
  EXPECT_EQ(ProductId(-1, 5), 4294867301u);
  EXPECT_EQ(ProductId(23083, 0), 2308300000u);
}

class CardLookupTest : public BooksFixture {
 protected:
  // Two cards share warehouse 2, so a lookup has to match the product number and cannot just take
  // the first record.
  void SetUp() override {
    BooksFixture::SetUp();
    AddCard(2, Card{.product = 4, .name = "Maslo", .code = "5900000000004", .purchasePrice = 30000});
    AddCard(2, Card{.product = 7, .name = "Chleb", .code = "5900000000007", .purchasePrice = 45000});
  }
};

struct ValueCase {
  const char* name;
  int16_t product;
  int16_t warehouse;
  // In thousandths, while value is in ten-thousandths and expected is in whole currency units.
  double quantity;
  double value;
  double expected;
};

class ValueOrCardPriceTest : public CardLookupTest, public ::testing::WithParamInterface<ValueCase> {};

// A value other than zero is only scaled, 123456 to 12.3456, and the quantity plays no part. With
// a zero value the card price steps in: 4.50 times 2 units is 9.00. A product without a card gives
// 0 and shows no message.
TEST_P(ValueOrCardPriceTest, OwnValueOrCardPriceTimesQuantity) {
  const ValueCase& c = GetParam();
  EXPECT_DOUBLE_EQ(ValueOrCardPrice(c.product, c.warehouse, c.quantity, c.value), c.expected);
  EXPECT_TRUE(hostlib::Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ValueOrCardPriceTest,
                         ::testing::Values(ValueCase{"OwnValueIgnoresCard", 7, 2, 2000, 123456, 12.3456},
                                           ValueCase{"OwnValueOfProductWithoutCard", 9, 2, 2000, 50000, 5.0},
                                           ValueCase{"CardPriceWhenValueIsZero", 7, 2, 2000, 0,
                                                     45000 * 0.0001 * 2000 * 0.001},
                                           ValueCase{"NoCardGivesZero", 9, 2, 2000, 0, 0},
                                           ValueCase{"CardOfOtherWarehouseIsNotTaken", 7, 3, 2000, 0, 0},
                                           ValueCase{"ProductZeroGivesZero", 0, 2, 2000, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The numbers set here differ from the 2 and 7 looked up, so a lookup that left its own behind
// would be noticed.
TEST_F(CardLookupTest, LookupPutsBackCurrentWarehouseAndProduct) {
  *hostsvc::CurrentWarehouse() = 11;
  *hostsvc::CurrentProduct() = 123456;
  // Room for a whole card record; the name is then read at byte 2 and the code at byte 123.
  char card[testing::kK9Length] = {};

  EXPECT_NE(ZewMagazynWprowadz(-1, 2, 7, card, 0), 0);

  EXPECT_STREQ(card + 2, "Chleb");
  EXPECT_STREQ(card + 123, "5900000000007");
  EXPECT_EQ(*hostsvc::CurrentWarehouse(), 11);
  EXPECT_EQ(*hostsvc::CurrentProduct(), 123456);
}

// The numbers must come back on the failing path too, even a current product of -1.
TEST_F(CardLookupTest, LookupOfMissingCardAnswersZeroAndPutsBackNumbers) {
  *hostsvc::CurrentWarehouse() = 5;
  *hostsvc::CurrentProduct() = -1;
  char card[testing::kK9Length] = {};

  EXPECT_EQ(ZewMagazynWprowadz(-1, 2, 8, card, 0), 0);

  EXPECT_EQ(*hostsvc::CurrentWarehouse(), 5);
  EXPECT_EQ(*hostsvc::CurrentProduct(), -1);
}

// The destination here is the host's own record buffer for table 49, the product cards, so the
// card found must still be in it when the lookup returns.
TEST_F(CardLookupTest, LookupIntoTheCardBufferItself) {
  host::TableDescriptor* cards = hostsvc::GetTableDescriptor(49);
  ASSERT_NE(cards, nullptr);
  EXPECT_NE(ZewMagazynWprowadz(-1, 2, 4, cards->record, 0), 0);
  EXPECT_STREQ(cards->record + 2, "Maslo");
}

}  // namespace
}  // namespace kdwexport::collect
