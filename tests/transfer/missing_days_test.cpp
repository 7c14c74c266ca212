// The missing-days file: which lines ask for a day, which days are exported
// again (by the real day export, counted by its files), and that the file
// goes afterwards.
#include "transfer/missing_days.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "binding/host_date.h"
#include "export/day_export.h"
#include "job/export_job.h"
#include "run/daily_run.h"
#include "settings/settings.h"
#include "tests/support/case_name.h"
#include "tests/support/export_check.h"
#include "tests/transfer/transfer_fixture.h"
#include "transfer/ftp_exchange.h"

namespace kdwexport {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::ReadBytes;
using testing::WriteBytes;

// The days (YYYYMMDD) of the export files in `folder`.
std::vector<std::string> ExportedDaysIn(const fs::path& folder, const std::string& shop) {
  std::vector<std::string> days;
  const std::string prefix = "QTRW_" + shop + "_TW0001_";
  for (const std::string& name : testing::FilesStartingWith(folder, "QTRW_")) {
    EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
    EXPECT_EQ(name.substr(prefix.size() + 8), "_120000.DAT") << name;
    days.push_back(name.substr(prefix.size(), 8));
  }
  return days;
}

// The requested days exported again, as the daily run does it.
void Reexport() {
  job::ExportJob job;
  char day[binding::kHostDateRoom] = "01.01.2024";
  transfer::ForEachRequestedDay(day, [&job](const char* requested) { return exporting::ExportDay(job, requested); });
}

// Today is 10 January 2024 (the fixture's clock), 12:00:00. No server: the
// file is read where the exchange left it.
class MissingDays : public testing::ShopTest {
 protected:
  // Every export file left here must be whole.
  void TearDown() override {
    testing::ExpectWholeExports(work.path());
    ShopTest::TearDown();
  }
  // The days (YYYYMMDD) of the export files in the current folder.
  std::vector<std::string> ExportedDays(const std::string& shop = "123456") const {
    return ExportedDaysIn(work.path(), shop);
  }
};

// The same shop with the chain's FTP server.
class MissingDaysOverFtp : public testing::TransferTest {
 protected:
  // Every export file, left here or arrived on the server, must be whole.
  void TearDown() override {
    testing::ExpectWholeExports(work.path());
    testing::ExpectWholeExports(server.root() / "home" / "export");
    TransferTest::TearDown();
  }
  std::vector<std::string> ExportedDays() const { return ExportedDaysIn(work.path(), "123456"); }
};

TEST_F(MissingDays, TheFileNameCarriesTheShopCodeRightAligned) {
  char name[transfer::kMissingDaysNameRoom];
  transfer::MissingDaysFileName(name, sizeof name);
  EXPECT_STREQ(name, "123456_braki.kdw");
  settings.shopCode = "1234";
  WriteSettings();
  transfer::MissingDaysFileName(name, sizeof name);
  EXPECT_STREQ(name, "  1234_braki.kdw") << "read afresh for every name";
  settings.shopCode = "1234567";
  WriteSettings();
  transfer::MissingDaysFileName(name, sizeof name);
  EXPECT_STREQ(name, "1234567_braki.kdw");
}

struct LineCase {
  const char* line;
  bool requested;
  const char* day;  // the day buffer afterwards
};

class RequestedDay : public MissingDays, public ::testing::WithParamInterface<LineCase> {};

TEST_P(RequestedDay, FromTheFirstEightCharacters) {
  char day[binding::kHostDateRoom] = "01.01.2024";
  EXPECT_EQ(transfer::RequestedDayFromLine(day, GetParam().line), GetParam().requested);
  EXPECT_STREQ(day, GetParam().day);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RequestedDay,
    ::testing::Values(LineCase{"20170105", true, "05.01.2017"}, LineCase{"20170105;X", true, "05.01.2017"},
                      LineCase{"2017010", false, "01.01.2024"}, LineCase{"", false, "01.01.2024"},
                      LineCase{"20010101", true, "01.01.2001"}, LineCase{"20001231", false, "31.12.2000"},
                      LineCase{"20191231", true, "31.12.2019"},
                      // Days after 2019 are requested like any other, up to yesterday.
                      LineCase{"20200101", true, "01.01.2020"}, LineCase{"20240109", true, "09.01.2024"},
                      LineCase{"20240110", false, "10.01.2024"}, LineCase{"20240111", false, "11.01.2024"},
                      LineCase{"20170230", false, ""}, LineCase{"abcdefgh", false, ""}),
    [](const auto& info) { return "Line" + ::veldra::testing::CaseName(info.param.line); });

struct FileCase {
  const char* what;
  std::string content;
  std::vector<std::string> days;
  // The file afterwards: the days that have not yet ended by the computer's
  // date stay requested ("": the file goes).
  std::string kept = "";
  // The message that points at the clock, for the first such day.
  std::string told = "";
};

class Reexported : public MissingDays, public ::testing::WithParamInterface<FileCase> {};

TEST_P(Reexported, EveryRequestedDayGetsAFileAndTheRequestGoes) {
  WriteBytes(work.path() / "123456_braki.kdw", GetParam().content);
  Reexport();
  EXPECT_EQ(ExportedDays(), GetParam().days);
  if (GetParam().kept.empty()) {
    EXPECT_FALSE(IsLocal("123456_braki.kdw"));
  } else {
    EXPECT_EQ(ReadBytes(work.path() / "123456_braki.kdw"), GetParam().kept);
  }
  std::vector<std::string> texts;
  for (const auto& message : hostlib::Messages())
    if (message.kind == "message") texts.push_back(message.text);
  EXPECT_EQ(texts, GetParam().told.empty() ? std::vector<std::string>{} : std::vector<std::string>{GetParam().told});
}

std::string DayAhead(const std::string& day) {
  return "Siec KDW prosi o ponowny eksport dnia " + day +
         ", ktory wedlug daty komputera (dzisiaj 10.01.2024) jeszcze sie nie skonczyl. Sprawdz date i zegar "
         "komputera; prosba czeka w pliku 123456_braki.kdw.";
}

INSTANTIATE_TEST_SUITE_P(
    Files, Reexported,
    ::testing::Values(
        FileCase{"TwoDays", "20170105\r\n20170106\r\n", {"20170105", "20170106"}},
        FileCase{"SevenCharacters", "2017010\r\n", {}}, FileCase{"TextAfterTheDay", "20170105;X\r\n", {"20170105"}},
        FileCase{"Empty", "", {}},
        FileCase{"TodayAndLater",
                 "20240110\r\n20240111\r\n20991231\r\n20240110\r\n",
                 {},
                 "20240110\r\n20240111\r\n20991231\r\n",
                 DayAhead("10.01.2024")},
        FileCase{"YesterdayAndAfter2019", "20240109\r\n20200101\r\n20191231\r\n", {"20191231", "20200101", "20240109"}},
        FileCase{"BeforeTheFirstDay", "20001231\r\n20010101\r\n", {"20010101"}},
        FileCase{"EdgeCasesTogether",
                 "20170105\r\n20170106\r\n2017010\r\n20170105;X\r\n\r\n20240111\r\n20240110\r\n",
                 {"20170105", "20170106"},
                 "20240111\r\n20240110\r\n",
                 DayAhead("11.01.2024")},
        FileCase{"LineFeedsOnlyAndBlanks", "20170105   \n\n20170106\t\n20170107", {"20170105", "20170106", "20170107"}},
        FileCase{"NoDays", "BRAKI\r\nkoniec\r\n", {}},
        // A NUL byte ends its line's text, never the file; the rest of its
        // line is no request, however long the line.
        FileCase{"ALineStartingWithANul", "20170105\r\n\0garbage\r\n20170106\r\n"s, {"20170105", "20170106"}},
        FileCase{"ANulInsideADay",
                 "2017\0"
                 "0105\r\n20170106\r\n"s,
                 {"20170106"}},
        FileCase{"ALongLineStartingWithANul",
                 std::string(1, '\0') + std::string(257, 'x') + "20170107\r\n20170106\r\n",
                 {"20170106"}},
        FileCase{"EmptyLinesFirst", "\r\n\n\r\n20170105\r\n", {"20170105"}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(MissingDays, WithoutAFileNothingHappens) {
  Reexport();
  EXPECT_TRUE(ExportedDays().empty());
  EXPECT_TRUE(hostlib::Messages().empty());
}

TEST_F(MissingDays, TheLastReportDayStaysAsItWas) {
  settings.lastReport = "03.01.2024";
  WriteSettings();
  WriteBytes(work.path() / "123456_braki.kdw", "20170105\r\n");
  Reexport();
  char stored[binding::kHostDateRoom] = {};
  ASSERT_TRUE(settings::ReadText("OstatniRaport", "DataRaportu", stored, sizeof stored));
  EXPECT_STREQ(stored, "03.01.2024");
  EXPECT_EQ(ExportedDays(), std::vector<std::string>{"20170105"});
}

TEST_F(MissingDays, AShopCodeOfFourCharacters) {
  settings.shopCode = "1234";
  WriteSettings();
  WriteBytes(work.path() / "123456_braki.kdw", "20170106\r\n");  // another shop's name
  WriteBytes(work.path() / "  1234_braki.kdw", "20170105\r\n");
  Reexport();
  EXPECT_EQ(ExportedDays("  1234"), std::vector<std::string>{"20170105"});
  EXPECT_FALSE(IsLocal("  1234_braki.kdw"));
  EXPECT_TRUE(IsLocal("123456_braki.kdw"));
}

// One shop's day: the request fetched by one exchange is handled before the
// next exchange, whose upload carries the re-exported days.
TEST_F(MissingDaysOverFtp, RequestedDaysTravelWithTheNextExchange) {
  WriteBytes(Imported("123456_braki.kdw"), "20170105\r\n20170106\r\n");
  {
    job::ExportJob job;
    transfer::ExchangeWithServer(job, 1);
  }
  ASSERT_TRUE(IsLocal("123456_braki.kdw"));
  fs::remove(Imported("123456_braki.kdw"));
  Reexport();
  ASSERT_EQ(ExportedDays(), (std::vector<std::string>{"20170105", "20170106"}));
  for (const std::string& name : Names(work.path(), "QTRW_")) pending[name] = ReadBytes(work.path() / name);
  {
    job::ExportJob job;
    transfer::ExchangeWithServer(job, 1);
  }
  EXPECT_TRUE(ExportedDays().empty()) << "sent and deleted here";
  EXPECT_EQ(
      Names(server.root() / "home" / "export"),
      (std::vector<std::string>{"QTRW_123456_TW0001_20170105_120000.DAT", "QTRW_123456_TW0001_20170106_120000.DAT"}));
  EXPECT_FALSE(IsLocal("123456_braki.kdw")) << "no new request on the server";
}

// The days (YYYYMMDD) that the local missing-days file requests, in order.
std::vector<std::string> RequestedDays(const fs::path& file) {
  std::vector<std::string> days;
  std::istringstream lines(ReadBytes(file));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) days.push_back(line);
  }
  return days;
}

// Three nights over books with a header table that cannot be read (a
// folder in its place): no day can be exported, yet every night fetches the
// chain's new missing-days file, and the days requested before, and those
// that the day loop held back, stay requested beside the new ones, each
// once. Once the books read again, the
// fourth night exports and sends every day, those of the loop and those
// requested, and nothing stays requested.
TEST_F(MissingDaysOverFtp, RequestsSurviveNightsWhoseBooksCannotBeRead) {
  settings.lastReport = "08.01.2024";
  WriteSettings();
  fs::remove(books() / "u24.UNR");
  fs::create_directory(books() / "u24.UNR");
  const fs::path local = work.path() / "123456_braki.kdw";
  WriteBytes(local, "20240102\r\n");

  const auto night = [this](const std::string& serverFile) {
    if (serverFile.empty())
      fs::remove(Imported("123456_braki.kdw"));
    else
      WriteBytes(Imported("123456_braki.kdw"), serverFile);
    testing::RestartHost(options);
    job::ExportJob job;
    run::RunExport(job, 1);
    const auto boxes = Shown("box");
    return boxes.empty() ? std::string() : boxes.back().text;
  };

  const std::string incomplete = "Eksport niekompletny!";
  EXPECT_EQ(night("20240103\r\n").rfind(incomplete, 0), 0u);
  EXPECT_EQ(RequestedDays(local), (std::vector<std::string>{"20240103", "20240102", "20240108", "20240109"}));
  EXPECT_EQ(night("20240104\r\n20240103\r\n").rfind(incomplete, 0), 0u);
  EXPECT_EQ(RequestedDays(local),
            (std::vector<std::string>{"20240104", "20240103", "20240102", "20240108", "20240109"}));
  EXPECT_EQ(night("20240102\r\n20240102\r\n").rfind(incomplete, 0), 0u);
  EXPECT_EQ(RequestedDays(local),
            (std::vector<std::string>{"20240102", "20240104", "20240103", "20240108", "20240109"}));
  EXPECT_TRUE(ExportedDays().empty());
  EXPECT_TRUE(Names(server.root() / "home" / "export").empty());

  fs::remove(books() / "u24.UNR");
  WriteBytes(books() / "u24.UNR", "");
  EXPECT_EQ(night(""), "Eksport zakonczono.");
  EXPECT_FALSE(fs::exists(local));
  EXPECT_TRUE(ExportedDays().empty()) << "sent and deleted here";
  EXPECT_EQ(
      Names(server.root() / "home" / "export"),
      (std::vector<std::string>{"QTRW_123456_TW0001_20240102_120000.DAT", "QTRW_123456_TW0001_20240103_120000.DAT",
                                "QTRW_123456_TW0001_20240104_120000.DAT", "QTRW_123456_TW0001_20240108_120000.DAT",
                                "QTRW_123456_TW0001_20240109_120000.DAT"}));
}

}  // namespace
}  // namespace kdwexport
