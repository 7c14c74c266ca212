// The file services: text mode line ends, line reading, file search.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host_test_support.h"

namespace veldra::testing {
namespace {

namespace fs = std::filesystem;

// Exercises the file services on real files in a scratch folder and compares the stored bytes, the
// lines read and the names found. The folder member is constructed before SetUp and becomes the
// current folder, so the relative names in the tests land inside it. Lines and FindAll wrap the
// open-read-close and the first-next-end sequences, so that a test compares one list.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    hostlib::HostOptions options = QuietOptions();
    options.books = "books";
    fs::create_directory("books");
    hostlib::Configure(options);
  }

  // Collects lines until ReadLine returns 0. A file that does not open gives an empty list, the
  // same as a file without lines.
  std::vector<std::string> Lines(const char* name, const char* mode, int limit) {
    host::HostFile* file = HOST_SERVICE(OpenFile)(name, mode, 64, 0, -1);
    std::vector<std::string> lines;
    if (!file) return lines;
    // The filler makes sure that the end of the first line comes from a terminator ReadLine wrote,
    // not from a zero already in the buffer.
    std::vector<char> buffer(static_cast<std::size_t>(limit) + 8, 'x');
    while (HOST_SERVICE(ReadLine)(file, buffer.data(), limit) != 0) lines.emplace_back(buffer.data());
    EXPECT_EQ(HOST_SERVICE(CloseFile)(file), 0);
    return lines;
  }

  ScratchFolder scratch_;
};

TEST_F(Files, TextModeWritesCrLfAndBinaryModeWritesWhatItIsGiven) {
  struct Case {
    const char* mode;
    const char* stored;
  } cases[] = {{"wt", "INFO|1|\r\nTOW|\xC4\x85|\r\n"},
               {"w", "INFO|1|\r\nTOW|\xC4\x85|\r\n"},
               {"wb", "INFO|1|\nTOW|\xC4\x85|\n"}};
  // The modes share one file name, so each open must also empty what the row before stored.
  for (const auto& c : cases) {
    host::HostFile* file = HOST_SERVICE(OpenFile)("QTRW_X.DAT", c.mode, 64, 0, -1);
    ASSERT_NE(file, nullptr) << c.mode;
    // The result counts characters before line ends are converted: "INFO|1|\n" is 8, although text
    // mode stores 9 bytes for it.
    EXPECT_EQ(HOST_SERVICE(WriteFormatted)(file, "INFO|%d|\n", 1), 8);
    EXPECT_EQ(HOST_SERVICE(WriteFormatted)(file, "%s", "TOW|\xC4\x85|\n"), 8);
    EXPECT_EQ(HOST_SERVICE(CloseFile)(file), 0);
    EXPECT_EQ(ReadBytes("QTRW_X.DAT"), c.stored) << c.mode;
  }
}

TEST_F(Files, WritingEmptiesAnExistingFile) {
  // Longer than the new text, so a tail left behind would show.
  WriteBytes("out.txt", "old content that is longer");
  host::HostFile* file = HOST_SERVICE(OpenFile)("out.txt", "wt", 64, 0, -1);
  ASSERT_NE(file, nullptr);
  HOST_SERVICE(WriteFormatted)(file, "new\n");
  HOST_SERVICE(CloseFile)(file);
  EXPECT_EQ(ReadBytes("out.txt"), "new\r\n");
}

TEST_F(Files, TextModeReadsCrLfAndLfAlike) {
  WriteBytes("in.txt", "20170105\r\n20170106\nlast\rline");
  // Text mode drops a CR only in front of LF, so the lone one in "last\rline" stays. The last line
  // has no line end and is still returned.
  EXPECT_EQ(Lines("in.txt", "rt", 259), (std::vector<std::string>{"20170105\n", "20170106\n", "last\rline"}));
  EXPECT_EQ(Lines("in.txt", "rb", 259), (std::vector<std::string>{"20170105\r\n", "20170106\n", "last\rline"}));
}

TEST_F(Files, ReadLineKeepsWithinItsLimit) {
  WriteBytes("in.txt", "abcd\r\nef\r\n");
  // The limit includes the terminator, so 3 allows two characters a call. A line that is too long
  // continues in the next call, and CR LF has already become one character when it is counted:
  // "abcd\r\n" gives "ab", "cd", "\n".
  EXPECT_EQ(Lines("in.txt", "rt", 3), (std::vector<std::string>{"ab", "cd", "\n", "ef", "\n"}));
}

TEST_F(Files, AnEmptyFileHasNoLines) {
  WriteBytes("empty.txt", "");
  EXPECT_TRUE(Lines("empty.txt", "rt", 259).empty());
}

TEST_F(Files, OpeningFailsForAMissingFileOrABadMode) {
  EXPECT_EQ(HOST_SERVICE(OpenFile)("missing.txt", "rt", 64, 0, -1), nullptr);
  // The file exists, so the null results below can only come from the mode.
  WriteBytes("present.txt", "x");
  for (const char* mode : {"", "x", "rq", "tr"})
    EXPECT_EQ(HOST_SERVICE(OpenFile)("present.txt", mode, 64, 0, -1), nullptr) << mode;
  EXPECT_EQ(HOST_SERVICE(OpenFile)("present.txt", nullptr, 64, 0, -1), nullptr);
}

// Returns the names in the order the search gives them, and the tests compare that order too.
// FindFirst and FindNext return 0 for a match, and the record carries the search from call to
// call. FindEnd is called even when nothing matched and must still succeed.
std::vector<std::string> FindAll(const char* mask) {
  host::FindRecord record{};
  std::vector<std::string> names;
  for (int found = HOST_SERVICE(FindFirst)(mask, &record, 0); found == 0; found = HOST_SERVICE(FindNext)(&record))
    names.emplace_back(record.name());
  EXPECT_EQ(HOST_SERVICE(FindEnd)(&record), 0);
  return names;
}

TEST_F(Files, FindsFilesByAWindowsMask) {
  for (const char* name : {"QTRW_123456_TW0001_20240105_213000.DAT", "qtrw_b.dat", "QTRW_C.TXT", "XQTRW_D.DAT",
                           "QTRW.DAT", "QTRW_E.DATX", "readme"})
    WriteBytes(name, "x");
  // Its name fits the first mask, but folders must stay out of the results.
  fs::create_directory("QTRW_FOLDER.DAT");
  // Letter case is ignored in matching, yet the names come back as stored and in byte order,
  // capitals before small letters. A mask must cover the whole name, so "QTRW*.DAT" leaves out
  // QTRW_E.DATX. "*.*" also finds "readme", which has no dot, as Windows does.
  struct Case {
    const char* mask;
    std::vector<std::string> names;
  } cases[] = {
      {"QTRW*.DAT", {"QTRW.DAT", "QTRW_123456_TW0001_20240105_213000.DAT", "qtrw_b.dat"}},
      {"qtrw_?.dat", {"qtrw_b.dat"}},
      {"*.TXT", {"QTRW_C.TXT"}},
      {"*",
       {"QTRW.DAT", "QTRW_123456_TW0001_20240105_213000.DAT", "QTRW_C.TXT", "QTRW_E.DATX", "XQTRW_D.DAT", "qtrw_b.dat",
        "readme"}},
      {"*.*",
       {"QTRW.DAT", "QTRW_123456_TW0001_20240105_213000.DAT", "QTRW_C.TXT", "QTRW_E.DATX", "XQTRW_D.DAT", "qtrw_b.dat",
        "readme"}},
      {"*a*e", {"readme"}},
      {"NOTHING*.DAT", {}},
      {"books/*", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(FindAll(c.mask), c.names) << c.mask;
}

TEST_F(Files, FindsInAFolderNamedInTheMask) {
  WriteBytes("books/u24.UNR", "x");
  // The result is the bare name without its folder, and the backslash in the next mask separates
  // folders just as the slash does.
  EXPECT_EQ(FindAll("books/*.unr"), std::vector<std::string>{"u24.UNR"});
  EXPECT_EQ(FindAll("books\\*.unr"), std::vector<std::string>{"u24.UNR"});
}

TEST_F(Files, EndingASearchThatNeverStartedIsHarmless) {
  host::FindRecord record;
  // Fills the record as unused memory might be, so FindEnd and FindNext must not mistake leftover
  // bytes for a running search.
  std::memset(record.bytes, 0xAB, sizeof record.bytes);
  EXPECT_EQ(HOST_SERVICE(FindEnd)(&record), 0);
  EXPECT_NE(HOST_SERVICE(FindNext)(&record), 0);
  EXPECT_NE(HOST_SERVICE(FindFirst)("none*", &record, 0), 0);
  EXPECT_EQ(HOST_SERVICE(FindEnd)(&record), 0);
}

TEST_F(Files, TheDataPathIsTheAbsoluteBooksFolder) {
  const std::string path = HOST_SERVICE(DataPath)();
  EXPECT_TRUE(fs::path(path).is_absolute());
  // Compares the folders themselves and not their spelling, so a symbolic link in the temporary
  // path does no harm.
  EXPECT_TRUE(fs::equivalent(path, scratch_.path() / "books"));
}

}  // namespace
}  // namespace veldra::testing
