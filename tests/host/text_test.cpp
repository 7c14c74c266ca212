// The text services and the host's code pages.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "host_test_support.h"

namespace veldra::testing {
namespace {

class Text : public ::testing::Test {
 protected:
  // The books folder is the test's own scratch folder, so a GRUPY.TXT written there is the one
  // that GroupName reads. The folder exists by now, since members are constructed before SetUp
  // runs.
  void SetUp() override {
    hostlib::HostOptions options = QuietOptions();
    options.books = scratch_.path().string();
    hostlib::Configure(options);
  }
  ScratchFolder scratch_;
};

// The input must be shorter than the 256-byte buffer, terminator included. The result is taken up
// to the first zero byte.
std::string Windows(const std::string& mazovia) {
  char buffer[256] = {};
  HOST_SERVICE(ConvertCodePage)(buffer, mazovia.c_str(), host::kCodePageMazovia, host::kCodePageWindows);
  return buffer;
}

TEST_F(Text, TurnsMazoviaLettersIntoWindows1250) {
  // ą ć ę ł ń ó ś ź ż Ą Ć Ę Ł Ń Ó Ś Ź Ż
  const std::string mazovia = "\x86\x8D\x91\x92\xA4\xA2\x9E\xA6\xA7\x8F\x95\x90\x9C\xA5\xA3\x98\xA0\xA1";
  // The two strings match position by position: the first letter, 0x86 in Mazovia, becomes 0xB9 in
  // Windows-1250.
  const std::string windows = "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF";
  EXPECT_EQ(Windows(mazovia), windows);
  EXPECT_EQ(Windows("TOW|123|abc XYZ|\n"), "TOW|123|abc XYZ|\n");
  EXPECT_EQ(Windows("\x82\x84"), "\xE9\xE4");  // é ä are in both
  // A character that Windows-1250 lacks becomes one question mark, so the text keeps its length.
  EXPECT_EQ(Windows("\xC9\xE0"), "??");        // box drawing, Greek alpha
}

TEST_F(Text, ConvertsInPlace) {
  // The literal is split because a hexadecimal escape takes every hex digit that follows: unsplit,
  // the "ba" would be read as part of \xA2.
  char text[] =
      "Pr\xA2"
      "ba \x86";
  // Source and destination are the same buffer. This can work because one byte becomes exactly one
  // byte, so writing does not overtake reading.
  HOST_SERVICE(ConvertCodePage)(text, text, host::kCodePageMazovia, host::kCodePageWindows);
  EXPECT_STREQ(text,
               "Pr\xF3"
               "ba \xB9");
}

TEST_F(Text, MazoviaAndUtf8) {
  EXPECT_EQ(hostlib::MazoviaToUtf8("B\x92\x86"
                                   "d"),
            "Błąd");
  EXPECT_EQ(hostlib::MazoviaToUtf8("\xA3\xA2"), "Óó");
  EXPECT_EQ(hostlib::Utf8ToMazovia("Zażółć gęślą jaźń"), "Za\xA7\xA2\x92\x8D g\x91\x9El\x86 ja\xA6\xA4");
  EXPECT_EQ(hostlib::Utf8ToMazovia("Ä"), "\x8E");
  // Unlike the conversion between the two 8-bit pages, this one fails as a whole and puts in no
  // question mark.
  EXPECT_EQ(hostlib::Utf8ToMazovia("€"), std::nullopt);
  EXPECT_EQ(hostlib::Utf8ToMazovia("\xC4"), std::nullopt);      // cut short
  // The two bytes would decode to 0x2F, a slash, which UTF-8 must write as the single byte 0x2F.
  EXPECT_EQ(hostlib::Utf8ToMazovia("\xC0\xAF"), std::nullopt);  // overlong
  // All 128 upper bytes survive the trip to UTF-8 and back, so no two of them may share a
  // character.
  for (int b = 0x80; b < 0x100; ++b) {
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(hostlib::Utf8ToMazovia(hostlib::MazoviaToUtf8(byte)), byte) << b;
  }
}

TEST_F(Text, NormalisesUnits) {
  struct Case {
    const char* text;
    const char* unit;
  } cases[] = {
      {"kg", "KG"},
      {"  szt.  ", "SZT."},
      {"\tm2 ", "M2"},
      {"", ""},
      {"   ", ""},
      {"\x92\xA2\x86", "\x9C\xA3\x8F"},  // łóą -> ŁÓĄ
      {"\x8D\x91\xA4\x9E\xA6\xA7", "\x95\x90\xA5\x98\xA0\xA1"},
      {"op. zb", "OP. ZB"},
  };
  for (const auto& c : cases) {
    // The cases hold string literals, which must not be written to, so the service gets a copy in
    // a writable buffer.
    char text[32];
    std::snprintf(text, sizeof text, "%s", c.text);
    EXPECT_STREQ(HOST_SERVICE(NormalizeUnit)(text), c.unit) << c.text;
  }
}

TEST_F(Text, CleansLineEnds) {
  struct Case {
    const char* line;
    const char* clean;
  } cases[] = {
      {"20170105\r\n", "20170105"},
      {"20170105\n", "20170105"},
      {"a b \t \r\n", "a b"},
      {"  lead", "  lead"},
      {"\r\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    char line[32];
    std::snprintf(line, sizeof line, "%s", c.line);
    EXPECT_STREQ(HOST_SERVICE(CleanLine)(line), c.clean) << c.line;
  }
}

TEST_F(Text, CopiesAtMostTheGivenCount) {
  // The count leaves out the terminator: a count of 7 needs 8 bytes of room. A negative count
  // copies nothing, as 0 does.
  struct Case {
    const char* source;
    int count;
    const char* copy;
  } cases[] = {{"1234567890", 7, "1234567"}, {"abc", 7, "abc"}, {"abc", 0, ""}, {"", 5, ""}, {"abc", -1, ""}};
  for (const auto& c : cases) {
    char dest[16];
    // Filled with x so that a forgotten terminator shows: after "1234567" the comparison would run
    // on into the filler.
    std::memset(dest, 'x', sizeof dest);
    EXPECT_STREQ(HOST_SERVICE(CopyBounded)(dest, c.source, c.count), c.copy);
  }
}

TEST_F(Text, GroupNamesComeFromTheBooks) {
  // The lines end in CR LF or LF, one has no semicolon, and one has blanks around its number. The
  // bad line must not hide group 9 after it.
  WriteBytes(scratch_.path() / "GRUPY.TXT",
             "1;Napoje\r\n7;Pieczywo \x92\x86"
             "czne\r\n12;Nazwa grupy bardzo bardzo d\x92uga na 40 znak\xA2w\n"
             "bad line\r\n 9 ;Nabia\x92\n");
  // The room also leaves out the terminator, so 32 needs a buffer of 33. Group 12's name is cut
  // after exactly 32 bytes and keeps its trailing blank.
  struct Case {
    int32_t group;
    int room;
    const char* name;
  } cases[] = {
      {1, 32, "Napoje"},
      {7, 32,
       "Pieczywo \x92\x86"
       "czne"},
      {12, 32, "Nazwa grupy bardzo bardzo d\x92uga "},
      {12, 4, "Nazw"},
      {12, 0, ""},
      {9, 32, "Nabia\x92"},
      {3, 32, ""},
  };
  for (const auto& c : cases) {
    char name[40];
    std::memset(name, 'x', sizeof name);
    EXPECT_STREQ(HOST_SERVICE(GroupName)(name, c.room, &c.group, 127), c.name) << c.group;
  }
}

// The export asks for a group name for every product row; the file is
// looked at once a run, and a new run reads a changed file.
TEST_F(Text, GroupNamesAreReadOnceARun) {
  const int32_t group = 1;
  char name[33] = {};
  WriteBytes(scratch_.path() / "GRUPY.TXT", "1;Napoje\r\n");
  EXPECT_STREQ(HOST_SERVICE(GroupName)(name, sizeof name - 1, &group, 127), "Napoje");
  WriteBytes(scratch_.path() / "GRUPY.TXT", "1;Soki i napoje\r\n");
  EXPECT_STREQ(HOST_SERVICE(GroupName)(name, sizeof name - 1, &group, 127), "Napoje");
  // Configuring again with the current options starts a new run on the same books folder, which
  // drops the remembered names.
  hostlib::Configure(hostlib::Options());
  EXPECT_STREQ(HOST_SERVICE(GroupName)(name, sizeof name - 1, &group, 127), "Soki i napoje");
}

TEST_F(Text, NoGroupFileGivesAnEmptyName) {
  // Starts as "x", so a buffer left untouched would not pass for an empty name.
  char name[33] = "x";
  const int32_t group = 1;
  EXPECT_STREQ(HOST_SERVICE(GroupName)(name, sizeof name - 1, &group, 127), "");
}

}  // namespace
}  // namespace veldra::testing
