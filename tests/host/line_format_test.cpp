// The host's own formatting of the module's lines: the bytes vsnprintf makes,
// or no answer where vsnprintf must make them.
#include "host/line_format.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace veldra::testing {
namespace {

// Compares the host's own line formatter with vsnprintf, which serves as the reference. Formats
// runs both on the same arguments and expects either identical bytes or a refusal. A refusal is a
// proper answer, as it leaves the line to the library, while a differing byte is a failure. The
// tests go from whole export lines through single flags and refused conversions to a large set of
// doubles.
enum class Path { kPlain, kLibrary };

// Formats with both; the plain formatter must answer with vsnprintf's bytes
// (kPlain) or refuse (kLibrary).
::testing::AssertionResult Formats(Path expected, const char* format, ...) {
  char plain[1024];
  char library[1024];
  std::size_t length = 0;
  va_list args;
  va_start(args, format);
  const bool answered = hostlib::FormatPlain(plain, sizeof plain, format, args, length);
  va_end(args);
  // The first formatter has used up the argument list, so it must be started again before the
  // library reads the same arguments.
  va_start(args, format);
  const int libraryLength = std::vsnprintf(library, sizeof library, format, args);
  va_end(args);
  // Here only the refusal counts, and the library's text is not looked at.
  if (expected == Path::kLibrary) {
    if (answered) return ::testing::AssertionFailure() << "\"" << format << "\" was formatted, not refused";
    return ::testing::AssertionSuccess();
  }
  if (!answered) return ::testing::AssertionFailure() << "\"" << format << "\" was refused";
  // Built from the returned lengths, so a wrong length fails even when the characters before it
  // agree.
  if (std::string(plain, length) != std::string(library, static_cast<std::size_t>(libraryLength)))
    return ::testing::AssertionFailure() << "\"" << format << "\": \"" << std::string(plain, length)
                                         << "\" instead of \"" << library << "\"";
  return ::testing::AssertionSuccess();
}

TEST(LineFormat, TheExportLinesComeOutAsPrintfMakesThem) {
  EXPECT_TRUE(Formats(Path::kPlain, "SPR|%lu|%014s|%.3f|%.3f|%.3f|%.3f|%d|\n", 100050UL, "5906337192287", 12.0, 0.5,
                      -3.1415, 1234567.8905, -7));
  // 4294967296 is one more than 32 bits hold, so the long must be read in full width. The empty
  // string still fills its 14 places, and -0.0 keeps its sign.
  EXPECT_TRUE(
      Formats(Path::kPlain, "ZAK|%s|%lu|%014s|%.3f|%.3f|%.3f|\n", "FV/1/2024", 4294967296UL, "", 0.0, -0.0, 99.9995));
  // A width is a minimum: the 17 characters are not cut to 14.
  EXPECT_TRUE(Formats(Path::kPlain, "MAG|%lu|%014s|%.3f|%.3f|\n", 0UL, "12345678901234567", 1e-9, 5e14));
  EXPECT_TRUE(Formats(Path::kPlain, "BIZ|%.3f|%.3f|%.3f|%d|0.000|0.000|\n", 0.0005, 0.0015, 0.0025, 0));
  EXPECT_TRUE(Formats(Path::kPlain, "INFO|%s|%6s|%s|%s|%s|%s|%s|", "a", "1234", "b", "c", "d", "e", "f"));
  EXPECT_TRUE(Formats(Path::kPlain, "%4s_%6s_%6s_%04d%02d%02d_%02d%02d%02d", "QTRW", "123456", "TW0001", 2024, 12, 30,
                      8, 0, 0));
  EXPECT_TRUE(Formats(Path::kPlain, "%04d-%02d-%02d:%02d:%02d:%02d", 2024, 1, 2, 3, 4, 5));
  EXPECT_TRUE(Formats(Path::kPlain, "plain text, no conversion\n"));
  EXPECT_TRUE(Formats(Path::kPlain, ""));
}

TEST(LineFormat, FlagsWidthsAndPrecisionsAsPrintf) {
  // Zeros go between the sign and the digits, so -42 in "%05d" is "-0042", while "-" overrides "0"
  // and pads with blanks on the right. INT32_MIN has no positive counterpart in an int, so simply
  // negating it would overflow.
  EXPECT_TRUE(Formats(Path::kPlain, "[%5d][%-5d][%05d][%-05d][%0d][%d]", 42, 42, -42, -42, 7, INT32_MIN));
  EXPECT_TRUE(Formats(Path::kPlain, "[%u][%10u][%lu][%ld][%li][%i]", 4294967295U, 3U, ~0UL, -1L,
                      std::numeric_limits<long>::min(), 0));
  // A precision cuts a string before the width pads it: "%5.1s" of "xyz" gives four blanks and
  // "x".
  EXPECT_TRUE(Formats(Path::kPlain, "[%3s][%-3s|][%.2s][%5.1s][%014s][%s]", "abcd", "a", "abc", "xyz", "abc", ""));
  EXPECT_TRUE(Formats(Path::kPlain, "[%c][%3c][%-3c|][%03c][%%]", 'x', 'y', 'z', 'w'));
  // The third conversion pads after the sign, -2.5 becoming "-00002.500". "%.0f" of 2.5 is a tie
  // and goes to the even 2.
  EXPECT_TRUE(Formats(Path::kPlain, "[%10.3f][%-10.3f|][%010.3f][%010.3f][%f][%.0f][%.9f]", 3.14159, -2.5, -2.5, 0.001,
                      1.0 / 3, 2.5, 1.0 / 7));
}

TEST(LineFormat, WhatItDoesNotKnowIsLeftToTheLibrary) {
  EXPECT_TRUE(Formats(Path::kLibrary, "%x", 255));
  EXPECT_TRUE(Formats(Path::kLibrary, "%*d", 5, 1));
  EXPECT_TRUE(Formats(Path::kLibrary, "%lld", 1LL));
  EXPECT_TRUE(Formats(Path::kLibrary, "%hd", 1));
  EXPECT_TRUE(Formats(Path::kLibrary, "%+d", 1));
  EXPECT_TRUE(Formats(Path::kLibrary, "%.2d", 1));
  EXPECT_TRUE(Formats(Path::kLibrary, "%e", 1.0));
  EXPECT_TRUE(Formats(Path::kLibrary, "%lf", 1.0));
  // Nine decimals are the most the formatter takes on, as the rounding test below covers 0 to 9.
  EXPECT_TRUE(Formats(Path::kLibrary, "%.10f", 1.0));
  EXPECT_TRUE(Formats(Path::kLibrary, "%5%"));
  EXPECT_TRUE(Formats(Path::kLibrary, "trailing %"));
  EXPECT_TRUE(Formats(Path::kLibrary, "%s", static_cast<const char*>(nullptr)));
  // Infinities, NaN and magnitudes from 1e15 up are refused. 1e15 itself is the edge, and 1e15 -
  // 0.125 must still be formatted.
  for (const double odd : {HUGE_VAL, -HUGE_VAL, std::nan(""), 1e15, -1e300})
    EXPECT_TRUE(Formats(Path::kLibrary, "%.3f", odd)) << odd;
}

TEST(LineFormat, ATextLongerThanItsRoomIsRefused) {
  // Eight bytes hold seven characters and the terminator, so "1234567" fits exactly.
  char out[8];
  std::size_t length = 0;
  const auto format = [&](const char* f, ...) {
    va_list args;
    va_start(args, f);
    const bool answered = hostlib::FormatPlain(out, sizeof out, f, args, length);
    va_end(args);
    return answered;
  };
  EXPECT_TRUE(format("%s", "1234567"));
  EXPECT_EQ(std::string(out, length), "1234567");
  EXPECT_FALSE(format("%s", "12345678")) << "no room for the terminator";
  // Here the width alone makes the text too long: one digit padded to 9 characters. The next value
  // needs 9 as well, as "12345.000".
  EXPECT_FALSE(format("%9d", 1));
  EXPECT_FALSE(format("%.3f", 12345.0));
}

// Fixed-point output decides money in the files: every decimal count, ties
// of exactly representable halves (rounded to even), values next to a
// rounding edge, powers of ten, tiny and large magnitudes, both signs.
TEST(LineFormat, DoublesRoundExactlyAsPrintfRoundsThem) {
  std::vector<double> values = {0.0,     -0.0,         0.5,         1.5,      2.5,          0.125,
                                0.375,   0.0625,       1e-320,      -1e-320,  DBL_MIN,      9.9995,
                                0.0005,  0.9999999999, 999999.9995, 1e15 - 1, 1e15 - 0.125, 123456789012345.6,
                                1.0 / 3, 2.0 / 3};
  // Steps of one thousandth from -2 to 2. Most of them have no exact binary form, so the stored
  // value lies slightly to one side of the decimal one.
  for (int k = -2000; k <= 2000; ++k) values.push_back(k / 1000.0);
  // Multiples of a power of two are exact and give true ties: 3 / 8 is 0.375, which at two
  // decimals goes to the even 0.38.
  for (int k = 0; k <= 64; ++k) values.push_back(std::ldexp(1.0, -k) * 3);
  // Just below a power of ten the rounding carries through all digits, so the double before 10
  // prints as 10.000. The loop stops before 1e15, where the formatter refuses.
  for (double ten = 1; ten < 1e15; ten *= 10) {
    values.push_back(ten);
    values.push_back(std::nextafter(ten, 0.0));
    values.push_back(std::nextafter(ten, 1e16));
  }
  // A fixed seed repeats the same numbers on the same library, so a failure can be reproduced.
  std::mt19937_64 random(20241230);
  // The upper end of 14.9 keeps the powers below the refused 1e15.
  std::uniform_real_distribution<double> exponent(-12, 14.9);
  for (int i = 0; i < 20000; ++i) values.push_back(std::pow(10.0, exponent(random)));
  std::uniform_int_distribution<long> cents(-100000000, 100000000);
  for (int i = 0; i < 20000; ++i) {
    // Dividing by 1000 makes these thousandths, from -100000.000 to 100000.000. The neighbouring
    // doubles pushed next lie on both sides of the amount, where a formatter that rounds inexactly
    // would go wrong.
    const double amount = static_cast<double>(cents(random)) / 1000.0;
    values.push_back(amount);
    values.push_back(std::nextafter(amount, 1e16));
    values.push_back(std::nextafter(amount, -1e16));
    values.push_back(amount * 1.23);  // as a price with tax
  }
  for (int decimals = 0; decimals <= 9; ++decimals) {
    const std::string format = "%." + std::to_string(decimals) + "f";
    for (const double v : values) {
      // About 104,000 values with 10 decimal counts and two signs make some two million
      // comparisons, so the test stops at the first difference.
      ASSERT_TRUE(Formats(Path::kPlain, format.c_str(), v)) << "value " << v;
      ASSERT_TRUE(Formats(Path::kPlain, format.c_str(), -v)) << "value " << -v;
    }
  }
}

}  // namespace
}  // namespace veldra::testing
