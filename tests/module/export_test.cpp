// The daily run, the file name, the section writers and the UTF-8 line
// writer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "export/day_export.h"
#include "export/section_writers.h"
#include "export/utf8_writer.h"
#include "job/export_job.h"
#include "run/daily_run.h"
#include "tests/support/case_name.h"
#include "tests/support/export_check.h"
#include "tests/support/module_fixture.h"

namespace kdwexport {
namespace {

using testing::FilesStartingWith;
using testing::ReadLines;

class Export : public testing::ModuleTest {
 protected:
  // Every export file that a test leaves behind must be whole.
  void TearDown() override {
    // Runs before the base fixture's teardown, while the folder still holds the test's files.
    testing::ExpectWholeExports(work_);
    ModuleTest::TearDown();
  }
  // Reads the day back through the host's own profile service, the store the run itself uses.
  // Twelve bytes hold "05.01.2024" with its terminator, and the buffer starts zeroed, so a read
  // that writes nothing answers an empty string.
  std::string StoredReportDay() {
    char day[12] = {};
    auto read = reinterpret_cast<host::service_type::Profile>(VeldraServiceAddress(host::ordinal::Profile));
    read(host::kProfileRead, "KDW.ini", "OstatniRaport", "DataRaportu", "%s", day, uint32_t{12});
    return day;
  }

  // Writes one section into a file of its own and answers its lines.
  template <typename Writer>
  std::vector<std::string> Section(Writer write, const job::ExportJob& job) {
    host::HostFile* file = hostsvc::OpenFile("section.txt", "wt", 64, 0, -1);
    write(file, job);
    // Closed before reading back, so that no line is still waiting in a buffer. Callers take
    // back() because a section puts another line ahead of its rows.
    hostsvc::CloseFile(file);
    return ReadLines(work_ / "section.txt");
  }
};

// With no stored day there is nothing to catch up on, so one file appears. Its name joins the
// reported day, 20240105, with the time of the run, 213000.
TEST_F(Export, AFirstRunExportsYesterdayUnderItsExactName) {
  job::ExportJob job;
  run::RunExport(job, 0);
  EXPECT_EQ(FilesStartingWith(work_, "QTRW"), std::vector<std::string>{"QTRW_123456_TW0001_20240105_213000.DAT"});
  EXPECT_EQ(StoredReportDay(), "05.01.2024");
}

struct CatchUpCase {
  const char* stored;
  // Days as they stand in the file names, in listing order; empty when the run must export
  // nothing.
  std::vector<std::string> days;
};

class CatchUp : public Export, public ::testing::WithParamInterface<CatchUpCase> {};

// The stored day is itself exported again: 03.01.2024 gives the 3rd, 4th and 5th, not just the
// last two.
TEST_P(CatchUp, ExportsFromTheStoredDayUpToYesterday) {
  testing::WriteFile("KDW.ini", std::string("[OstatniRaport]\r\nDataRaportu=") + GetParam().stored + "\r\n");
  job::ExportJob job;
  run::RunExport(job, 0);
  std::vector<std::string> expected;
  for (const std::string& day : GetParam().days) expected.push_back("QTRW_123456_TW0001_" + day + "_213000.DAT");
  EXPECT_EQ(FilesStartingWith(work_, "QTRW"), expected);
  // A run that exports nothing must leave the stored day as it was; otherwise the day moves on to
  // yesterday.
  EXPECT_EQ(StoredReportDay(), GetParam().days.empty() ? GetParam().stored : "05.01.2024");
}

// 30.12.2023 crosses a month and a year end and gives seven files. 06.01.2024 is the day of the
// run and 09.01.2024 lies after it, so neither has a finished day to export.
INSTANTIATE_TEST_SUITE_P(Cases, CatchUp,
                         ::testing::Values(CatchUpCase{"03.01.2024", {"20240103", "20240104", "20240105"}},
                                           CatchUpCase{"05.01.2024", {"20240105"}},
                                           CatchUpCase{"30.12.2023",
                                                       {"20231230", "20231231", "20240101", "20240102", "20240103",
                                                        "20240104", "20240105"}},
                                           CatchUpCase{"06.01.2024", {}}, CatchUpCase{"09.01.2024", {}}),
                         [](const auto& info) { return "From" + ::veldra::testing::CaseName(info.param.stored); });

TEST_F(Export, TheFinalNoticeIsShownAndClosed) {
  job::ExportJob job;
  run::RunExport(job, 1);
  const auto boxes = MessagesOfKind("box");
  // Stops the test here, since back() on an empty list is undefined.
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().title, "Uwaga");
  EXPECT_EQ(boxes.back().text, "Eksport zakonczono.");
  EXPECT_EQ(boxes.back().style, 512);
}

TEST_F(Export, ADayWithoutDataHoldsEverySectionAndTheZeroBizLine) {
  job::ExportJob job;
  ASSERT_TRUE(exporting::ExportDay(job, "05.01.2024"));
  const std::string name = "QTRW_123456_TW0001_20240105_213000.DAT";
  // The reported day comes first, as 2024-01-05, and the two timestamps after it carry the day of
  // the run. The nine closing digits are all 1 because no switch is stored as off.
  const std::string info =
      "INFO|QTRW_123456_TW0001_20240105_213000|123456|2024-01-05|2024-01-06:21:30:00|"
      "2024-01-06:21:30:00|1.5.714.2054p|QRN|0|0|0|0|1|Microsoft Windows|" +
      books_.string() + "|111111111|";
  const std::vector<std::string> expected = testing::EmptyDayLines(info);
  EXPECT_EQ(ReadLines(work_ / name), expected);
  // Every line end is CR LF, whatever machine wrote the file.
  const std::string bytes = testing::ReadFile(work_ / name);
  std::size_t lf = 0, crlf = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == '\n') {
      ++lf;
      // The index test keeps a file that begins with LF from being read before its first byte.
      if (i > 0 && bytes[i - 1] == '\r') ++crlf;
    }
  // Equal counts prove that no LF stands without its CR; eight also shows that the last line is
  // ended.
  EXPECT_EQ(lf, 8u);
  EXPECT_EQ(crlf, 8u);
}

// The INFO writer fails when the day's file is already open, so the run has to remove the
// unfinished file while the exception passes through.
TEST_F(Export, AnAbandonedRunLeavesNoExportFileBehind) {
  options_.without = {52541};  // the formatted write, first needed by the INFO writer
  options_.answers = {"abort"};
  Reconfigure();
  job::ExportJob job;
  EXPECT_THROW(run::RunExport(job, 0), binding::MissingHostService);
  EXPECT_TRUE(FilesStartingWith(work_, "QTRW").empty());
}

struct NameCase {
  const char* shopCode;
  const char* stem;
};

class FileName : public Export, public ::testing::WithParamInterface<NameCase> {};

// Codes are right-aligned to six places with spaces, so "1234" becomes "  1234". Seven characters
// still fit, but of "123456789" only the first seven reach the name.
TEST_P(FileName, PadsShortShopCodesAndKeepsLongOnesWhole) {
  testing::WriteFile("KDW.ini", std::string("[NazwaPliku]\r\nkod_KDW_sklepu=") + GetParam().shopCode + "\r\n");
  char stem[260];
  exporting::BuildExportFileName(stem, "05.01.2024");
  EXPECT_STREQ(stem, GetParam().stem);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileName,
                         ::testing::Values(NameCase{"123456", "QTRW_123456_TW0001_20240105_213000"},
                                           NameCase{"1234", "QTRW_  1234_TW0001_20240105_213000"},
                                           NameCase{"12345", "QTRW_ 12345_TW0001_20240105_213000"},
                                           NameCase{"1234567", "QTRW_1234567_TW0001_20240105_213000"},
                                           NameCase{"123456789", "QTRW_1234567_TW0001_20240105_213000"}),
                         [](const auto& info) { return "Shop" + ::veldra::testing::CaseName(info.param.shopCode); });

// The line is converted after formatting, so text arguments are re-encoded too: the single bytes
// 86 and A2 become the pairs C4 85 and C3 B3. The newline comes out as CR LF.
TEST_F(Export, Utf8LineWriterReencodesMazoviaLetters) {
  host::HostFile* file = hostsvc::OpenFile("line.txt", "wt", 64, 0, -1);
  exporting::SaveInUTF(file, "TOW|%s|%d|\n", "\x86\xA2 plain", 7);  // ą, ó
  exporting::SaveInUTF(file, "TOW|%lu|%014s|\n", 100001ul, "05901234123457");
  hostsvc::CloseFile(file);
  EXPECT_EQ(testing::ReadFile(work_ / "line.txt"), "TOW|\xC4\x85\xC3\xB3 plain|7|\r\nTOW|100001|05901234123457|\r\n");
}

// With 0 blocks the writer's first request fails; with 1 that request succeeds and the conversion
// after it fails, hence the different message.
struct ShortMemoryCase {
  long blocks;  // blocks the host still hands out
  const char* message;
};

class ShortMemory : public Export, public ::testing::WithParamInterface<ShortMemoryCase> {};

TEST_P(ShortMemory, TheUtf8LineWriterLeavesOutTheLineAndKeepsNoBlock) {
  host::HostFile* file = hostsvc::OpenFile("line.txt", "wt", 64, 0, -1);
  // Set only after the file is open, so that the shortage meets the line writer and not the
  // opening.
  options_.memoryBlocks = GetParam().blocks;
  Reconfigure();
  EXPECT_FALSE(exporting::SaveInUTF(file, "TOW|%d|\n", 1)) << "a line left out is no line of the file";
  hostsvc::CloseFile(file);
  EXPECT_EQ(testing::ReadFile(work_ / "line.txt"), "");
  // Matters most in the one-block case, where the block already obtained must be given back on the
  // failure path.
  EXPECT_EQ(hostlib::OutstandingBlocks(), 0);
  const auto messages = MessagesOfKind("message");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShortMemory,
    ::testing::Values(ShortMemoryCase{0, "Nie udało się zająć pamięci dla zmiennej w funkcji SaveInUTF"},
                      ShortMemoryCase{1, "Operacja konwersji nieudana"}),
    [](const auto& info) { return "Blocks" + std::to_string(info.param.blocks); });

TEST_F(Export, AnsiConversionPassesUnassignedBytesOnAsTheSystemDoes) {
  char16_t units[8] = {};
  // The count of 4 includes the terminator after three characters. ą is B9 here, not the 86 of the
  // Mazovia text, so the two encodings must not be mixed.
  ASSERT_EQ(platform::AnsiToUtf16("a\x81\xB9", units, 8), 4);  // 0x81 is unassigned, 0xB9 is ą
  EXPECT_EQ(units[0], u'a');
  EXPECT_EQ(units[1], char16_t{0x81});
  EXPECT_EQ(units[2], u'ą');
  EXPECT_EQ(units[3], char16_t{0});
}

// Quantities are kept in thousandths, so 2500 prints as 2.500. The separator inside the NIP
// becomes a space, which keeps the row's columns in place.
TEST_F(Export, SectionsPrintRowsWithTheirFlags) {
  job::ExportJob job;
  job.zak.MakeRoom();
  auto& zak = job.zak.Append();
  std::strcpy(zak.NIP, "123|456");
  zak.ID_TOW = 200015;
  std::strcpy(zak.EAN, "05901234123457");
  zak.ILOSC_Z = 2500;
  zak.CENA_Z = 1.25;
  zak.WART_Z_CZ = -0.0004;  // would print as "-0.000"
  EXPECT_EQ(Section(exporting::WriteZakSection, job).back(), "ZAK|123 456|200015|05901234123457|2.500|1.250|0.000|");

  job.spr.MakeRoom();
  auto& spr = job.spr.Append();
  spr.ID_TOW = 7;
  std::strcpy(spr.EAN, "00000000000007");
  spr.ILOSC_S = -2000;
  spr.CENA_S = 3.5;
  spr.WART_S_CZ = 4.25;
  spr.WART_S_CS = 9.999;
  spr.ILOSC_PAR = 2;
  EXPECT_EQ(Section(exporting::WriteSprSection, job).back(), "SPR|7|00000000000007|-2.000|3.500|4.250|9.999|2|");
  // Switching this off zeroes the price and the last amount, 3.500 and 9.999, but keeps 4.250 and
  // every column.
  job.wartSprBru = 0;
  EXPECT_EQ(Section(exporting::WriteSprSection, job).back(), "SPR|7|00000000000007|-2.000|0.000|4.250|0.000|2|");

  job.mag.MakeRoom();
  auto& mag = job.mag.Append();
  mag.ID_TOW = 7;
  std::strcpy(mag.EAN, "00000000000007");
  mag.ILOSC_M = 1500;
  // This value is kept in ten-thousandths: 123456 is 12.3456, printed as 12.346.
  mag.WART_M_CZ = 123456;
  EXPECT_EQ(Section(exporting::WriteMagSection, job).back(), "MAG|7|00000000000007|1.500|12.346|");
  // Only the quantity is blanked to zero; the stock value stays.
  job.iloscMag = 0;
  EXPECT_EQ(Section(exporting::WriteMagSection, job).back(), "MAG|7|00000000000007|0.000|12.346|");
}

TEST_F(Export, BizLineHasTwoForms) {
  job::ExportJob job;
  // ILOSC_PAR is still 0, so the two averages must print as 0.000 rather than come from a division
  // by zero.
  job.WART_Z_CZ = 100.5;
  EXPECT_EQ(Section(exporting::WriteBizSection, job).back(), "BIZ|100.500|0.000|0.000|0|0.000|0.000|");
  job.WART_S_CZ = 40;
  job.WART_S_CS = 50;
  job.ILOSC_PAR = 4;
  job.ILOSC_PLU = 6;
  // The averages divide by the four receipts: 6 / 4 gives 1.500 and 60 / 4 gives 15.000.
  job.WART_PAR = 60;
  EXPECT_EQ(Section(exporting::WriteBizSection, job).back(), "BIZ|100.500|40.000|50.000|4|1.500|15.000|");
  // The totals stay in the job, yet each switched-off field prints as zero and the line keeps its
  // length.
  job.dziennaWartZakNetto = job.dziennaWartSprWCenachZakNetto = job.dziennaWartSprWCenachSprBrutto = 0;
  job.dziennaIloscParag = job.sredniaIloscPLUNaParag = job.sredniaWartParagBrutto = 0;
  EXPECT_EQ(Section(exporting::WriteBizSection, job).back(), "BIZ|0.000|0.000|0.000|0|0.000|0.000|");
}

TEST_F(Export, InfoLinePrintsFlagsAsStoredAndAShortShopCodeRightAligned) {
  // Written before the job is created, so the switches are there whenever they are first read. The
  // INFO line takes its shop code from kodSklepu, while the file name uses kod_KDW_sklepu.
  testing::WriteFile("KDW.ini",
                     "[DaneExp]\r\niloscMag=0\r\ndziennaWartZakNetto=0\r\ndziennaWartSprWCenachZakNetto=0\r\n"
                     "dziennaWartSprWCenachSprBrutto=0\r\ndziennaIloscParag=0\r\nsredniaIloscPLUNaParag=0\r\n"
                     "sredniaWartParagBrutto=0\r\n[NazwaPliku]\r\nkodSklepu=1234\r\n");
  job::ExportJob job;
  const auto lines = Section(
      [](host::HostFile* f, const job::ExportJob& j) {
        // This writer needs the day, the time and the file stem as well, so the lambda fits it to
        // the two arguments Section passes.
        exporting::WriteInfoSection(f, j, "05.01.2024", "2024-01-06:21:30:00", "STEM");
      },
      job);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].substr(0, 19), "INFO|STEM|  1234|20");
  EXPECT_NE(lines[1].find("|0|0|0|0|0|Microsoft Windows|"), std::string::npos) << lines[1];
  // Seven of the nine switches are stored as 0, which leaves two ones.
  EXPECT_EQ(lines[1].substr(lines[1].size() - 11), "|101000000|");
}

struct UnitCase {
  const char* unit;
  int code;
};

class UnitCode : public Export, public ::testing::WithParamInterface<UnitCase> {};

// Outer spaces and letter case do not count, and neither does anything after the second character:
// " KG " and "kgx" both give 2. An unknown, empty or one-letter unit falls back to 1.
TEST_P(UnitCode, ComesFromTheFirstTwoCharactersOfTheNormalisedUnit) {
  EXPECT_EQ(exporting::UnitCode(GetParam().unit), GetParam().code) << GetParam().unit;
}

INSTANTIATE_TEST_SUITE_P(Cases, UnitCode,
                         ::testing::Values(UnitCase{"kg", 2}, UnitCase{" KG ", 2}, UnitCase{"kgx", 2},
                                           UnitCase{"mb", 3}, UnitCase{"m2", 4}, UnitCase{"M3", 5}, UnitCase{"ltr", 6},
                                           UnitCase{"LT", 6}, UnitCase{"szt", 1}, UnitCase{"", 1}, UnitCase{"m", 1}),
                         [](const auto& info) { return ::veldra::testing::CaseName(info.param.unit); });

TEST(ExportFields, TextValuesCannotShiftColumns) {
  // Each separator or line-break character becomes one space, so CR LF leaves two.
  EXPECT_EQ(exporting::FieldText("a|b\r\nc"), "a b  c");
  EXPECT_EQ(exporting::FieldText(nullptr), "");
}

TEST(ExportFields, ZeroAmountsHaveNoSign) {
  // The sign bit is tested because -0.0 compares equal to 0.0, so a plain comparison would miss
  // the sign.
  for (double v : {-0.0, -0.0001, -0.000499, 0.0004}) EXPECT_EQ(std::signbit(exporting::UnsignedZero(v)), false) << v;
  // The limit itself passes unchanged: -0.000499 would round to zero at three decimals and loses
  // its sign, -0.0005 keeps it.
  EXPECT_EQ(exporting::UnsignedZero(-0.0005), -0.0005);
  EXPECT_EQ(exporting::UnsignedZero(-2.5), -2.5);
}

}  // namespace
}  // namespace kdwexport
