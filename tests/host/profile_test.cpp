// The profile service (41399) and the host's settings store (52224): the
// private-profile conventions, the read formats and the safe write.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host_test_support.h"

namespace veldra::testing {
namespace {

namespace fs = std::filesystem;
using host::kProfileRead;
using host::kProfileWrite;

class Profile : public ::testing::Test {
 protected:
  void SetUp() override { hostlib::Configure(QuietOptions()); }

  int ReadText(const char* section, const char* key, char* out, uint32_t room) {
    return HOST_SERVICE(Profile)(kProfileRead, "KDW.ini", section, key, "%s", out, room);
  }

  ScratchFolder scratch_;
};

struct TextCase {
  const char* file;
  const char* section;
  const char* key;
  uint32_t room;
  bool found;
  const char* value;
};

TEST_F(Profile, ReadsTextKeys) {
  const TextCase cases[] = {
      {"[DaneExp]\r\nserwisIT=abc\r\n", "DaneExp", "serwisIT", 20, true, "abc"},
      {"[daneexp]\r\nSERWISIT=abc\r\n", "DaneExp", "serwisIT", 20, true, "abc"},
      {"  [ DaneExp ]  \r\n  serwisIT  =   a b c  \r\n", "DaneExp", "serwisIT", 20, true, "a b c"},
      {"[DaneExp]\nserwisIT=lf only\n", "DaneExp", "serwisIT", 20, true, "lf only"},
      {"[DaneExp]\r\nserwisIT=\r\n", "DaneExp", "serwisIT", 20, true, ""},
      {"[NazwaPliku]\r\nkod_KDW_sklepu=123456789\r\n", "NazwaPliku", "kod_KDW_sklepu", 8, true, "1234567"},
      {"[A]\r\nk=first\r\nk=second\r\n", "A", "k", 20, true, "first"},
      {"[A]\r\nk=a=b\r\n", "A", "k", 20, true, "a=b"},
      {"[A]\r\n;k=commented\r\n", "A", "k", 20, false, ""},
      {"[A]\r\nx=1\r\n[B]\r\nk=other section\r\n", "A", "k", 20, false, ""},
      {"[A]\r\nx=1\r\n", "B", "x", 20, false, ""},
      {"k=outside any section\r\n", "A", "k", 20, false, ""},
      // One pair of matching quotes around a value is dropped, as editors
      // and the Windows profile rules have it.
      {"[NazwaPliku]\r\nkod_KDW_sklepu=\"4321\"\r\n", "NazwaPliku", "kod_KDW_sklepu", 8, true, "4321"},
      {"[A]\r\nk= '4321' \r\n", "A", "k", 20, true, "4321"},
      {"[A]\r\nk=\"\"x\"\"\r\n", "A", "k", 20, true, "\"x\""},
      {"[A]\r\nk=\"\"\r\n", "A", "k", 20, true, ""},
      {"[A]\r\nk=\"4321'\r\n", "A", "k", 20, true, "\"4321'"},
      {"[A]\r\nk=\"\r\n", "A", "k", 20, true, "\""},
      {"[A]\r\nk=a \"b\"\r\n", "A", "k", 20, true, "a \"b\""},
      // A UTF-8 byte-order mark does not hide the first section.
      {"\xEF\xBB\xBF[DaneExp]\r\nserwisIT=abc\r\n", "DaneExp", "serwisIT", 20, true, "abc"},
  };
  for (const TextCase& c : cases) {
    WriteBytes("KDW.ini", c.file);
    char value[32] = "untouched";
    const int result = ReadText(c.section, c.key, value, c.room);
    EXPECT_EQ(result == 0, c.found) << c.file;
    if (c.found) {
      EXPECT_STREQ(value, c.value) << c.file;
    }
  }
}

TEST_F(Profile, AMissingFileFailsTheRead) {
  char value[8] = "";
  EXPECT_NE(ReadText("A", "k", value, sizeof value), 0);
}

TEST_F(Profile, ReadsNumbersIntoTheirRoom) {
  WriteBytes(
      "KDW.ini",
      "[N]\r\nflag=1\r\nzero=0\r\nneg=-7\r\nbig=70000\r\nword=abc\r\nempty=\r\nhalf=12abc\r\nlong=2000000000\r\n");
  struct Case {
    const char* key;
    const char* format;
    uint32_t room;
    bool read;
    int64_t value;
  } cases[] = {
      {"flag", "%d", 2, true, 1},     {"zero", "%d", 2, true, 0},  {"neg", "%d", 4, true, -7},
      {"big", "%d", 4, true, 70000},  {"big", "%d", 2, false, 0},  {"word", "%d", 2, false, 0},
      {"empty", "%d", 2, false, 0},   {"half", "%d", 4, false, 0}, {"long", "%ld", 4, true, 2000000000},
      {"missing", "%d", 2, false, 0}, {"flag", "%x", 2, false, 0}, {"flag", "%d", 3, false, 0},
  };
  for (const Case& c : cases) {
    unsigned char bytes[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    const int result = HOST_SERVICE(Profile)(kProfileRead, "KDW.ini", "N", c.key, c.format, bytes, c.room);
    EXPECT_EQ(result == 0, c.read) << c.key << " " << c.room;
    if (!c.read) continue;
    if (c.room == 2) {
      int16_t value = 0;
      std::memcpy(&value, bytes, 2);
      EXPECT_EQ(value, c.value) << c.key;
      EXPECT_EQ(bytes[2], 0xEE) << "a 16-bit read stays in its two bytes";
    } else {
      int32_t value = 0;
      std::memcpy(&value, bytes, 4);
      EXPECT_EQ(value, c.value) << c.key;
    }
  }
}

struct WriteCase {
  const char* before;  // null: no file
  const char* section;
  const char* key;
  const char* value;
  const char* after;
};

TEST_F(Profile, WritesAKeyAndKeepsTheRestOfTheFile) {
  const WriteCase cases[] = {
      {nullptr, "DaneExp", "serwisIT", "serwis IT", "[DaneExp]\r\nserwisIT=serwis IT\r\n"},
      {"; settings\r\n[DaneExp]\r\nserwisIT=old\r\niloscMag=1\r\n\r\n[B]\r\nx=1\r\n", "daneexp", "SERWISIT", "new",
       "; settings\r\n[DaneExp]\r\nserwisIT=new\r\niloscMag=1\r\n\r\n[B]\r\nx=1\r\n"},
      {"[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "A", "z", "3", "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
      {"[A]\nx=1\n", "B", "y", "2", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n"},
      {"[A]\r\n", "A", "k", "v", "[A]\r\nk=v\r\n"},
      {"[A]\r\nk=v\r\n", "A", "k", "", "[A]\r\nk=\r\n"},
  };
  for (const WriteCase& c : cases) {
    fs::remove("KDW.ini");
    if (c.before) WriteBytes("KDW.ini", c.before);
    EXPECT_EQ(HOST_SERVICE(Profile)(kProfileWrite, "KDW.ini", c.section, c.key, "%s", c.value), 0);
    EXPECT_EQ(ReadBytes("KDW.ini"), c.after) << (c.before ? c.before : "(no file)");
  }
}

TEST_F(Profile, WritesNumbersAsDecimalDigits) {
  EXPECT_EQ(HOST_SERVICE(Profile)(kProfileWrite, "KDW.ini", "N", "flag", "%d", -5), 0);
  EXPECT_EQ(HOST_SERVICE(Profile)(kProfileWrite, "KDW.ini", "N", "limit", "%ld", 120000L), 0);
  EXPECT_EQ(ReadBytes("KDW.ini"), "[N]\r\nflag=-5\r\nlimit=120000\r\n");
  int16_t flag = 0;
  EXPECT_EQ(HOST_SERVICE(Profile)(kProfileRead, "KDW.ini", "N", "flag", "%d", &flag, uint32_t{2}), 0);
  EXPECT_EQ(flag, -5);
}

TEST_F(Profile, RefusesWhatCannotBeStoredInALine) {
  EXPECT_NE(HOST_SERVICE(Profile)(kProfileWrite, "KDW.ini", "A", "k", "%s", "two\nlines"), 0);
  EXPECT_NE(HOST_SERVICE(Profile)(kProfileWrite, "KDW.ini", "A", "k=j", "%s", "v"), 0);
  EXPECT_NE(HOST_SERVICE(Profile)(kProfileWrite, "KDW.ini", "A]", "k", "%s", "v"), 0);
  EXPECT_NE(HOST_SERVICE(Profile)(3, "KDW.ini", "A", "k", "%s", "v"), 0);
  EXPECT_FALSE(fs::exists("KDW.ini"));
}

TEST_F(Profile, AWriteLeavesNoFileBesideTheProfile) {
  WriteBytes("KDW.ini", "[A]\r\nk=1\r\n");
  for (int i = 0; i < 3; ++i) ASSERT_EQ(HOST_SERVICE(Profile)(kProfileWrite, "KDW.ini", "A", "k", "%d", i), 0);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"KDW.ini"});
}

TEST_F(Profile, QuotedNumbersAreRead) {
  WriteBytes("KDW.ini", "[A]\r\nflag=\"0\"\r\nlimit='30'\r\n");
  int16_t flag = 7;
  int32_t limit = 0;
  EXPECT_EQ(HOST_SERVICE(Profile)(kProfileRead, "KDW.ini", "A", "flag", "%d", &flag, uint32_t{2}), 0);
  EXPECT_EQ(HOST_SERVICE(Profile)(kProfileRead, "KDW.ini", "A", "limit", "%ld", &limit, uint32_t{4}), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(limit, 30);
}

TEST_F(Profile, AByteOrderMarkIsKeptAndItsSectionFound) {
  WriteBytes("KDW.ini", "\xEF\xBB\xBF[DaneExp]\r\nserwisIT=abc\r\n");
  EXPECT_EQ(HOST_SERVICE(Profile)(kProfileWrite, "KDW.ini", "DaneExp", "iloscMag", "%d", 1), 0);
  EXPECT_EQ(ReadBytes("KDW.ini"), "\xEF\xBB\xBF[DaneExp]\r\nserwisIT=abc\r\niloscMag=1\r\n")
      << "the key joins its section, no second section is appended";
}

// A profile made by the host holds a password: it is the owner's alone. A
// file that exists keeps its mode.
TEST_F(Profile, ANewFileIsTheOwnersAloneAndAnOldOneKeepsItsMode) {
  EXPECT_EQ(HOST_SERVICE(Profile)(kProfileWrite, "KDW.ini", "ParametryFTP", "haslo", "%s", "secret"), 0);
  EXPECT_EQ(fs::status("KDW.ini").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions("KDW.ini", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(HOST_SERVICE(Profile)(kProfileWrite, "KDW.ini", "ParametryFTP", "haslo", "%s", "other"), 0);
  EXPECT_EQ(fs::status("KDW.ini").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(Profile, AWriteIntoAMissingFolderFails) {
  EXPECT_NE(HOST_SERVICE(Profile)(kProfileWrite, "no-folder/KDW.ini", "A", "k", "%s", "v"), 0);
  EXPECT_FALSE(fs::exists("no-folder"));
}

TEST_F(Profile, TheHostSettingsLiveInTheCurrentFolder) {
  const char* section = "Eksport do KDW Korvalen";
  int32_t choice = 7;
  EXPECT_NE(HOST_SERVICE(HostSettings)(kProfileRead, section, "Pytaj", "%d", &choice, uint32_t{4}), 0);
  EXPECT_EQ(HOST_SERVICE(HostSettings)(kProfileWrite, section, "Pytaj", "%d", 1), 0);
  EXPECT_EQ(ReadBytes(hostlib::kHostSettingsFile), "[Eksport do KDW Korvalen]\r\nPytaj=1\r\n");
  EXPECT_EQ(HOST_SERVICE(HostSettings)(kProfileRead, section, "pytaj", "%d", &choice, uint32_t{4}), 0);
  EXPECT_EQ(choice, 1);
}

}  // namespace
}  // namespace veldra::testing
