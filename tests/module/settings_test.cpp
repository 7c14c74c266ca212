// The settings file: keys created with their defaults on a first run, values
// cut to their room, flags read as stored.
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "job/export_job.h"
#include "tests/support/module_fixture.h"

namespace kdwexport {
namespace {

class Settings : public testing::ModuleTest {
 protected:
  // "[section]" and "key=value" lines of KDW.ini in file order.
  std::vector<std::string> Entries() {
    std::vector<std::string> entries;
    for (const std::string& line : testing::ReadLines(work_ / "KDW.ini"))
      if (!line.empty()) entries.push_back(line);
    return entries;
  }
};

TEST_F(Settings, AFirstJobCreatesEveryExportAndFtpKeyInOrder) {
  job::ExportJob job;
  const std::vector<std::string> expected = {
      "[DaneExp]",
      "serwisIT=serwis IT",
      "wartSprBru=1",
      "iloscMag=1",
      "wartTowZakNetto=1",
      "dziennaWartZakNetto=1",
      "dziennaWartSprWCenachZakNetto=1",
      "dziennaWartSprWCenachSprBrutto=1",
      "dziennaIloscParag=1",
      "sredniaIloscPLUNaParag=1",
      "sredniaWartParagBrutto=1",
      "[ParametryFTP]",
      "serwerFTP=",
      "uzytkownik=username",
      "haslo=",
      "folderDanychWysylanych=/home/export/",
      "folderDanychPobieranych=/home/import/",
      "trybPasywny=1",
      "limitCzekania=0",
  };
  EXPECT_EQ(Entries(), expected);
  EXPECT_STREQ(job.serwisIT, "serwis IT");
  EXPECT_EQ(job.sredniaWartParagBrutto, 1);
  EXPECT_STREQ(job.folderDanychPobieranych, "/home/import/");
  EXPECT_EQ(job.limitCzekania, 0);
}

// A value that is there and cannot be used gives its default to the run
// alone: the file keeps what the shop wrote, and the run names the key, the
// value and the default, once.
TEST_F(Settings, StoredValuesAreReadAndUnusableOnesGiveTheirDefaultToTheRunAlone) {
  testing::WriteFile("KDW.ini",
                     "; the shop's own comment\r\n[DaneExp]\r\niloscMag=0\r\nwartSprBru=7\r\ndziennaIloscParag=tak\r\n"
                     "[ParametryFTP]\r\nserwerFTP=ftp.example.com:2121\r\nlimitCzekania=30\r\ntrybPasywny=99999\r\n");
  {
    job::ExportJob first;
    int16_t again = 0;
    settings::ReadOrDefault("DaneExp", "dziennaIloscParag", again, 1);  // named once a run
    EXPECT_EQ(again, 1);
  }
  std::vector<std::string> texts;
  for (const auto& message : MessagesOfKind("message")) texts.push_back(message.text);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "W pliku KDW.ini wartosci dziennaIloscParag=tak (sekcja DaneExp) nie mozna uzyc. Ten eksport "
                       "uzywa wartosci domyslnej dziennaIloscParag=1; popraw te wartosc w pliku KDW.ini.",
                       "W pliku KDW.ini wartosci trybPasywny=99999 (sekcja ParametryFTP) nie mozna uzyc. Ten eksport "
                       "uzywa wartosci domyslnej trybPasywny=1; popraw te wartosc w pliku KDW.ini."}));
  job::ExportJob job;
  EXPECT_EQ(job.iloscMag, 0);
  EXPECT_EQ(job.wartSprBru, 7);
  EXPECT_EQ(job.dziennaIloscParag, 1);
  EXPECT_STREQ(job.serwerFTP, "ftp.example.com:2121");
  EXPECT_EQ(job.limitCzekania, 30);
  const std::string file = testing::ReadFile(work_ / "KDW.ini");
  EXPECT_NE(file.find("; the shop's own comment"), std::string::npos);
  EXPECT_NE(file.find("dziennaIloscParag=tak"), std::string::npos);
  EXPECT_EQ(file.find("dziennaIloscParag=1"), std::string::npos);
}

// Every DaneExp and ParametryFTP key, none at its default.
constexpr const char* kShopSettings =
    "[DaneExp]\r\nserwisIT=IT sklepu\r\nwartSprBru=0\r\niloscMag=0\r\nwartTowZakNetto=0\r\ndziennaWartZakNetto=0\r\n"
    "dziennaWartSprWCenachZakNetto=0\r\ndziennaWartSprWCenachSprBrutto=0\r\ndziennaIloscParag=0\r\n"
    "sredniaIloscPLUNaParag=0\r\nsredniaWartParagBrutto=0\r\n[ParametryFTP]\r\nserwerFTP=ftp.sieci.pl\r\n"
    "uzytkownik=sklep\r\nhaslo=tajne\r\nfolderDanychWysylanych=/in/\r\nfolderDanychPobieranych=/out/\r\n"
    "trybPasywny=0\r\nlimitCzekania=30\r\n";

constexpr const char* kUnreadableText =
    "Nie udalo sie odczytac pliku ustawien KDW.ini (blad odczytu dysku). Eksport przerwano w tym miejscu: dalsze "
    "dni nie zostaly "
    "wyeksportowane i nic wiecej nie zostalo wyslane. Sprawdz plik KDW.ini; nastepny eksport dokonczy prace.";

// A read of the file that fails (once, or every time) never writes a
// default over a stored value: the run uses the default for itself, writes
// nothing into the file and says so once.
TEST_F(Settings, AFileThatCouldNotBeReadIsNeverWrittenOver) {
  struct Case {
    const char* faults;
    int16_t wartSprBru;
    int16_t trybPasywny;
    const char* serwerFTP;
  } cases[] = {
      {"profile:2", 1, 0, "ftp.sieci.pl"},
      {"profile:11", 0, 0, ""},
      {"profile:16", 0, 1, "ftp.sieci.pl"},
      {"profile:1+", 1, 1, ""},
  };
  for (const Case& c : cases) {
    testing::WriteFile("KDW.ini", kShopSettings);
    options_.faults = c.faults;
    Reconfigure();
    {
      job::ExportJob job;
      EXPECT_EQ(job.wartSprBru, c.wartSprBru) << c.faults;
      EXPECT_EQ(job.trybPasywny, c.trybPasywny) << c.faults;
      EXPECT_STREQ(job.serwerFTP, c.serwerFTP) << c.faults;
      char code[8];
      settings::ReadShopCode(code);  // a missing key, not created either
      settings::WriteText("OstatniRaport", "DataRaportu", "05.01.2024");
    }
    EXPECT_EQ(testing::ReadFile(work_ / "KDW.ini"), kShopSettings) << c.faults;
    std::vector<std::string> texts;
    for (const auto& message : MessagesOfKind("message")) texts.push_back(message.text);
    EXPECT_EQ(texts, std::vector<std::string>{kUnreadableText}) << c.faults;
  }
  // The next run, with a file that reads, writes again.
  options_.faults.clear();
  Reconfigure();
  job::ExportJob job;
  EXPECT_EQ(job.wartSprBru, 0);
  char code[8];
  settings::ReadShopCode(code);
  EXPECT_NE(testing::ReadFile(work_ / "KDW.ini").find("kod_KDW_sklepu=123456"), std::string::npos);
  EXPECT_TRUE(MessagesOfKind("message").empty());
}

// What editors save: every line end and a UTF-16 file are read as the shop
// wrote them, so a job that finds every key writes nothing.
TEST_F(Settings, FilesAsEditorsSaveThemAreReadAndLeftAlone) {
  std::string crOnly = kShopSettings, loneCr = kShopSettings, utf16 = "\xFF\xFE";
  for (std::size_t at; (at = crOnly.find("\r\n")) != std::string::npos;) crOnly.replace(at, 2, "\r");
  loneCr.replace(loneCr.find("\r\n[ParametryFTP]"), 2, "\r");
  for (const char c : std::string(kShopSettings)) utf16 += std::string(1, c) + '\0';
  for (const std::string& file : {crOnly, loneCr, utf16}) {
    testing::WriteFile("KDW.ini", file);
    job::ExportJob job;
    EXPECT_EQ(job.wartSprBru, 0);
    EXPECT_EQ(job.trybPasywny, 0);
    EXPECT_STREQ(job.serwerFTP, "ftp.sieci.pl");
    EXPECT_STREQ(job.haslo, "tajne");
    EXPECT_EQ(job.limitCzekania, 30);
    EXPECT_EQ(testing::ReadFile(work_ / "KDW.ini"), file);
  }
}

// A file that the host does not write stays as it is, and the run says,
// once, that its settings could not be written, and why, as the system said.
TEST_F(Settings, ARefusedWriteIsToldOnceWithItsCause) {
  struct Case {
    const char* faults;  // "" on Windows: the file is read-only
    const char* cause;
  };
#ifdef _WIN32
  const Case cases[] = {{"", "plik lub dysk tylko do odczytu"}};
#else
  // The super-user may write any file here: the host's failures stand in.
  const Case cases[] = {{"rename:1+", "blad zapisu dysku"}, {"bytes:1", "dysk jest pelny"}};
#endif
  for (const Case& c : cases) {
    const std::string stored = "[DaneExp]\r\nwartSprBru=0\r\n";
    testing::WriteFile("KDW.ini", stored);
#ifdef _WIN32
    std::filesystem::permissions(work_ / "KDW.ini", std::filesystem::perms::owner_read);
#endif
    options_.faults = c.faults;
    Reconfigure();
    {
      job::ExportJob job;
      EXPECT_EQ(job.wartSprBru, 0);
      EXPECT_EQ(job.iloscMag, 1);
    }
    EXPECT_EQ(testing::ReadFile(work_ / "KDW.ini"), stored);
    std::vector<std::string> texts;
    for (const auto& message : MessagesOfKind("message")) texts.push_back(message.text);
    EXPECT_EQ(texts, std::vector<std::string>{std::string("Nie udalo sie zapisac ustawien w pliku KDW.ini (") +
                                              c.cause + "); zmiany ustawien z tego eksportu nie zostaly zapamietane."})
        << c.faults;
    std::filesystem::permissions(work_ / "KDW.ini", std::filesystem::perms::owner_all);
  }
}

// What a run killed while it rewrote KDW.ini left beside it (the whole file,
// password included) is gone once the next run has read its settings.
TEST_F(Settings, TheNextRunRemovesWhatAKilledRewriteLeft) {
  testing::WriteFile("KDW.ini", kShopSettings);
#ifdef _WIN32
  const std::string left = "vel3F2A.tmp";
#else
  const std::string left = "KDW.ini.Qx7k2P.tmp";
#endif
  testing::WriteFile(left, kShopSettings);
  testing::WriteFile("KDW.ini.backup", kShopSettings);
  job::ExportJob job;
  EXPECT_FALSE(std::filesystem::exists(work_ / left));
  EXPECT_TRUE(std::filesystem::exists(work_ / "KDW.ini.backup"));
  EXPECT_EQ(testing::ReadFile(work_ / "KDW.ini"), kShopSettings);
}

TEST_F(Settings, ALongerValueIsCutToItsRoom) {
  testing::WriteFile("KDW.ini",
                     "[NazwaPliku]\r\nkod_KDW_sklepu=123456789\r\n[DaneExp]\r\nserwisIT=0123456789ABCDEF\r\n");
  char code[8];
  settings::ReadShopCode(code);
  EXPECT_STREQ(code, "1234567");
  job::ExportJob job;
  EXPECT_STREQ(job.serwisIT, "0123456789");
}

TEST_F(Settings, AShopCodeNeverSendsAFileOutOfTheCurrentFolder) {
  testing::WriteFile("KDW.ini", "[NazwaPliku]\r\nkod_KDW_sklepu=../a\\b\r\n");
  char code[8];
  settings::ReadShopCode(code);
  EXPECT_STREQ(code, ".._a_b");
}

}  // namespace
}  // namespace kdwexport

namespace kdwexport {
namespace {

class Job : public testing::ModuleTest {};

TEST_F(Job, TablesGrowInStepsOfFiftyRows) {
  job::ExportJob job;
  for (int i = 0; i < 50; ++i) {
    job.spr.MakeRoom();
    job.spr.Append().ID_TOW = static_cast<uint32_t>(i);
  }
  EXPECT_EQ(job.spr.capacity, 50);
  job.spr.MakeRoom();  // the 51st row
  EXPECT_EQ(job.spr.capacity, 100);
  job.spr.Append().ID_TOW = 50;
  for (int i = 0; i <= 50; ++i) {
    const uint32_t id = job.spr.rows[i].ID_TOW;  // a copy: the packed field is not aligned
    ASSERT_EQ(id, static_cast<uint32_t>(i));
  }
  EXPECT_EQ(job.FindSpr(50), &job.spr.rows[50]);
  EXPECT_EQ(job.FindSpr(51), nullptr);
}

TEST_F(Job, ATableThatCannotGrowEndsTheRunThroughTheHostsFatalError) {
  job::ExportJob job;
  options_.memoryBlocks = 1;  // room for the first 50 rows only
  Reconfigure();
  for (int i = 0; i < 50; ++i) {
    job.mag.MakeRoom();
    job.mag.Append();
  }
  // The host stops the run; the table does not go on without its block.
  EXPECT_THROW(job.mag.MakeRoom(), std::runtime_error);
  EXPECT_EQ(hostlib::StopReason(), "fatal error 1315");
  EXPECT_EQ(hostlib::OutstandingBlocks(), 0);  // the old block was released
}

TEST_F(Job, ClearEmptiesTablesAndTotalsButKeepsTheSettings) {
  testing::WriteFile("KDW.ini", "[DaneExp]\r\niloscMag=0\r\n");
  job::ExportJob job;
  job.zak.MakeRoom();
  job.zak.Append();
  job.WART_Z_CZ = 5;
  job.ILOSC_PAR = 2;
  job.ILOSC_PLU = 3;
  job.Clear();
  EXPECT_EQ(job.zak.rows, nullptr);
  EXPECT_EQ(job.zak.count, 0);
  EXPECT_EQ(job.zak.capacity, 0);
  EXPECT_EQ(job.WART_Z_CZ, 0);
  EXPECT_EQ(job.ILOSC_PAR, 0);
  EXPECT_EQ(job.ILOSC_PLU, 0);
  EXPECT_EQ(job.iloscMag, 0);
  job.Clear();  // on empty tables: nothing harmful
}

TEST_F(Job, ZakRowsAreKeyedBySupplierAndProduct) {
  job::ExportJob job;
  for (const char* nip : {"1234567890", "5555555555"}) {
    job.zak.MakeRoom();
    auto& row = job.zak.Append();
    std::strcpy(row.NIP, nip);
    row.ID_TOW = 100001;
  }
  EXPECT_EQ(job.FindZak(100001, "5555555555"), &job.zak.rows[1]);
  EXPECT_EQ(job.FindZak(100001), &job.zak.rows[0]);
  EXPECT_EQ(job.FindZak(100001, "123-456-78-90"), nullptr);
}

// The lookups come between the appends of a day and across the days of a
// run: a row appended after a lookup is found, the first of equal rows wins,
// and after Clear the rows of the next day are found, not those of the last.
TEST_F(Job, LookupsFindTheFirstRowOfAProductAsTheRowsGrow) {
  job::ExportJob job;
  auto appendSpr = [&job](uint32_t id) {
    job.spr.MakeRoom();
    job.spr.Append().ID_TOW = id;
  };
  auto appendZak = [&job](uint32_t id, const char* nip) {
    job.zak.MakeRoom();
    auto& row = job.zak.Append();
    row.ID_TOW = id;
    std::strcpy(row.NIP, nip);
  };
  EXPECT_EQ(job.FindSpr(7), nullptr);
  appendSpr(7);
  EXPECT_EQ(job.FindSpr(7), &job.spr.rows[0]);
  for (uint32_t id = 100; id < 160; ++id) appendSpr(id);  // the table moves as it grows
  appendSpr(7);
  EXPECT_EQ(job.FindSpr(7), &job.spr.rows[0]);
  EXPECT_EQ(job.FindSpr(159), &job.spr.rows[60]);
  appendZak(7, "1");
  EXPECT_EQ(job.FindZak(7, "2"), nullptr);
  appendZak(7, "2");
  EXPECT_EQ(job.FindZak(7, "2"), &job.zak.rows[1]);
  EXPECT_EQ(job.FindZak(7), &job.zak.rows[0]);

  job.Clear();
  EXPECT_EQ(job.FindSpr(7), nullptr);
  EXPECT_EQ(job.FindZak(7), nullptr);
  appendSpr(159);
  EXPECT_EQ(job.FindSpr(159), &job.spr.rows[0]);
  EXPECT_EQ(job.FindSpr(7), nullptr);
}

}  // namespace
}  // namespace kdwexport
