// The profile service (41399) and the host's settings store (52224): the
// private-profile conventions, the read formats and the safe write.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host_test_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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
      {"[A]\nx=1\n", "B", "y", "2", "[A]\nx=1\n[B]\ny=2\n"},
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

// What editors write: CR LF, LF and lone CR each end a line, and a write
// keeps every line end as it was; an added line takes the file's first one.
TEST_F(Profile, ReadsAndKeepsEveryLineEnd) {
  const WriteCase cases[] = {
      {"[A]\rx=1\r", "A", "y", "2", "[A]\rx=1\ry=2\r"},
      {"[A]\r\nx=1\r[B]\r\ny=2\r\n", "B", "z", "3", "[A]\r\nx=1\r[B]\r\ny=2\r\nz=3\r\n"},
      {"[A]\r\nx=1\r[B]\r\ny=2\r\n", "A", "x", "9", "[A]\r\nx=9\r[B]\r\ny=2\r\n"},
      {"[A]\nx=1\r\n[B]\ry=2", "B", "y", "5", "[A]\nx=1\r\n[B]\ry=5"},
      {"[A]\nx=1", "A", "z", "3", "[A]\nx=1\nz=3\n"},
      {"[A]\rx=1", "C", "k", "v", "[A]\rx=1\r[C]\rk=v\r"},
  };
  for (const WriteCase& c : cases) {
    WriteBytes("KDW.ini", c.before);
    char value[8] = "";
    EXPECT_EQ(ReadText("A", "x", value, sizeof value), 0) << c.before;
    EXPECT_STREQ(value, "1") << c.before;
    EXPECT_EQ(HOST_SERVICE(Profile)(kProfileWrite, "KDW.ini", c.section, c.key, "%s", c.value), 0);
    EXPECT_EQ(ReadBytes("KDW.ini"), c.after) << c.before;
  }
}

// A UTF-16 file with its byte-order mark (Notepad's "Unicode"), of either
// byte order: read as UTF-8, written back in its own form.
std::string Utf16(const std::string& ascii, bool big) {
  std::string bytes = big ? "\xFE\xFF" : "\xFF\xFE";
  for (const char c : ascii) {
    bytes += big ? std::string(1, '\0') + c : std::string(1, c) + '\0';
  }
  return bytes;
}

TEST_F(Profile, ReadsAndRewritesAUtf16File) {
  for (const bool big : {false, true}) {
    // "ó" (U+00F3) and a character beyond the first plane, unchanged by the
    // write of another key.
    const std::string name =
        big ? std::string("\x00\xF3\xD8\x3D\xDE\x00", 6) : std::string("\xF3\x00\x3D\xD8\x00\xDE", 6);
    WriteBytes("KDW.ini", Utf16("[A]\r\nx=1\r\nn=", big) + name + Utf16("\r\n", big).substr(2));
    char value[16] = "";
    ASSERT_EQ(ReadText("A", "x", value, sizeof value), 0) << big;
    EXPECT_STREQ(value, "1");
    ASSERT_EQ(ReadText("A", "n", value, sizeof value), 0);
    EXPECT_STREQ(value, "\xC3\xB3\xF0\x9F\x98\x80");
    EXPECT_EQ(HOST_SERVICE(Profile)(kProfileWrite, "KDW.ini", "A", "x", "%d", 0), 0);
    EXPECT_EQ(HOST_SERVICE(Profile)(kProfileWrite, "KDW.ini", "B", "k", "%s", "v"), 0);
    EXPECT_EQ(ReadBytes("KDW.ini"), Utf16("[A]\r\nx=0\r\nn=", big) + name + Utf16("\r\n[B]\r\nk=v\r\n", big).substr(2));
  }
}

// Why a read fails: no key, a file that could not be read, a value that
// does not fit.
TEST_F(Profile, AFailedReadSaysWhy) {
  WriteBytes("KDW.ini", "[A]\r\nflag=tak\r\nbig=70000\r\n");
  int16_t flag = 7;
  EXPECT_EQ(HOST_SERVICE(Profile)(kProfileRead, "KDW.ini", "A", "flag", "%d", &flag, uint32_t{2}),
            host::kProfileValueUnusable);
  EXPECT_EQ(HOST_SERVICE(Profile)(kProfileRead, "KDW.ini", "A", "big", "%d", &flag, uint32_t{2}),
            host::kProfileValueUnusable);
  EXPECT_EQ(HOST_SERVICE(Profile)(kProfileRead, "KDW.ini", "A", "none", "%d", &flag, uint32_t{2}), host::kProfileNoKey);
  EXPECT_EQ(HOST_SERVICE(Profile)(kProfileRead, "other.ini", "A", "flag", "%d", &flag, uint32_t{2}),
            host::kProfileNoKey);
  EXPECT_EQ(flag, 7);
  // Half a UTF-16 character at the end: no file that can be read.
  WriteBytes("half.ini", Utf16("[A]\r\nk=1\r\n", false) + "x");
  EXPECT_EQ(HOST_SERVICE(Profile)(kProfileRead, "half.ini", "A", "k", "%d", &flag, uint32_t{2}),
            host::kProfileFileUnreadable);
}

// A file that is there and cannot be read is never replaced: neither by a
// read's failure (a folder in its place, or a read that fails once as an
// I/O error does) nor by the write that follows it, which tells why.
TEST_F(Profile, AFileThatCannotBeReadIsNeverReplaced) {
  fs::create_directory("folder.ini");
  char value[8] = "";
  EXPECT_EQ(HOST_SERVICE(Profile)(kProfileRead, "folder.ini", "A", "k", "%s", value, uint32_t{8}),
            host::kProfileFileUnreadable);
  EXPECT_EQ(HOST_SERVICE(Profile)(kProfileWrite, "folder.ini", "A", "k", "%s", "v"), host::kProfileFileUnreadable);
  EXPECT_TRUE(fs::is_directory("folder.ini"));

  const std::string stored = "[A]\r\nk=real\r\n";
  WriteBytes("KDW.ini", stored);
  hostlib::HostOptions options = QuietOptions();
  options.faults = "profile:1";
  hostlib::Configure(options);
  // The failure carries its cause: the fault plan's read fails as the disk's.
  const int failed = ReadText("A", "k", value, sizeof value);
  EXPECT_EQ(host::ProfileStatus(failed), host::kProfileFileUnreadable);
  EXPECT_EQ(host::ProfileCause(failed), host::kCauseDiskError);
  EXPECT_EQ(ReadText("A", "k", value, sizeof value), 0);
  EXPECT_STREQ(value, "real");
  options.faults = "profile:1+";
  hostlib::Configure(options);
  EXPECT_EQ(host::ProfileStatus(HOST_SERVICE(Profile)(kProfileWrite, "KDW.ini", "A", "k", "%s", "default")),
            host::kProfileFileUnreadable);
  EXPECT_EQ(ReadBytes("KDW.ini"), stored);
}

// Writes of a user who may not write the file, in a folder where anyone
// may make files: true when both were refused. The super-user may write any
// file, so the writes are then made by a child process as another user.
bool WritesAreRefused() {
  const auto write = [] {
    return HOST_SERVICE(Profile)(kProfileWrite, "KDW.ini", "A", "k", "%s", "2") != 0 &&
           HOST_SERVICE(Profile)(kProfileWrite, "KDW.ini", "B", "k", "%s", "2") != 0;
  };
#ifdef _WIN32
  return write();
#else
  if (::geteuid() != 0) return write();
  fs::permissions(".", fs::perms::all);
  const pid_t child = ::fork();
  if (child == 0) _exit(::setgid(65534) == 0 && ::setuid(65534) == 0 && write() ? 0 : 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  fs::permissions(".", fs::perms::owner_all);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
}

TEST_F(Profile, AReadOnlyFileIsNotReplaced) {
  const std::string stored = "[A]\r\nk=1\r\n";
  WriteBytes("KDW.ini", stored);
  fs::permissions("KDW.ini", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_TRUE(WritesAreRefused());
  EXPECT_EQ(ReadBytes("KDW.ini"), stored);
  char value[8] = "";
  EXPECT_EQ(ReadText("A", "k", value, sizeof value), 0);
  EXPECT_STREQ(value, "1");
  fs::permissions("KDW.ini", fs::perms::owner_read | fs::perms::owner_write);
}

// What a killed run left beside a profile (it may hold a password) goes at
// the first use of the profile in the next run; a file being written by a
// live process and files of other names stay.
TEST_F(Profile, AsideFilesOfAKilledRunGoAtTheNextRun) {
  WriteBytes("KDW.ini", "[A]\r\nk=1\r\n");
#ifdef _WIN32
  const std::vector<std::string> stale = {"vel1A2B.tmp", "velFFFF.tmp"};
  const std::vector<std::string> kept = {"KDW.ini.backup", "velvet.tmp", "vel12345.tmp"};
#else
  const std::vector<std::string> stale = {"KDW.ini.aB3xY9.tmp", "KDW.ini.000000.tmp"};
  const std::vector<std::string> kept = {"KDW.ini.backup", "KDW.ini.ab-123.tmp", "KDW.ini.abc.tmp",
                                         "VELDRA.ini.aB3xY9.tmp"};
#endif
  for (const std::string& name : stale) WriteBytes(name, "[ParametryFTP]\r\nhaslo=secret\r\n");
  for (const std::string& name : kept) WriteBytes(name, "kept");
#ifndef _WIN32
  // One that a live process is writing: it holds the file's lock.
  const std::string live = "KDW.ini.Live01.tmp";
  WriteBytes(live, "[A]\r\n");
  const int writer = ::open(live.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
#endif
  char value[8] = "";
  EXPECT_EQ(ReadText("A", "k", value, sizeof value), 0);
  for (const std::string& name : stale) EXPECT_FALSE(fs::exists(name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(name)) << name;
#ifndef _WIN32
  EXPECT_TRUE(fs::exists(live));
  ::close(writer);
#endif
}

}  // namespace
}  // namespace veldra::testing
