// A shop's hard nights as whole runs of the host program over the sample
// shop: a KDW.ini that cannot be read, books that cannot be examined, a
// work folder that cannot be listed, a clock that is or was wrong. Each run
// is followed by a good one, which must go on from where the first left off.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/export_check.h"
#include "tests/support/files.h"

namespace veldra {
namespace {

namespace fs = std::filesystem;

using testing::CommandRun;
using testing::ExportFilesIn;
using testing::ReadFile;
using testing::RunCommand;
using testing::WriteFile;

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

constexpr char kNow[] = "2024-01-06 21:30:00";
constexpr char kIncomplete[] = "Eksport niekompletny!";
constexpr char kComplete[] = "Eksport zakonczono.";
constexpr char kSettingsUnreadable[] =
    "Nie udalo sie odczytac pliku ustawien KDW.ini (blad odczytu dysku). Eksport przerwano";

// Every key that a run reads, so that a run's reads of KDW.ini are only
// reads (a missing key's default is written, and a write reads the file).
std::string Settings(const std::string& storedDay) {
  return "[DaneExp]\r\nserwisIT=IT\r\nwartSprBru=1\r\niloscMag=1\r\nwartTowZakNetto=1\r\ndziennaWartZakNetto=1\r\n"
         "dziennaWartSprWCenachZakNetto=1\r\ndziennaWartSprWCenachSprBrutto=1\r\ndziennaIloscParag=1\r\n"
         "sredniaIloscPLUNaParag=1\r\nsredniaWartParagBrutto=1\r\n[ParametryFTP]\r\nserwerFTP=\r\nuzytkownik=u\r\n"
         "haslo=\r\nfolderDanychWysylanych=/e/\r\nfolderDanychPobieranych=/i/\r\ntrybPasywny=1\r\nlimitCzekania=0\r\n"
         "[NazwaPliku]\r\nkod_KDW_sklepu=305120\r\nkodSklepu=305120\r\n[DanePomocnicze]\r\nOSName=Windows 10\r\n"
         "[OstatniRaport]\r\nDataRaportu=" +
         storedDay + "\r\n";
}

struct ShopCase {
  const char* name;
  std::string storedDay;              // DataRaportu before the run
  std::string faults;                 // the host's fault plan for the run
  std::vector<std::string> days;      // the days that got a file (YYYYMMDD)
  std::string storedAfter;            // DataRaportu after it
  std::string requested;              // the missing-days file after it ("": none)
  std::vector<std::string> told;      // texts the run shows
  std::vector<std::string> notTold;   // texts it must not show
  std::vector<std::string> nextDays;  // the days of the good run that follows
};

void PrintTo(const ShopCase& c, std::ostream* os) { *os << c.name; }

class ShopNight : public ::testing::TestWithParam<ShopCase> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "veldra-shop-night-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    books_ = folder_ / "books";
    work_ = folder_ / "work";
    fs::create_directories(work_);
    const CommandRun built =
        RunCommand(Quoted(bin_ / "veldra-books") + " build " +
                   Quoted(fs::path(VELDRA_SOURCE_DIR) / "examples" / "sample-shop.json") + " " + Quoted(books_));
    ASSERT_EQ(built.status, 0) << built.output;
  }
  void TearDown() override {
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }

  CommandRun Run(const std::string& faults) const {
    return RunCommand("VELDRA_FAULTS=" + faults + " " + Quoted(bin_ / "veldra-host") + " --books " + Quoted(books_) +
                      " --work " + Quoted(work_) + " --now '" + kNow + "'");
  }
  std::string StoredDay() const {
    const std::string ini = ReadFile(work_ / "KDW.ini");
    const std::size_t at = ini.find("DataRaportu=");
    return at == std::string::npos ? "" : ini.substr(at + 12, 10);
  }
  std::vector<std::string> Days() const {
    std::vector<std::string> days;
    for (const std::string& name : ExportFilesIn(work_)) days.push_back(name.substr(19, 8));
    return days;
  }

  const fs::path bin_ = VELDRA_BIN_DIR;
  fs::path folder_, books_, work_;
};

TEST_P(ShopNight, EndsAsTheShopExpectsAndTheNextNightGoesOn) {
  const ShopCase& c = GetParam();
  WriteFile(work_ / "KDW.ini", Settings(c.storedDay));
  const CommandRun night = Run(c.faults);
  ASSERT_EQ(night.status, 0) << night.output;
  EXPECT_EQ(Days(), c.days) << night.output;
  EXPECT_EQ(StoredDay(), c.storedAfter) << night.output;
  if (c.requested.empty())
    EXPECT_FALSE(fs::exists(work_ / "305120_braki.kdw")) << night.output;
  else
    EXPECT_EQ(ReadFile(work_ / "305120_braki.kdw"), c.requested) << night.output;
  for (const std::string& text : c.told)
    EXPECT_NE(night.output.find(text), std::string::npos) << text << "\n" << night.output;
  for (const std::string& text : c.notTold)
    EXPECT_EQ(night.output.find(text), std::string::npos) << text << "\n" << night.output;
  testing::ExpectWholeExports(work_);

  // The next night, with nothing wrong, exports from the stored day and the
  // days still requested, and ends complete.
  for (const std::string& name : ExportFilesIn(work_)) fs::remove(work_ / name);
  const CommandRun next = Run("");
  ASSERT_EQ(next.status, 0) << next.output;
  EXPECT_EQ(Days(), c.nextDays) << next.output;
  EXPECT_NE(next.output.find(kComplete), std::string::npos) << next.output;
  EXPECT_FALSE(fs::exists(work_ / "305120_braki.kdw")) << next.output;
  testing::ExpectWholeExports(work_);
}

const std::vector<std::string> kFirstToFifth = {"20240101", "20240102", "20240103", "20240104", "20240105"};

INSTANTIATE_TEST_SUITE_P(Nights, ShopNight,
                         ::testing::Values(
                             // Reads 1 and 2 are of the host's own settings; then come the
                             // job's settings (3 to 19), the stored day (20) and four reads a day
                             // (its shop code, system name and INFO shop code, and the write of
                             // the stored day, which reads the file too).
                             ShopCase{"SettingsUnreadableAtTheJob",
                                      "01.01.2024",
                                      "profile:5",
                                      {},
                                      "01.01.2024",
                                      "",
                                      {kSettingsUnreadable, kIncomplete},
                                      {"Otwarcie"},
                                      kFirstToFifth},
                             ShopCase{"SettingsUnreadableAtTheStoredDay",
                                      "01.01.2024",
                                      "profile:20",
                                      {},
                                      "01.01.2024",
                                      "",
                                      {kSettingsUnreadable, kIncomplete},
                                      {"Otwarcie"},
                                      kFirstToFifth},
                             ShopCase{"SettingsUnreadableAtTheThirdDaysName",
                                      "01.01.2024",
                                      "profile:29",
                                      {"20240101", "20240102"},
                                      "02.01.2024",
                                      "",
                                      {kSettingsUnreadable, kIncomplete},
                                      {"Otwarcie", "123456"},
                                      {"20240102", "20240103", "20240104", "20240105"}},
                             ShopCase{"SettingsUnreadableAtTheThirdDaysInfoLine",
                                      "01.01.2024",
                                      "profile:31",
                                      {"20240101", "20240102"},
                                      "02.01.2024",
                                      "",
                                      {kSettingsUnreadable, kIncomplete},
                                      {"Otwarcie", "123456"},
                                      {"20240102", "20240103", "20240104", "20240105"}},
                             // A card file whose state cannot be looked at: the day that needs a
                             // card's price waits as requested, the others are exported.
                             ShopCase{"CardFilesThatCannotBeExamined",
                                      "01.01.2024",
                                      "stat:1+",
                                      {"20240101", "20240102", "20240103", "20240104"},
                                      "05.01.2024",
                                      "20240105\r\n",
                                      {"g2.MGR", "Dane dnia 05.01.2024 nie zostaly wyeksportowane.",
                                       "Dni czekajace na eksport do KDW: 05.01.2024.", kIncomplete},
                                      {},
                                      {"20240105"}},
                             // The work folder cannot be listed when the run counts what waits.
                             ShopCase{"AWorkFolderThatCannotBeListed",
                                      "05.01.2024",
                                      "find:1+",
                                      {"20240105"},
                                      "05.01.2024",
                                      "",
                                      {"Nie udalo sie odczytac zawartosci folderu eksportu", kComplete},
                                      {"Nie wyslano plikow"},
                                      {"20240105"}},
                             // A stored day in the future: nothing to export, and the shop is told
                             // why, beside the computer's date.
                             ShopCase{"AStoredDayAfterYesterday",
                                      "05.03.2024",
                                      "",
                                      {},
                                      "05.03.2024",
                                      "",
                                      {"DataRaportu=05.03.2024", "dzisiaj wedlug komputera jest 06.01.2024"},
                                      {},
                                      {}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veldra
