// The amount helpers: rounding to hundredths and the gross-to-net price
// conversion by VAT rate code.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/books/books_test_support.h"

namespace veldra::bookstest {
namespace {

// Each table case goes through a host service fetched by ordinal, with exact comparison for
// rounding and near-equality for net prices. Amounts count ten-thousandths, so one hundredth is
// 100 and a half is 50: 149.99 falls to 100, 150 rises to 200.
TEST(RoundAmountTest, RoundsToHundredthsWithHalvesAwayFromZero) {
  struct Case {
    double amount, rounded;
  };
  const Case cases[] = {{0, 0},
                        {49, 0},
                        {49.99, 0},
                        {50, 100},
                        {-49, 0},
                        {-50, -100},
                        {149.99, 100},
                        {150, 200},
                        {250, 300},
                        {-250, -300},
                        {12345, 12300},
                        {12350, 12400},
                        {1234567850, 1234567900},
                        {100, 100}};
  for (const Case& c : cases) {
    const double rounded = BOOKS_SERVICE(RoundAmount)(c.amount, 1);
    EXPECT_EQ(rounded, c.rounded) << c.amount;
    // Minus zero compares equal to 0, so the check above would let it through; the sign bit
    // catches it for -49, which rounds to zero from below.
    EXPECT_FALSE(std::signbit(rounded) && rounded == 0) << "no negative zero for " << c.amount;
  }
}

TEST(ConvertPriceTest, TurnsAGrossPriceNetWithTheRateOfTheCode) {
  struct Case {
    uint32_t code;
    double price, net;
  };
  const Case cases[] = {
      {33, 12300, 10000}, {1, 12200, 10000}, {6, 12200, 10000},  {2, 10700, 10000},  {39, 10700, 10000},
      {4, 11200, 10000},  {7, 11800, 10000}, {10, 11400, 10000}, {18, 10800, 10000}, {15, 10500, 10000},
      {40, 10000, 10000}, {0, 10000, 10000}, {8, 5000, 5000},    {41, 13100, 10000},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(BOOKS_SERVICE(ConvertPrice)(1, c.code, c.price), c.net) << c.code;
  // A gross 100 at 23 percent gives 81.30..., and the fraction must survive: rounding is left to
  // the caller.
  EXPECT_DOUBLE_EQ(BOOKS_SERVICE(ConvertPrice)(1, 33, 100), 100.0 * 100 / 123) << "not rounded";
}

}  // namespace
}  // namespace veldra::bookstest
