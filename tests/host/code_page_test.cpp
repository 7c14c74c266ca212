// The code pages of the host's texts: Mazovia, Windows-1250 and UTF-8.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/code_page/mazovia.h"

namespace veldra {
namespace {

// Checks the conversions between the three encodings with single bytes and short strings. A round
// trip through UTF-8 covers the bytes 1 to 255, and a table of Polish letters ties each Mazovia
// byte to its UTF-8 text and its Windows-1250 byte. The last tests fix two answers to a character
// without a counterpart: FromUtf8 returns no value, while the Windows-1250 conversions give '?'.
TEST(CodePage, EveryMazoviaByteComesBackFromItsUtf8) {
  for (int b = 1; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const auto back = mazovia::FromUtf8(mazovia::ToUtf8(byte));
    // Must be an ASSERT: the next line dereferences the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(back.has_value()) << b;
    EXPECT_EQ(*back, byte) << b;
  }
}

struct LetterCase {
  unsigned char mazovia;
  const char* utf8;
  unsigned char windows;
};

class PolishLetter : public ::testing::TestWithParam<LetterCase> {};

TEST_P(PolishLetter, HasItsPlaceInEveryCodePage) {
  const LetterCase& c = GetParam();
  EXPECT_EQ(mazovia::ToUtf8(std::string(1, static_cast<char>(c.mazovia))), c.utf8);
  EXPECT_EQ(mazovia::ToWindows1250(c.mazovia), c.windows);
  EXPECT_EQ(mazovia::FromWindows1250(c.windows), c.mazovia);
}

INSTANTIATE_TEST_SUITE_P(Letters, PolishLetter,
                         ::testing::Values(LetterCase{0x86, "ą", 0xB9}, LetterCase{0xA2, "ó", 0xF3},
                                           LetterCase{0x92, "ł", 0xB3}, LetterCase{0x9C, "Ł", 0xA3},
                                           LetterCase{0xA7, "ż", 0xBF}, LetterCase{0xA1, "Ż", 0xAF}),
                         [](const auto& info) {
                           // GoogleTest allows no free text in a name, so the byte in hex tells
                           // the cases apart: 0x86 becomes "Mazovia86".
                           char name[16];
                           std::snprintf(name, sizeof name, "Mazovia%02X", info.param.mazovia);
                           return std::string(name);
                         });

TEST(CodePage, TextsOutsideMazoviaAreRefusedWithTheirFirstStranger) {
  std::string refused;
  // The ż in front has a Mazovia byte, so the refusal must name the € and not the start of the
  // text.
  EXPECT_FALSE(mazovia::FromUtf8("ż€ł", &refused).has_value());
  EXPECT_EQ(refused, "€");
  EXPECT_FALSE(mazovia::FromUtf8("\xC0\xAF", &refused).has_value());  // an overlong '/'
  EXPECT_EQ(mazovia::FromUtf8("Chleb żytni").value(), "Chleb \xA7ytni");
}

TEST(CodePage, WindowsBytesWithoutAPlaceInTheOtherCodePageBecomeQuestionMarks) {
  EXPECT_EQ(mazovia::ToWindows1250(0xC4), '?');               // a box-drawing character
  EXPECT_EQ(mazovia::FromWindows1250(0x80), '?');             // the euro sign
  EXPECT_EQ(mazovia::Windows1250ToUtf8("\x81"), "\xC2\x81");  // unassigned: the code point of its number
}

}  // namespace
}  // namespace veldra
