// No day is lost and no incomplete file is named as a shop's day: a file that
// could not be written completely keeps no export name, a day that was not
// exported is not recorded, a request that was not met stays, and a stored
// day that is no date is no stored day.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "entry/lifecycle.h"
#include "job/export_job.h"
#include "platform/platform.h"
#include "run/daily_run.h"
#include "tests/module/run_fixture.h"
#include "tests/support/export_check.h"
#include "tests/support/mounts.h"
#include "transfer/missing_days.h"

namespace kdwexport {
namespace {

namespace fs = std::filesystem;
using testing::FilesStartingWith;
using testing::ReadFile;
using testing::ReadLines;
using testing::WriteFile;

using testing::kIncomplete;

// An export file is complete when the checker finds nothing wrong in it
// (every section, and INFO counts that match the rows).
void ExpectComplete(const fs::path& file) { testing::ExpectWholeExport(file); }

class NoDayLost : public testing::RunTest {
 protected:
  void StoreReportDay(const std::string& day) {
    WriteFile("KDW.ini", "[OstatniRaport]\r\nDataRaportu=" + day + "\r\n");
  }
};

// A day whose file cannot be created stops the loop there: it is not
// recorded, later days wait, and the next run starts with it.
TEST_F(NoDayLost, ADayWithoutItsFileIsNotRecorded) {
  StoreReportDay("03.01.2024");
  fs::create_directory(DayFile("20240104") + ".part");  // the file cannot be created
  Run();
  EXPECT_EQ(ExportedDays(), std::vector<std::string>{"20240103"});
  EXPECT_EQ(StoredReportDay(), "03.01.2024");
  EXPECT_EQ(Texts("message"), (std::vector<std::string>{"Nie udalo sie otworzyc zbioru do eksportu danych",
                                                        testing::FilesWaiting(1), testing::kDefaultShopCodes}));
  EXPECT_EQ(FinalNotice(), kIncomplete);

  fs::remove(DayFile("20240104") + ".part");
  Reconfigure();
  Run();
  EXPECT_EQ(ExportedDays(), (std::vector<std::string>{"20240103", "20240104", "20240105"}));
  EXPECT_EQ(StoredReportDay(), "05.01.2024");
  EXPECT_EQ(FinalNotice(), "Eksport zakonczono.");
}

// A stored day that the host cannot read as a date counts as no stored day:
// yesterday alone is exported and then stored.
class UnreadableStoredDay : public NoDayLost, public ::testing::WithParamInterface<std::string> {};

TEST_P(UnreadableStoredDay, MeansYesterdayOnly) {
  StoreReportDay(GetParam());
  Run();
  EXPECT_EQ(ExportedDays(), std::vector<std::string>{"20240105"});
  EXPECT_EQ(StoredReportDay(), "05.01.2024");
  for (const std::string& name : FilesStartingWith(work_, "QTRW")) ExpectComplete(work_ / name);
}

INSTANTIATE_TEST_SUITE_P(Values, UnreadableStoredDay,
                         ::testing::Values("32.13.2024", "29.02.2023", "abc", "", "03.01.2024x",
                                           "03.01.2024" + std::string(190, '9')));

// A requested day is handed over once however often it is named; lone CR
// ends a line as LF and CR LF do; an overlong line is one line.
struct RequestCase {
  const char* what;
  std::string content;
  std::vector<std::string> days;  // host dates handed over, in order
};

class Requests : public NoDayLost, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(Requests, EachRequestedDayIsHandedOverOnce) {
  WriteFile("123456_braki.kdw", GetParam().content);
  std::vector<std::string> handed;
  char day[12] = {};
  EXPECT_TRUE(transfer::ForEachRequestedDay(day, [&handed](const char* requested) {
    handed.emplace_back(requested);
    return true;
  }));
  EXPECT_EQ(handed, GetParam().days);
  EXPECT_FALSE(fs::exists("123456_braki.kdw"));
}

std::string Repeated(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line;
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Files, Requests,
    ::testing::Values(
        RequestCase{"LoneCarriageReturns", "20170105\r20170106\r20170107", {"05.01.2017", "06.01.2017", "07.01.2017"}},
        RequestCase{"MixedLineEnds", "20170105\r\n20170106\n20170107\r", {"05.01.2017", "06.01.2017", "07.01.2017"}},
        RequestCase{"SameDayAThousandTimes", Repeated("20170105\r\n", 1000), {"05.01.2017"}},
        RequestCase{
            "SameDayWithOthers", "20170106\r\n20170105\r\n20170106;X\r\n20170105\r\n", {"06.01.2017", "05.01.2017"}},
        // The rest of an overlong line holds what would look like days.
        RequestCase{
            "OverlongLine", "20170105" + Repeated("20170109", 60) + "\r\n20170106\r\n", {"05.01.2017", "06.01.2017"}},
        RequestCase{"OverlongLineWithoutDay", std::string(258, 'x') + "20170109\r\n20170106\r\n", {"06.01.2017"}}),
    [](const auto& info) { return std::string(info.param.what); });

// A requested day that was not exported stays requested, alone.
TEST_F(NoDayLost, ARequestNotMetStaysForTheNextRun) {
  WriteFile("123456_braki.kdw", "20170105\r\n20170106\r\n20170107\r\n20170106\r\n");
  char day[12] = {};
  EXPECT_FALSE(
      transfer::ForEachRequestedDay(day, [](const char* requested) { return std::string(requested) != "06.01.2017"; }));
  EXPECT_EQ(ReadFile("123456_braki.kdw"), "20170106\r\n");
  EXPECT_FALSE(fs::exists("123456_braki.kdw.part"));
}

// The whole run: a requested day whose file cannot be created stays
// requested, and the run says it is incomplete.
TEST_F(NoDayLost, ARunKeepsTheRequestOfADayItCouldNotExport) {
  StoreReportDay("05.01.2024");
  WriteFile("123456_braki.kdw", "20170105\r\n20170106\r\n");
  fs::create_directory(DayFile("20170106") + ".part");
  Run();
  EXPECT_EQ(ExportedDays(), (std::vector<std::string>{"20170105", "20240105"}));
  EXPECT_EQ(ReadFile("123456_braki.kdw"), "20170106\r\n");
  EXPECT_EQ(FinalNotice(), kIncomplete);
}

// One run at a time in a work folder: a second run stops at once with its
// message and touches nothing; a run that starts removes what a broken-off
// run left unfinished.
TEST_F(NoDayLost, ASecondRunInTheFolderStopsAndTouchesNothing) {
  {
    platform::FolderLock first("KDW.lock");
    ASSERT_TRUE(first.held());
    entry::AutoExport();
    EXPECT_TRUE(ExportedDays().empty());
    EXPECT_FALSE(fs::exists("KDW.ini"));
    EXPECT_EQ(Texts("message"),
              std::vector<std::string>{"Eksport do KDW jest juz uruchomiony w tym folderze. Ten eksport "
                                       "nie zostal wykonany; dni, ktore pozostaly, wyeksportuje "
                                       "nastepny eksport."});
  }
  WriteFile(DayFile("20240101") + ".part", "INFO_N|");
  WriteFile("other.DAT.part", "kept");
  Reconfigure();
  entry::AutoExport();
  EXPECT_EQ(ExportedDays(), std::vector<std::string>{"20240105"});
  EXPECT_FALSE(fs::exists(DayFile("20240101") + ".part"));
  EXPECT_TRUE(fs::exists("other.DAT.part")) << "not a file of the module's naming";
  EXPECT_EQ(FinalNotice(), "Eksport zakonczono.");
}

// A read of KDW.ini that fails, at any of a run's reads, gives no default
// to a file: the run stops at that read (no file made or named with what it
// could not read, that day not recorded, the chain's request left as it
// is, nothing sent), says so once, and the next good run goes on from the
// stored day.
struct SettingsFault {
  const char* faults;             // the run's reads of KDW.ini that fail
  std::vector<std::string> days;  // the days exported before the run stopped
  const char* storedDay;
};

class UnreadableSettings : public NoDayLost, public ::testing::WithParamInterface<SettingsFault> {};

TEST_P(UnreadableSettings, StopTheRunAtThatRead) {
  const SettingsFault& c = GetParam();
  // Every key that a run reads is there: reads 1 to 17 are the job's, 18 the
  // stored day, then each day's shop code, system name, INFO shop code and
  // the write of the stored day (which reads the file first), then the
  // missing-days file's name.
  const std::string settings =
      "[DaneExp]\r\nserwisIT=IT\r\nwartSprBru=1\r\niloscMag=1\r\nwartTowZakNetto=1\r\ndziennaWartZakNetto=1\r\n"
      "dziennaWartSprWCenachZakNetto=1\r\ndziennaWartSprWCenachSprBrutto=1\r\ndziennaIloscParag=1\r\n"
      "sredniaIloscPLUNaParag=1\r\nsredniaWartParagBrutto=1\r\n[ParametryFTP]\r\nserwerFTP=\r\nuzytkownik=u\r\n"
      "haslo=\r\nfolderDanychWysylanych=/e/\r\nfolderDanychPobieranych=/i/\r\ntrybPasywny=1\r\nlimitCzekania=0\r\n"
      "[OstatniRaport]\r\nDataRaportu=03.01.2024\r\n[NazwaPliku]\r\nkod_KDW_sklepu=123456\r\nkodSklepu=123456\r\n"
      "[DanePomocnicze]\r\nOSName=Windows 10\r\n";
  WriteFile("KDW.ini", settings);
  WriteFile("123456_braki.kdw", "20240102\r\n");
  options_.faults = c.faults;
  Reconfigure();
  Run();
  EXPECT_EQ(ExportedDays(), c.days) << "every file a day's, none unfinished";
  const std::string ini = ReadFile("KDW.ini");
  EXPECT_NE(ini.find(std::string("DataRaportu=") + c.storedDay + "\r\n"), std::string::npos) << ini;
  EXPECT_EQ(ReadFile("123456_braki.kdw"), "20240102\r\n");
  EXPECT_EQ(Texts("message"),
            (std::vector<std::string>{"Nie udalo sie odczytac pliku ustawien KDW.ini (blad odczytu dysku). Eksport "
                                      "przerwano w tym "
                                      "miejscu: dalsze dni nie zostaly wyeksportowane i nic wiecej nie zostalo "
                                      "wyslane. Sprawdz plik KDW.ini; nastepny eksport dokonczy prace."}));
  EXPECT_EQ(FinalNotice(), kIncomplete);
  for (const std::string& name : FilesStartingWith(work_, "QTRW")) ExpectComplete(work_ / name);

  options_.faults.clear();
  Reconfigure();
  Run();
  EXPECT_EQ(ExportedDays(), (std::vector<std::string>{"20240102", "20240103", "20240104", "20240105"}));
  EXPECT_EQ(StoredReportDay(), "05.01.2024");
  EXPECT_FALSE(fs::exists("123456_braki.kdw"));
  EXPECT_EQ(FinalNotice(), "Eksport zakonczono.");
}

INSTANTIATE_TEST_SUITE_P(
    Reads, UnreadableSettings,
    ::testing::Values(SettingsFault{"profile:3", {}, "03.01.2024"}, SettingsFault{"profile:1+", {}, "03.01.2024"},
                      SettingsFault{"profile:18", {}, "03.01.2024"}, SettingsFault{"profile:19", {}, "03.01.2024"},
                      SettingsFault{"profile:20", {}, "03.01.2024"}, SettingsFault{"profile:21", {}, "03.01.2024"},
                      SettingsFault{"profile:22", {"20240103"}, "03.01.2024"},
                      SettingsFault{"profile:23", {"20240103"}, "03.01.2024"},
                      SettingsFault{"profile:25", {"20240103"}, "03.01.2024"},
                      SettingsFault{"profile:31", {"20240103", "20240104", "20240105"}, "05.01.2024"}),
    [](const auto& info) {
      std::string name = info.param.faults;
      for (char& c : name)
        if (c == ':' || c == '+') c = '_';
      return name;
    });

// Files that the exchange could not send (here: no server is set) are told
// after the run's own final notice, with their number.
TEST_F(NoDayLost, UnsentFilesAreToldAfterTheFinalNotice) {
  StoreReportDay("03.01.2024");
  Run();
  const auto& shown = hostlib::Messages();
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown[shown.size() - 3].kind, "box");
  EXPECT_EQ(shown[shown.size() - 3].text, "Eksport zakonczono.");
  EXPECT_EQ(shown[shown.size() - 2].kind, "message");
  EXPECT_EQ(shown[shown.size() - 2].text, testing::FilesWaiting(3));
  EXPECT_EQ(shown.back().text, testing::kDefaultShopCodes);
}

// A lock that cannot be made is no run going: the message says what stops
// the run, and nothing is exported.
TEST_F(NoDayLost, ALockThatCannotBeMadeIsSaidToBeSo) {
  fs::create_directory("KDW.lock");
  entry::AutoExport();
  EXPECT_TRUE(ExportedDays().empty());
  EXPECT_EQ(Texts("message"),
            std::vector<std::string>{"Nie udalo sie utworzyc ani zablokowac pliku KDW.lock w folderze eksportu do "
                                     "KDW. Ten eksport nie zostal wykonany; dni, ktore pozostaly, wyeksportuje "
                                     "nastepny eksport."});
}

TEST_F(NoDayLost, AWorkFolderThatCannotBeWrittenIsSaidToBeSo) {
  const fs::path folder = work_ / "read-only";
  fs::create_directory(folder);
  if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
    GTEST_SKIP() << "no read-only file system can be mounted here (needs the right to mount)";
  fs::current_path(folder);
  entry::AutoExport();
  fs::current_path(work_);
  testing::Unmount(folder);
  EXPECT_EQ(Texts("message"),
            std::vector<std::string>{"Folder eksportu do KDW nie pozwala na zapis: nie mozna utworzyc w nim pliku "
                                     "KDW.lock. Ten eksport nie zostal wykonany; dni, ktore pozostaly, wyeksportuje "
                                     "nastepny eksport."});
}

// A full disk: a small file system of its own as the current folder, filled
// up but for a few pages, and thirty days to catch up.
class FullDisk : public NoDayLost {
 protected:
  void SetUp() override {
    NoDayLost::SetUp();
    disk_ = work_ / "disk";
    fs::create_directory(disk_);
    if (::mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=2m") != 0)
      GTEST_SKIP() << "no small file system can be mounted here (needs the right to mount): full disk not tried";
    mounted_ = true;
    fs::current_path(disk_);
  }
  void TearDown() override {
    fs::current_path(work_);
    if (mounted_) testing::Unmount(disk_);
    NoDayLost::TearDown();
  }
  // Fills the file system but for `left` bytes.
  void Fill(uint64_t left) {
    struct statvfs info {};
    ASSERT_EQ(::statvfs(".", &info), 0);
    const uint64_t free = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    ASSERT_GT(free, left);
    WriteFile("filler", std::string(free - left, 'x'));
  }
  // Empties the disk for the next case.
  void Clear() {
    for (const auto& entry : fs::directory_iterator(disk_)) fs::remove_all(entry.path());
  }

  fs::path disk_;
  bool mounted_ = false;
};

// Every day's file takes a page of its own, and each recorded day rewrites
// the settings beside them, so the room left decides which file meets the
// full disk: each room from none to a few pages is tried, so that the disk
// runs full at an export file itself whatever else the run writes, and not
// only at the settings file.
TEST_F(FullDisk, NoTruncatedFileGetsAnExportNameAndNoDayIsLost) {
  for (const uint64_t pagesLeft : {0, 1, 2, 3, 6}) {
    SCOPED_TRACE("pages left: " + std::to_string(pagesLeft));
    Clear();
    StoreReportDay("07.12.2023");  // thirty days up to yesterday
    Fill(pagesLeft * 4096);
    Reconfigure();
    Run();
    const std::vector<std::string> first = ExportedDays();
    EXPECT_LT(first.size(), 30u) << "the disk was meant to run full";
    for (const std::string& name : FilesStartingWith(disk_, "QTRW")) {
      EXPECT_EQ(fs::path(name).extension(), ".DAT") << "no unfinished file is left";
      ExpectComplete(disk_ / name);
    }
    bool namedTheFile = false;
    for (const std::string& text : Texts("message"))
      namedTheFile =
          namedTheFile || text.rfind("Nie udalo sie zapisac zbioru do eksportu danych QTRW_123456_TW0001_", 0) == 0;
    EXPECT_TRUE(namedTheFile) << "the disk ran full at an export file";
    EXPECT_EQ(FinalNotice(), kIncomplete);

    fs::remove("filler");
    Reconfigure();
    Run();
    std::vector<std::string> all = ExportedDays();
    EXPECT_EQ(all.size(), 30u);
    if (all.empty()) continue;
    EXPECT_EQ(all.front(), "20231207");
    EXPECT_EQ(all.back(), "20240105");
    for (const std::string& name : FilesStartingWith(disk_, "QTRW")) ExpectComplete(disk_ / name);
    EXPECT_EQ(StoredReportDay(), "05.01.2024");
    EXPECT_EQ(FinalNotice(), "Eksport zakonczono.");
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace kdwexport
