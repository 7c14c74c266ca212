// The export file checker: the reviewed sample and files that are correct in
// other ways pass; damaged copies of the sample give the finding, with its
// line, that says what is wrong; the program's exit statuses and JSON.
#include "tools/check/check.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tools/check/language.h"

namespace veldra {
namespace {

namespace fs = std::filesystem;

// Runs the export checker over one known good file and over copies of it changed in a single
// place, first through the library call and then through the built programs. The helpers split the
// sample into lines, change one and join them again, so a test states only its difference and the
// line where the finding must appear. Two parameterized suites do most of the work: one lists
// files that must give no finding, the other damaged files with the finding each must give. The
// last tests write such files into a scratch folder and look at exit status, text and JSON.
constexpr char kSampleName[] = "QTRW_305120_TW0001_20240105_213000.DAT";

// Read afresh from the source tree on every call, so each caller gets its own copy to damage. The
// text keeps its CR LF line ends, which several cases cut or alter.
std::string Sample() { return testing::ReadFile(fs::path(VELDRA_SOURCE_DIR) / "examples" / "expected" / kSampleName); }

// The sample's lines, without their CR LF; line n is lines[n - 1].
std::vector<std::string> SampleLines() {
  // Relies on CR LF closing the last line as well: `end + 2` is then exactly the size of the text
  // and the loop stops without adding an empty line.
  std::vector<std::string> lines;
  const std::string text = Sample();
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Puts CR LF after every line, the last one included, so joining the untouched sample lines gives
// the sample back byte for byte. Whatever a test changes between splitting and joining is
// therefore the only difference.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The sample with one text of line n replaced.
std::string Edited(int n, const std::string& from, const std::string& to) {
  // `n` counts from 1, as the checker's findings do. Only the first occurrence of `from` is
  // replaced, which is why most callers include the surrounding '|': "|QRN|7|" can only mean the
  // count after QRN, while a bare "7" could hit a digit elsewhere in the line.
  std::vector<std::string> lines = SampleLines();
  std::string& line = lines.at(n - 1);
  const std::size_t at = line.find(from);
  // A text that is not there fails the running test and names the line; the sample then comes back
  // unedited. This catches cases that no longer fit after the sample file is changed.
  EXPECT_NE(at, std::string::npos) << from << " not in line " << n;
  if (at != std::string::npos) line.replace(at, from.size(), to);
  return Joined(lines);
}

std::string WithoutLine(int n) {
  std::vector<std::string> lines = SampleLines();
  lines.erase(lines.begin() + (n - 1));
  return Joined(lines);
}

std::string FirstLines(int count) {
  std::vector<std::string> lines = SampleLines();
  lines.resize(count);
  return Joined(lines);
}

// Added to failure messages, so that a failing case shows what the checker really said.
std::string AllFindings(const check::Report& report) {
  std::string text;
  for (const std::string& line : check::FormatFindings(report)) text += line + "\n";
  return text;
}

// Pins the summary to the sample's actual contents. The row counts follow the sections in file
// order, and their sum of 25 plus six header lines makes the 31 lines of the file. The BIZ values
// stay text, so the three decimals are compared too; 1.400 is 7 SPR lines over 5 documents.
TEST(CheckExport, TheReviewedSampleIsWhole) {
  const check::Report report = check::CheckExport(Sample(), kSampleName, kSampleName);
  EXPECT_TRUE(report.whole()) << AllFindings(report);
  EXPECT_EQ(report.summary.day, "2024-01-05");
  EXPECT_EQ(report.summary.shop, "305120");
  EXPECT_EQ(report.summary.rows, (std::array<int, check::kSectionCount>{1, 7, 5, 7, 4, 1}));
  EXPECT_EQ(report.summary.biz, (std::array<std::string, 6>{"858.625", "279.165", "423.600", "5", "1.400", "98.520"}));
}

// Files that are correct though unlike the sample: none may give a finding.
struct WholeCase {
  const char* what;
  // A function and not a finished text: the file is built while its own test runs, so a failed
  // expectation inside Edited counts against the case that caused it.
  std::function<std::string()> bytes;
  std::string name;
};

// GoogleTest finds this by the parameter's type and prints the label; without it a failing case
// would be shown as a dump of the object's bytes.
void PrintTo(const WholeCase& c, std::ostream* out) { *out << c.what; }

// A test name made of the case's words.
std::string NameOf(const std::string& what) {
  // GoogleTest accepts only letters, digits and underscores in these names and wants them unique
  // within the suite. "a '|' inside a name" becomes "a_____inside_a_name", so two labels must
  // differ in more than punctuation.
  std::string name;
  // The cast is needed because isalnum is undefined for the negative values that a plain char can
  // have.
  for (char c : what) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

class WholeFile : public ::testing::TestWithParam<WholeCase> {};

TEST_P(WholeFile, GivesNoFinding) {
  // The second argument is the name checked against the file's contents, the third the one shown
  // in front of findings. Here they are the same.
  const check::Report report = check::CheckExport(GetParam().bytes(), GetParam().name, GetParam().name);
  EXPECT_TRUE(report.whole()) << GetParam().what << "\n" << AllFindings(report);
}

std::string AllFlagsOff() {
  std::vector<std::string> lines = SampleLines();
  auto zero = [&](int n, int field, const std::string& value) {
    std::string& line = lines.at(n - 1);
    std::size_t start = 0;
    for (int i = 0; i < field; ++i) start = line.find('|', start) + 1;
    line.replace(start, line.find('|', start) - start, value);
  };
  zero(2, 12, "0");                                                         // IL_BIZ
  zero(2, 15, "000000000");                                                 // DANE_EXP
  for (int n = 18; n <= 24; ++n) zero(n, 4, "0.000"), zero(n, 6, "0.000");  // CENA_S, WART_S_CS
  for (int n = 26; n <= 29; ++n) zero(n, 3, "0.000"), zero(n, 4, "0.000");  // ILOSC_M, WART_M_CZ
  lines.at(30) = "BIZ|0.000|0.000|0.000|0|0.000|0.000|";
  return Joined(lines);
}

// `stem` is the file name without ".DAT" and has to name the day 2024-01-05, which is fixed in the
// line. The time in the stem is free: the seven-character case uses 235960 beside a start at
// 21:30:00 and must still pass. IL_BIZ stays 1 because the BIZ line is there even on a day without
// documents.
std::string EmptyDay(const std::string& stem, const std::string& shop) {
  return Joined(testing::EmptyDayLines("INFO|" + stem + "|" + shop +
                                       "|2024-01-05|2024-01-06:21:30:00|2024-01-06:21:30:01|1.5.714.2054p|QRN|0|0|0|0|"
                                       "1|Microsoft Windows|/srv/books|111111111|"));
}

// Each case marks a limit that the checker must not draw too tightly. Several have a counterpart
// among the damaged files just past the limit, such as a group name of 32 characters here and of
// 33 there.
INSTANTIATE_TEST_SUITE_P(
    Cases, WholeFile,
    ::testing::Values(
        WholeCase{"the sample", Sample, kSampleName}, WholeCase{"every flag off", AllFlagsOff, kSampleName},
        WholeCase{"a day without documents", [] { return EmptyDay("QTRW_123456_TW0001_20240105_213000", "123456"); },
                  "QTRW_123456_TW0001_20240105_213000.DAT"},
        WholeCase{"a four-character shop code", [] { return EmptyDay("QTRW_  1234_TW0001_20240105_213000", "  1234"); },
                  "QTRW_  1234_TW0001_20240105_213000.DAT"},
        WholeCase{"a seven-character shop code",
                  [] { return EmptyDay("QTRW_1234567_TW0001_20240105_235960", "1234567"); },
                  "QTRW_1234567_TW0001_20240105_235960.DAT"},
        WholeCase{"a negative group number and a flag of two digits",
                  [] {
                    // "-005" fills the same four places as "0001". The nine flags become ten
                    // characters, seven of 1, then -1, then 1, so the length of DANE_EXP is not a
                    // fixed nine. The `+ 9` skips exactly the replaced digits.
                    const std::string text = Edited(4, "|0001|", "|-005|");
                    return text.substr(0, text.find("111111111")) + "1111111-11" +
                           text.substr(text.find("111111111") + 9);
                  },
                  kSampleName},
        WholeCase{"a group name of 32 characters",
                  [] { return Edited(5, "|Nabiał|", "|Nabiał, jaja i przetwory mleczne|"); }, kSampleName},
        // 7 SPR lines over 112 documents are exactly 0.0625: either rounding.
        WholeCase{"an exact tie of ILOSC_SRPLU rounded to even", [] { return Edited(31, "|5|1.400|", "|112|0.062|"); },
                  kSampleName},
        WholeCase{"an exact tie of ILOSC_SRPLU rounded away from zero",
                  [] { return Edited(31, "|5|1.400|", "|112|0.063|"); }, kSampleName},
        WholeCase{"a day exported weeks later",
                  [] {
                    // DATA_DANYCH stays 2024-01-05: there is no upper limit on how long after its
                    // day a file may be made.
                    return Edited(2, "|2024-01-06:21:30:00|2024-01-06:21:30:00|",
                                  "|2024-02-20:08:00:00|2024-02-20:08:00:03|");
                  },
                  kSampleName},
        WholeCase{"a file started on a leap day and finished on the next month's first",
                  [] {
                    // Three seconds apart, but across the end of a leap February, so a comparison
                    // has to know that 29 February 2024 exists and comes directly before 1 March.
                    return Edited(2, "|2024-01-06:21:30:00|2024-01-06:21:30:00|",
                                  "|2024-02-29:23:59:59|2024-03-01:00:00:02|");
                  },
                  kSampleName},
        WholeCase{"the hour repeated by a clock set back to winter time",
                  [] {
                    // The finish reads 59 minutes 57 seconds before the start, which one repeated
                    // hour can explain. The damaged case ending at 01:59:57 goes back an hour and
                    // one second, and must be reported.
                    return Edited(2, "|2024-01-06:21:30:00|2024-01-06:21:30:00|",
                                  "|2024-10-27:02:59:58|2024-10-27:02:00:01|");
                  },
                  kSampleName},
        WholeCase{"a stock line of a product whose TOW line has a twin",
                  [] {
                    // Two cards of one product number give two TOW lines;
                    // the MAG line belongs to either.
                    std::vector<std::string> lines = SampleLines();
                    lines.insert(lines.begin() + 5, lines.at(3));
                    // IL_TOW has to rise from 7 to 8 with the added line, or the file would be
                    // reported for its count. The 7 is the length of "|QRN|7|".
                    lines.at(1).replace(lines.at(1).find("|QRN|7|"), 7, "|QRN|8|");
                    return Joined(lines);
                  },
                  kSampleName}),
    [](const auto& info) { return NameOf(info.param.what); });

// A damaged file and the finding it must give: its line and a piece of its
// text.
struct DamageCase {
  const char* what;
  std::function<std::string()> bytes;
  // Counted from 1 in the damaged file, not in the sample. 0 means the file as a whole, and a file
  // that ends too early is reported on the line after its last one.
  int line;
  const char* says;
  // Last and with a default, so only the cases about the file name itself need to give one.
  std::string name = kSampleName;
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.what; }

class DamagedFile : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFile, SaysWhatIsWrongAndWhere) {
  // Damage in one place may break several rules, so further findings are allowed. One finding has
  // to match in both line and text; the right text on another line does not count.
  const DamageCase& c = GetParam();
  const check::Report report = check::CheckExport(c.bytes(), c.name, c.name);
  EXPECT_FALSE(report.whole()) << c.what;
  bool found = false;
  for (const check::Finding& finding : report.findings) {
    found = found || (finding.line == c.line && finding.message.find(c.says) != std::string::npos);
    // kdw-check shows every finding in Polish.
    const std::optional<std::string> polish = check::Translated(finding.message, check::Language::kPolish);
    // Checked for each finding and not just the expected one, so the cases together also test the
    // translation of side effects. A new message without a Polish form fails here.
    EXPECT_TRUE(polish.has_value()) << "no Polish form of: " << finding.message;
    if (polish) {
      // A translation that merely hands back the English text would pass the check above.
      EXPECT_NE(*polish, finding.message);
    }
  }
  EXPECT_TRUE(found) << c.what << ": expected line " << c.line << " to say '" << c.says << "'\n" << AllFindings(report);
}

const std::string kMazoviaName = "Chleb \xC5\xBCytni";  // "Chleb żytni" in UTF-8

// The line numbers rest on the layout of the sample: INFO header and data in 1 and 2, TOW header
// in 3 with data in 4 to 10, ZAK in 11 and 12 to 16, SPR in 17 and 18 to 24, MAG in 25 and 26 to
// 29, BIZ in 30 and 31. A sample with other row counts means going through every case again.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFile,
    ::testing::Values(
        DamageCase{"empty", [] { return std::string(); }, 0, "the file is empty"},
        DamageCase{"cut in the middle of a line", [] { return Sample().substr(0, 700); }, 7, "cut off"},
        DamageCase{"cut in the middle of a line: the rest is missing", [] { return Sample().substr(0, 700); }, 8,
                   "ends before the ZAK, SPR, MAG and BIZ sections"},
        DamageCase{"cut after the TOW section", [] { return FirstLines(10); }, 11,
                   "ends before the ZAK, SPR, MAG and BIZ sections"},
        DamageCase{"cut before the BIZ line", [] { return FirstLines(30); }, 31, "BIZ data line is missing"},
        DamageCase{"a last line end without CR", [] { return Sample().substr(0, Sample().size() - 2) + "\n"; }, 31,
                   "LF without CR"},
        DamageCase{"the last line end missing", [] { return Sample().substr(0, Sample().size() - 2); }, 31,
                   "no line end"},
        DamageCase{"a line end without CR",
                   [] {
                     std::string text = Sample();
                     return text.erase(text.find("\r\nTOW|100002"), 1);
                   },
                   4, "LF without CR"},
        DamageCase{"a CR inside a line", [] { return Edited(5, "ekstra", "ek\rstra"); }, 5, "a CR inside the line"},
        DamageCase{"a byte-order mark", [] { return "\xEF\xBB\xBF" + Sample(); }, 1, "byte-order mark"},
        DamageCase{"a NUL byte", [] { return Edited(6, "Gouda", std::string("Go\0da", 5)); }, 6, "NUL byte"},
        DamageCase{"a wrong header line", [] { return Edited(3, "|PLU|", "|PLU_|"); }, 3,
                   "TOW header line is 'TOW_N|ID_TOW|EAN|PLU_|"},
        DamageCase{"a header missing", [] { return WithoutLine(25); }, 25, "a MAG line in the SPR section"},
        DamageCase{"sections out of order",
                   [] {
                     std::vector<std::string> lines = SampleLines();
                     std::swap(lines[10], lines[16]);  // the ZAK and SPR headers
                     return Joined(lines);
                   },
                   17, "out of order"},
        DamageCase{"a second BIZ line", [] { return Sample() + SampleLines().back() + "\r\n"; }, 32,
                   "a second BIZ data line"},
        DamageCase{"a stranger line", [] { return Edited(20, "SPR|", "XYZ|"); }, 20, "not a line of an export file"},
        DamageCase{"an empty line", [] { return Edited(20, SampleLines()[19], ""); }, 20, "an empty line"},
        DamageCase{"a '|' inside a name", [] { return Edited(4, "500 g", "500|g"); }, 4, "11 fields, not 10"},
        DamageCase{"a data line without its last '|'", [] { return Edited(13, "108.000|", "108.000"); }, 13,
                   "does not end with '|'"},
        DamageCase{"a wrong IL_TOW", [] { return Edited(2, "|QRN|7|", "|QRN|6|"); }, 2,
                   "IL_TOW is 6 but the file holds 7 TOW lines"},
        DamageCase{"a wrong IL_MAG", [] { return Edited(2, "|7|4|1|", "|7|5|1|"); }, 2,
                   "IL_MAG is 5 but the file holds 4"},
        DamageCase{"IL_BIZ against the flags", [] { return Edited(2, "|4|1|", "|4|0|"); }, 2,
                   "IL_BIZ is 0 but DANE_EXP has a BIZ flag set"},
        DamageCase{"a short EAN", [] { return Edited(12, "|05901234123457|", "|5901234123457|"); }, 12,
                   "EAN of the ZAK line is '5901234123457', not 14 digits"},
        DamageCase{"a letter in an EAN", [] { return Edited(26, "|05901234123457|", "|0590123412345X|"); }, 26,
                   "EAN of the MAG line"},
        DamageCase{"an amount with two decimals", [] { return Edited(18, "|4.500|", "|4.50|"); }, 18,
                   "ILOSC_S of the SPR line is '4.50'"},
        DamageCase{"an amount with a comma", [] { return Edited(14, "|62.250|", "|62,250|"); }, 14,
                   "WART_Z_CZ of the ZAK line"},
        DamageCase{"an id with a leading zero", [] { return Edited(19, "SPR|200002|", "SPR|0200002|"); }, 19,
                   "ID_TOW of the SPR line is '0200002'"},
        DamageCase{"a group number of three digits", [] { return Edited(7, "|0004|", "|004|"); }, 7, "NR_GR"},
        DamageCase{"an unknown unit code", [] { return Edited(8, "|4|23|", "|7|23|"); }, 8, "KOD_JM"},
        DamageCase{"a name too long", [] { return Edited(5, "ekstra", std::string(40, 'x')); }, 5,
                   "NAZWA of the TOW line"},
        DamageCase{"a NIP with its dashes", [] { return Edited(15, "5260001246", "526-000-12-46"); }, 15, "NIP"},
        DamageCase{"bad UTF-8 in a TOW line", [] { return Edited(4, kMazoviaName, "Chleb \xC5ytni"); }, 4,
                   "not valid UTF-8 at byte 37"},
        DamageCase{"a Mazovia byte left in a TOW line", [] { return Edited(4, kMazoviaName, "Chleb \xA7ytni"); }, 4,
                   "not valid UTF-8"},
        DamageCase{"an overlong UTF-8 sequence", [] { return Edited(4, "Chleb", "Chl\xC1\xA5" "b"); }, 4,
                   "not valid UTF-8"},
        DamageCase{"a character beyond U+FFFF", [] { return Edited(4, "Chleb", "Chl\xF0\x9F\x8D\x9E"); }, 4,
                   "not valid UTF-8"},
        DamageCase{"a wrong version", [] { return Edited(2, "1.5.714.2054p", "1.5.714.2055p"); }, 2, "WERSJA"},
        DamageCase{"a day that does not exist", [] { return Edited(2, "|2024-01-05|", "|2024-02-30|"); }, 2,
                   "DATA_DANYCH"},
        DamageCase{"29 February of a common year", [] { return Edited(2, "|2024-01-05|", "|2023-02-29|"); }, 2,
                   "DATA_DANYCH"},
        DamageCase{"29 February of a century not divisible by 400",
                   [] { return Edited(2, "|2024-01-05|", "|1900-02-29|"); }, 2, "DATA_DANYCH"},
        DamageCase{"a file finished on the leap day before the day it was started",
                   [] {
                     // The finish is exactly one day before the start, with the leap day between
                     // February and March deciding the order. Both times are valid by themselves,
                     // so only comparing them shows the error.
                     return Edited(2, "|2024-01-06:21:30:00|2024-01-06:21:30:00|",
                                   "|2024-03-01:00:00:01|2024-02-29:00:00:01|");
                   },
                   2, "the file is finished before it was started"},
        DamageCase{"a generation time out of range",
                   [] { return Edited(2, "2024-01-06:21:30:00|1.5", "2024-01-06:24:30:00|1.5"); }, 2, "DATA_GENER_Z"},
        DamageCase{"a file name unlike NAZWA_PLIKU", [] { return Sample(); }, 2,
                   "NAZWA_PLIKU says it is 'QTRW_305120_TW0001_20240105_213000.DAT'",
                   "QTRW_305120_TW0001_20240105_213001.DAT"},
        DamageCase{"a file named for another day", [] { return Sample(); }, 2,
                   "the file name names the day 2024-01-04 but DATA_DANYCH is 2024-01-05",
                   "QTRW_305120_TW0001_20240104_213000.DAT"},
        DamageCase{"DATA_DANYCH unlike the name", [] { return Edited(2, "|2024-01-05|", "|2024-01-04|"); }, 2,
                   "NAZWA_PLIKU names the day 2024-01-05 but DATA_DANYCH is 2024-01-04"},
        DamageCase{"a malformed NAZWA_PLIKU", [] { return Edited(2, "TW0001_20240105", "TW0002_20240105"); }, 2,
                   "NAZWA_PLIKU of the INFO line"},
        DamageCase{"ILOSC_SRPLU not the SPR lines per document", [] { return Edited(31, "|1.400|", "|1.500|"); }, 31,
                   "ILOSC_SRPLU of the BIZ line is 1.500 but 7 SPR lines over ILOSC_PAR 5 make 1.400"},
        DamageCase{"ILOSC_SRPLU off an exact tie", [] { return Edited(31, "|5|1.400|", "|112|0.061|"); }, 31,
                   "112 make 0.062 or 0.063"},
        // 7 over 560 is 0.0125, a tie in decimals but not in binary: the
        // double lies above it, so only 0.013 is right.
        DamageCase{"ILOSC_SRPLU of a tie that is none in binary", [] { return Edited(31, "|5|1.400|", "|560|0.012|"); },
                   31, "560 make 0.013"},
        DamageCase{"a group name of 33 characters",
                   [] { return Edited(5, "|Nabiał|", "|Nabiał, jaja i przetwory mleczne.|"); }, 5,
                   "NAZWA_GR of the TOW line"},
        DamageCase{"an empty OS_NAME", [] { return Edited(2, "|Microsoft Windows|", "||"); }, 2,
                   "OS_NAME of the INFO line is ''"},
        DamageCase{"DATA_GENER_S after DATA_GENER_Z",
                   [] { return Edited(2, "|2024-01-06:21:30:00|2024-01-06:21:30:00|", "|2024-01-06:21:30:01|2024-01-06:21:30:00|"); },
                   2, "DATA_GENER_S is 2024-01-06:21:30:01 but DATA_GENER_Z is 2024-01-06:21:30:00"},
        DamageCase{"DATA_GENER_Z more than an hour before DATA_GENER_S in the small hours",
                   [] { return Edited(2, "|2024-01-06:21:30:00|2024-01-06:21:30:00|", "|2024-10-27:02:59:58|2024-10-27:01:59:57|"); },
                   2, "the file is finished before it was started"},
        DamageCase{"DATA_DANYCH the generation day",
                   [] { return Edited(2, "|2024-01-06:21:30:00|2024-01-06:21:30:00|", "|2024-01-05:23:59:59|2024-01-06:00:00:01|"); },
                   2, "DATA_DANYCH is 2024-01-05 but DATA_GENER_S is 2024-01-05:23:59:59"},
        DamageCase{"DATA_DANYCH after the generation day",
                   [] { return Edited(2, "|2024-01-06:21:30:00|2024-01-06:21:30:00|", "|2023-12-31:21:30:00|2023-12-31:21:30:00|"); },
                   2, "a day is exported only after it has ended"},
        DamageCase{"MAG lines out of the order of their TOW lines",
                   [] {
                     std::vector<std::string> lines = SampleLines();
                     std::swap(lines[26], lines[27]);  // 100002 and 100003
                     return Joined(lines);
                   },
                   28, "the MAG line for ID_TOW 100002 comes after the one for 100003 (line 27), though"},
        DamageCase{"BIZ purchases not the sum of ZAK", [] { return Edited(31, "BIZ|858.625|", "BIZ|858.000|"); }, 31,
                   "the ZAK lines add up to 858.625"},
        DamageCase{"averages without documents", [] { return Edited(31, "|5|1.400|", "|0|1.400|"); }, 31,
                   "ILOSC_SRPLU of the BIZ line is '1.400' but ILOSC_PAR is 0"},
        DamageCase{"a flagged-off sale price", [] { return Edited(2, "|111111111|", "|011111111|"); }, 18,
                   "CENA_S of the SPR line is '59.990' but DANE_EXP has wartSprBru off"},
        DamageCase{"a flagged-off BIZ field", [] { return Edited(2, "|111111111|", "|111101111|"); }, 31,
                   "WART_S_CZ of the BIZ line is '279.165' but DANE_EXP has dziennaWartSprWCenachZakNetto off"},
        DamageCase{"a stock line without stock", [] { return Edited(27, "|47.000|", "|0.000|"); }, 27,
                   "only for a stock above zero"},
        DamageCase{"two SPR lines of one product", [] { return Edited(19, "SPR|200002|", "SPR|200001|"); }, 19,
                   "a second SPR line for ID_TOW 200001"},
        DamageCase{"two ZAK lines of one supplier and product",
                   [] { return Edited(13, "|1234567890|100002|", "|1234567890|100001|"); }, 13,
                   "a second ZAK line for NIP '1234567890' and ID_TOW 100001"},
        DamageCase{"a product line of nothing traded", [] { return Edited(10, "TOW|200003|", "TOW|200009|"); }, 10,
                   "neither an SPR nor a ZAK line"},
        DamageCase{"a stock line whose EAN is not its product's",
                   [] { return Edited(28, "|00000000004567|", "|00000000004568|"); }, 28, "without a TOW line"},
        DamageCase{"a correction row with a price", [] { return Edited(24, "|-1.000|0.000|", "|-1.000|1.000|"); }, 24,
                   "CENA_S of the SPR line is 1.000 but ILOSC_PAR is 0"},
        DamageCase{"a sales row after a correction row",
                   [] {
                     std::vector<std::string> lines = SampleLines();
                     std::swap(lines[22], lines[23]);
                     return Joined(lines);
                   },
                   24, "rows of the sales documents come first"}),
    [](const auto& info) { return NameOf(info.param.what); });

TEST(CheckExport, BinaryGarbageStopsAfterAFewFindings) {
  // The fixed seed gives the same 200000 bytes on every run, because the standard defines the
  // output of this generator. A failure can therefore be repeated.
  std::mt19937 random(12);
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>(random() % 256);
  const check::Report report = check::CheckExport(bytes, "garbage.DAT", "garbage.DAT");
  // The list has to stop at exactly the limit, with the remainder only counted in `unlisted`. The
  // last formatted line then tells the reader that there are more.
  EXPECT_EQ(report.findings.size(), check::kMaxFindings);
  EXPECT_GT(report.unlisted, 0u);
  EXPECT_NE(check::FormatFindings(report).back().find("more findings not listed"), std::string::npos);
}

// Every prefix of the sample is a file cut off somewhere: each must be
// reported, none may crash the checker.
TEST(CheckExport, EveryCutOfTheSampleIsReported) {
  const std::string sample = Sample();
  // Ends one short of the full size, since the complete sample is whole and would fail the
  // expectation. The first cut is the empty file and the last lacks only the final LF.
  for (std::size_t size = 0; size < sample.size(); ++size) {
    const check::Report report = check::CheckExport(sample.substr(0, size), kSampleName, kSampleName);
    EXPECT_FALSE(report.whole()) << "cut at " << size;
  }
}

TEST(CheckExport, FormatsFindingsWithFileAndLine) {
  // The two names differ on purpose: the contents are checked against the sample's name while
  // findings are printed with the path given last.
  const check::Report report = check::CheckExport(Edited(2, "|QRN|7|", "|QRN|6|"), kSampleName, "dir/x.DAT");
  ASSERT_FALSE(report.findings.empty());
  EXPECT_EQ(check::FormatFinding(report, report.findings.front()),
            "dir/x.DAT:2: IL_TOW is 6 but the file holds 7 TOW lines");
  EXPECT_EQ(check::FormatFinding(report, {0, "cannot be read"}), "dir/x.DAT: cannot be read");
}

// The file name's shop code comes from kod_KDW_sklepu, KOD_SKLEPU from
// kodSklepu: when they differ the file is well formed and whole, and the
// shop is warned.
TEST(CheckExport, WarnsOfAShopCodeUnlikeTheFileNames) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string name;
    // An empty list means that no warning may appear; otherwise the texts must match in full and
    // in order.
    std::vector<std::string> warnings;
  };
  // The short code is padded with blanks to six characters. The warning below is expected to show
  // it without them, as 1234.
  const std::string shortName = "QTRW_  1234_TW0001_20240105_213000.DAT";
  const std::vector<Case> cases = {
      {"the same code", Sample(), kSampleName, {}},
      {"another KOD_SKLEPU",
       Edited(2, "|305120|2024-01-05|", "|123456|2024-01-05|"),
       kSampleName,
       {"the file name is for shop 305120 but KOD_SKLEPU is 123456: kod_KDW_sklepu and kodSklepu in KDW.ini differ"}},
      {"a seven-character KOD_SKLEPU",
       Edited(2, "|305120|2024-01-05|", "|3051200|2024-01-05|"),
       kSampleName,
       {"the file name is for shop 305120 but KOD_SKLEPU is 3051200: kod_KDW_sklepu and kodSklepu in KDW.ini differ"}},
      {"a short code, the same in both", EmptyDay("QTRW_  1234_TW0001_20240105_213000", "  1234"), shortName, {}},
      {"a short code in the name only",
       EmptyDay("QTRW_  1234_TW0001_20240105_213000", "123456"),
       shortName,
       {"the file name is for shop 1234 but KOD_SKLEPU is 123456: kod_KDW_sklepu and kodSklepu in KDW.ini differ"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const check::Report report = check::CheckExport(c.bytes, c.name, c.name);
    // A warning must leave the file whole, so the differing codes may not turn up among the
    // findings.
    EXPECT_TRUE(report.whole()) << AllFindings(report);
    std::vector<std::string> warnings;
    for (const check::Finding& warning : report.warnings) {
      // Both codes are compared at the INFO line, so that is where the warning points.
      EXPECT_EQ(warning.line, 2);
      warnings.push_back(warning.message);
      EXPECT_TRUE(check::Translated(warning.message, check::Language::kPolish).has_value()) << warning.message;
    }
    EXPECT_EQ(warnings, c.warnings);
  }
}

TEST(CheckExport, EveryCheckIsListedInPolishToo) {
  // Compares only the number of entries: a check added in one language and forgotten in the other
  // is noticed, a wrong translation is not.
  EXPECT_EQ(check::CheckListIn(check::Language::kPolish).size(), check::CheckList().size());
  // Compares addresses: asking for English has to return the same list and not a copy of it.
  EXPECT_EQ(&check::CheckListIn(check::Language::kEnglish), &check::CheckList());
}

// Gives each test a scratch folder with two files, the whole sample and one cut off after 20
// lines, and runs the built checker inside it. The folder is made and removed around every test,
// so files that a test adds do not reach the next one.
class CheckProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "veldra-check-XXXXXX").string();
    // mkdtemp replaces the X characters in `pattern` itself, so `pattern` is the real path only
    // after this call. If it fails, the fatal assertion ends the setup and the test body is not
    // run.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    testing::WriteFile(folder_ / kSampleName, Sample());
    // The 20 lines end within the SPR section, after three of its rows, so the MAG and BIZ
    // sections are missing. The INFO line inside still belongs to 2024-01-05, which is why this
    // file is used only where failure is expected.
    testing::WriteFile(folder_ / "QTRW_305120_TW0001_20240104_213000.DAT", FirstLines(20));
  }
  void TearDown() override {
    std::error_code ignored;
    // The form with an error code does not throw, so a folder that cannot be removed does not fail
    // the test.
    fs::remove_all(folder_, ignored);
  }
  testing::CommandRun Check(const std::string& arguments, const std::string& program = VELDRA_CHECK) {
    // Changing into the folder first lets the tests use bare file names and expect the same in the
    // output. The two paths are quoted, but `arguments` is left to the shell to split, so one
    // string can hold options and several files.
    return testing::RunCommand("cd '" + folder_.string() + "' && '" + program + "' " + arguments);
  }
  fs::path folder_;
};

TEST_F(CheckProgram, ExitStatusSaysWhetherEveryFileIsWhole) {
  struct Case {
    std::string arguments;
    int status;
    std::string says;
  };
  // Status 0 means that every file is whole, 1 that at least one is not or cannot be read, and 2
  // that the arguments are wrong. One cut file beside a whole one is enough for 1.
  for (const Case& c : std::vector<Case>{
           {kSampleName, 0, std::string(kSampleName) + ": whole"},
           {"--summary " + std::string(kSampleName), 0, "day 2024-01-05, shop '305120', TOW 7, ZAK 5, SPR 7, MAG 4"},
           {std::string(kSampleName) + " QTRW_305120_TW0001_20240104_213000.DAT", 1,
            "QTRW_305120_TW0001_20240104_213000.DAT:21: the file ends before the MAG and BIZ sections"},
           {"no-such-file.DAT", 1, "no-such-file.DAT: cannot be read"},
           {"", 2, "FILE is required"},
           {"--no-such-option " + std::string(kSampleName), 2, "--no-such-option"},
           {"--help", 0, "every line ends in CR LF"},
       }) {
    const testing::CommandRun run = Check(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.arguments << "\n" << run.output;
  }
}

// kdw-check, the shops' checker, is the same program speaking Polish
// unless told --lang en; veldra-check speaks Polish when told --lang pl.
TEST_F(CheckProgram, KdwCheckSpeaksPolishAndEnglishWhenAsked) {
  const std::string cut = "QTRW_305120_TW0001_20240104_213000.DAT";
  // Name, NAZWA_PLIKU and DATA_DANYCH all move to 2024-01-03 together, so they still agree. Only
  // KOD_SKLEPU differs from the name, which gives a file that is whole but carries a warning.
  testing::WriteFile(folder_ / "QTRW_305120_TW0001_20240103_213000.DAT",
                     Edited(2, "QTRW_305120_TW0001_20240105_213000|305120|2024-01-05|",
                            "QTRW_305120_TW0001_20240103_213000|123456|2024-01-03|"));
  const std::string other = "QTRW_305120_TW0001_20240103_213000.DAT";
  struct Case {
    std::string program, arguments;
    int status;
    std::vector<std::string> says;
  };
  // The status must not depend on the language, and a warning alone leaves it at 0. Both spellings
  // of the option, "--lang en" and "--lang=en", are covered, and an unknown language ends with 2
  // like any other wrong argument.
  for (const Case& c : std::vector<Case>{
           {KDW_CHECK, kSampleName, 0, {std::string(kSampleName) + ": cały"}},
           {KDW_CHECK,
            cut,
            1,
            {cut + ":21: plik kończy się przed sekcjami MAG i BIZ: jest ucięty",
             cut + ":2: IL_MAG wynosi 4, a plik ma wierszy MAG: 0"}},
           {KDW_CHECK,
            other,
            0,
            {other + ":2: ostrzeżenie: nazwa pliku jest dla sklepu 305120, a KOD_SKLEPU to 123456",
             other + ": cały, ale zobacz ostrzeżenie"}},
           {KDW_CHECK, "--summary " + std::string(kSampleName), 0, {"dzień 2024-01-05, sklep '305120', TOW 7"}},
           {KDW_CHECK, "--lang en " + cut, 1, {cut + ":21: the file ends before the MAG and BIZ sections"}},
           {KDW_CHECK, "--lang=en " + other, 0, {other + ": whole, but see the warning"}},
           {VELDRA_CHECK, "--lang pl " + cut, 1, {cut + ":21: plik kończy się przed sekcjami MAG i BIZ"}},
           {VELDRA_CHECK, other, 0, {other + ":2: warning: the file name is for shop 305120 but KOD_SKLEPU is 123456"}},
           {KDW_CHECK, "--help", 0, {"Użycie: kdw-check", "każdy wiersz, także ostatni, kończy się znakami CR LF"}},
           {KDW_CHECK, "--lang de " + cut, 2, {"--lang"}},
       }) {
    SCOPED_TRACE(c.program + " " + c.arguments);
    const testing::CommandRun run = Check(c.arguments, c.program);
    EXPECT_EQ(run.status, c.status) << run.output;
    // Every text has to appear, but their order and any further output are left open.
    for (const std::string& text : c.says)
      EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
  }
}

TEST_F(CheckProgram, JsonParsesAndCarriesFindingsAndSummary) {
  const testing::CommandRun run =
      Check("--json " + std::string(kSampleName) + " QTRW_305120_TW0001_20240104_213000.DAT");
  EXPECT_EQ(run.status, 1) << run.output;
  // Parsing throws on anything besides the one JSON value, so a stray message in the output fails
  // the test as well.
  const nlohmann::json json = nlohmann::json::parse(run.output);
  EXPECT_FALSE(json["whole"].get<bool>());
  // Fatal, because the lines below index both entries. They come in the order of the arguments,
  // the whole file first.
  ASSERT_EQ(json["files"].size(), 2u);
  EXPECT_TRUE(json["files"][0]["whole"].get<bool>());
  EXPECT_EQ(json["files"][0]["summary"]["rows"]["SPR"], 7);
  // The BIZ figures are carried as text, which keeps the final zero of 98.520; a JSON number would
  // lose it.
  EXPECT_EQ(json["files"][0]["summary"]["biz"]["WART_SRPAR"], "98.520");
  EXPECT_FALSE(json["files"][1]["whole"].get<bool>());
  EXPECT_EQ(json["files"][1]["findings"][0]["line"], 21);
}

TEST_F(CheckProgram, JsonOfBinaryGarbageStillParses) {
  std::string bytes;
  // 7919 is odd, so any 256 steps in a row give every byte value once, starting 0, 239, 222; the
  // 4096 bytes hold each value 16 times. Quotes, control characters and bytes that are not UTF-8
  // all occur, and any of them copied raw into a message could break the JSON.
  for (int i = 0; i < 4096; ++i) bytes += static_cast<char>(i * 7919 % 256);
  testing::WriteFile(folder_ / "garbage.DAT", bytes);
  const testing::CommandRun run = Check("--json garbage.DAT");
  EXPECT_EQ(run.status, 1);
  // accept only reports whether the text is valid JSON and does not throw, so on failure the
  // output itself can be shown.
  EXPECT_TRUE(nlohmann::json::accept(run.output)) << run.output;
}

}  // namespace
}  // namespace veldra
