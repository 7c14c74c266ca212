// The chain and its shops end to end: shops of different sizes run their
// automatic export every night against one FTP server, and the chain's
// inbox passes over the server after each night. On some nights the server
// is down for some shops, one stored file is damaged on the server, and one
// pass of the inbox is killed. In the end the database holds every shop's
// every day exactly once, row for row what its last good file holds, the
// damaged day was asked for and sent again, and no file is lost.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "tests/inbox/inbox_fixture.h"

namespace kdw::testing {
namespace {

// LeakSanitizer cannot work in a traced process: a sanitized build's
// program runs without it under strace.
const std::string kTraced = "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 ";

constexpr int kShops = 10;
constexpr int kNights = 11;  // the nights of 2 to 12 January, exporting 1 to 11 January

std::string ShopCode(int shop) { return "3010" + std::string(shop < 10 ? "0" : "") + std::to_string(shop); }

// Night n (1-based) runs on 1 + n January at n minutes past 22:00 and exports
// up to the day before. A run sends its first day again (the stored last
// day) under a name of its own time: at the same time of day the name would
// be the same, and the upload would replace a file the inbox has not taken.
std::string NightDay(int night) {
  return "2024-01-" + std::string(night + 1 < 10 ? "0" : "") + std::to_string(night + 1);
}
std::string NightTime(int night) {
  return NightDay(night) + " 22:" + std::string(night < 10 ? "0" : "") + std::to_string(night) + ":00";
}
std::string ExportDay(int day) { return "2024-01-" + std::string(day < 10 ? "0" : "") + std::to_string(day); }

// A port on which nobody listens: the server is down for a shop that uses it.
int ClosedPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(s);
  return ntohs(address.sin_port);
}

class NightlyExchange : public InboxTest {
 protected:
  fs::path ShopBooks(int shop) const { return folder_.path() / ("books-" + ShopCode(shop)); }
  fs::path Work(int shop) const { return folder_.path() / ("work-" + ShopCode(shop)); }

  void WriteSettings(int shop, const std::string& server) {
    // Only the keys this test sets; the module adds the others at its first run.
    fs::create_directories(Work(shop));
    std::string ini = veldra::testing::ReadFile(Work(shop) / "KDW.ini");
    const std::size_t ftp = ini.find("[ParametryFTP]");
    if (ini.empty())
      ini = "[NazwaPliku]\r\nkod_KDW_sklepu=" + ShopCode(shop) + "\r\nkodSklepu=" + ShopCode(shop) + "\r\n";
    if (ftp != std::string::npos) {
      const std::size_t next = ini.find("\r\n[", ftp + 1);
      ini.erase(ftp, next == std::string::npos ? std::string::npos : next + 2 - ftp);
    }
    ini += "[ParametryFTP]\r\nserwerFTP=" + server + "\r\nuzytkownik=" + ftp_.user() + "\r\nhaslo=" + ftp_.password() +
           "\r\nfolderDanychWysylanych=/home/export/\r\nfolderDanychPobieranych=/home/import/\r\ntrybPasywny=1\r\n"
           "limitCzekania=5\r\n";
    WriteFile(Work(shop) / "KDW.ini", ini);
  }

  void RunShop(int shop, int night) {
    const CommandRun run =
        RunCommand(Quoted(Bin() / "veldra-host") + " --books " + Quoted(ShopBooks(shop)) + " --work " +
                   Quoted(Work(shop)) + " --now '" + NightTime(night) + "' --quiet -- -wh=exp_korvalen");
    ASSERT_EQ(run.status, 0) << ShopCode(shop) << " night " << night << "\n" << run.output;
  }

  int Fetches(int shop) const {
    int count = 0;
    for (const auto& e : ftp_.Events())
      if (e.value("event", "") == "command" && e.value("cmd", "") == "RETR" &&
          e.value("arg", "").find(ShopCode(shop) + "_braki.kdw") != std::string::npos)
        ++count;
    return count;
  }

  veldra::testing::FtpTestServer ftp_;
};

TEST_P(NightlyExchange, EveryShopsEveryDayReachesTheChainExactlyOnce) {
  if (RunCommand("strace -V").status != 0) GTEST_SKIP() << "strace is not installed (tools/setup.sh installs it)";
  incoming_ = ftp_.root() / "home" / "export";
  requests_ = ftp_.root() / "home" / "import";
  fs::create_directories(incoming_);
  fs::create_directories(requests_);
  for (int shop = 1; shop <= kShops; ++shop) {
    const CommandRun books = RunCommand(
        Quoted(Bin() / "veldra-books") + " generate --days 12 --start-date 2024-01-01 --warehouses " +
        std::to_string(1 + shop % 2) + " --products " + std::to_string(10 + 7 * shop) + " --documents-per-day " +
        std::to_string(3 + 4 * shop) + " --positions " + std::to_string(2 + shop % 4) + " --seed " +
        std::to_string(1000 + shop) + " " + Quoted(ShopBooks(shop)));
    ASSERT_EQ(books.status, 0) << books.output;
    WriteSettings(shop, ftp_.address());
  }
  const std::map<int, std::set<int>> down = {{3, {2, 5}}, {6, {7}}, {7, {7}}};  // night: shops
  constexpr int kDamagedNight = 4, kDamagedShop = 3, kKilledNight = 8;
  std::string damagedFile;

  for (int night = 1; night <= kNights; ++night) {
    SCOPED_TRACE("night " + std::to_string(night));
    const auto off = down.count(night) ? down.at(night) : std::set<int>{};
    for (int shop = 1; shop <= kShops; ++shop) {
      const bool isDown = off.count(shop) > 0;
      const bool wasDown = night > 1 && down.count(night - 1) && down.at(night - 1).count(shop);
      if (isDown || wasDown) WriteSettings(shop, isDown ? "127.0.0.1:" + std::to_string(ClosedPort()) : ftp_.address());
      const int fetchesBefore = Fetches(shop);
      RunShop(shop, night);
      if (HasFatalFailure()) return;
      if (shop == kDamagedShop && night == kDamagedNight + 1) {
        EXPECT_GT(Fetches(shop), fetchesBefore) << "the shop fetches the request the night after the damage";
      }
    }
    if (night == kDamagedNight) {
      // One stored file of the night is damaged on the server: cut off.
      for (const std::string& name : FilesIn(incoming_))
        if (name.find(ShopCode(kDamagedShop) + "_TW0001_20240104") != std::string::npos) damagedFile = name;
      ASSERT_FALSE(damagedFile.empty());
      const std::string bytes = ReadFile(incoming_ / damagedFile);
      WriteFile(incoming_ / damagedFile, bytes.substr(0, bytes.size() * 2 / 3));
    }
    const std::string today = NightDay(night);
    if (night == kKilledNight) {
      // The pass is killed at its fifth move; the next night's pass finishes it.
      const CommandRun killed =
          RunCommand(kTraced + "strace -f -o /dev/null -e trace=link -e inject=link:signal=SIGKILL:when=5 " +
                     InboxCommand(today, "--first-day 2024-01-01"));
      EXPECT_TRUE(killed.status == 137 || killed.status == -1) << killed.output;
      continue;
    }
    const CommandRun pass = Inbox(today, "--first-day 2024-01-01");
    ASSERT_EQ(pass.status, 0) << pass.output;
    if (night == kDamagedNight) {
      EXPECT_NE(pass.output.find(damagedFile + ": rejected"), std::string::npos) << pass.output;
      EXPECT_NE(ReadFile(requests_ / (ShopCode(kDamagedShop) + "_braki.kdw")).find("20240104\r\n"), std::string::npos);
    }
    if (night == kDamagedNight + 1) {
      // The day, sent again by its shop, is loaded.
      EXPECT_EQ(One("SELECT d.generated_at FROM days JOIN deliveries d ON d.id = days.delivery_id"
                    " WHERE days.shop = ? AND days.day = '2024-01-04'",
                    {ShopCode(kDamagedShop)}),
                NightTime(kDamagedNight + 1));
    }
  }

  // Every shop's every day, exactly once.
  EXPECT_EQ(One("SELECT COUNT(*) FROM days"), std::to_string(kShops * kNights));
  for (int shop = 1; shop <= kShops; ++shop) {
    const auto days = Db()->Query("SELECT day FROM days WHERE shop = ? ORDER BY day", {ShopCode(shop)});
    ASSERT_EQ(days.size(), static_cast<std::size_t>(kNights)) << ShopCode(shop);
    for (int day = 1; day <= kNights; ++day) EXPECT_EQ(*days[day - 1][0], ExportDay(day)) << ShopCode(shop);
    EXPECT_FALSE(fs::exists(requests_ / (ShopCode(shop) + "_braki.kdw"))) << "nothing is missing";
    for (const std::string& name : FilesIn(Work(shop))) EXPECT_NE(name.rfind("QTRW", 0), 0u) << name << " not sent";
  }

  // No file is lost: every file the server received under its final name is
  // in the archive or the rejected folder, and recorded once. A shop sends
  // a day again under the same name when it runs at the same time of day.
  std::multiset<std::string> filed, received;
  for (const std::string& path : FilesUnder(incoming_ / "archive")) filed.insert(fs::path(path).filename().string());
  for (const std::string& path : FilesUnder(incoming_ / "rejected"))
    if (fs::path(path).extension() != ".txt") filed.insert(fs::path(path).filename().string());
  EXPECT_EQ(FilesIn(incoming_), std::vector<std::string>{});
  for (const auto& e : ftp_.Events())
    if (e.value("event", "") == "command" && e.value("cmd", "") == "RNTO")
      received.insert(fs::path(e.value("arg", "")).filename().string());
  std::vector<std::string> unfiled, unsent;
  std::set_difference(received.begin(), received.end(), filed.begin(), filed.end(), std::back_inserter(unfiled));
  std::set_difference(filed.begin(), filed.end(), received.begin(), received.end(), std::back_inserter(unsent));
  EXPECT_EQ(unfiled, std::vector<std::string>{}) << "received, but not filed";
  EXPECT_EQ(unsent, std::vector<std::string>{}) << "filed, but never received";
  EXPECT_EQ(One("SELECT COUNT(*) FROM deliveries"), std::to_string(filed.size()));
  EXPECT_EQ(One("SELECT COUNT(*) FROM deliveries WHERE outcome = 'rejected'"), "1");
  EXPECT_TRUE(fs::exists(incoming_ / "rejected" / ShopCode(kDamagedShop) / "2024-01-04" / (damagedFile + ".txt")));

  // Row for row what each day's last good file holds: the checker's summary
  // of that file against the database's counts and its BIZ line.
  const auto loaded = Db()->Query(
      "SELECT d.id, d.shop, d.day, d.stored_as, d.generated_at FROM days JOIN deliveries d ON d.id = days.delivery_id"
      " ORDER BY d.id");
  std::string files;
  for (const auto& row : loaded) files += " " + Quoted(incoming_ / "archive" / *row[3]);
  const CommandRun checked = RunCommand(Quoted(Bin() / "veldra-check") + " --json" + files);
  ASSERT_EQ(checked.status, 0) << checked.output;
  const auto summary = nlohmann::json::parse(checked.output);
  ASSERT_EQ(summary["files"].size(), loaded.size());
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    const auto& file = summary["files"][i];
    const std::string id = *loaded[i][0];
    SCOPED_TRACE(file["file"].get<std::string>());
    const auto latest =
        One("SELECT MAX(generated_at) FROM deliveries WHERE shop = ? AND day = ? AND outcome <> 'rejected'",
            {*loaded[i][1], *loaded[i][2]});
    EXPECT_EQ(*loaded[i][4], latest) << "the day holds its last good file";
    const auto counts = Db()->Query(
        "SELECT (SELECT COUNT(*) FROM tow WHERE delivery_id = ?), (SELECT COUNT(*) FROM zak WHERE delivery_id = ?),"
        " (SELECT COUNT(*) FROM spr WHERE delivery_id = ?), (SELECT COUNT(*) FROM mag WHERE delivery_id = ?)",
        {id, id, id, id});
    const char* const sections[] = {"TOW", "ZAK", "SPR", "MAG"};
    for (int s = 0; s < 4; ++s)
      EXPECT_EQ(*counts[0][s], std::to_string(file["summary"]["rows"][sections[s]].get<int>())) << sections[s];
    const auto sums = Db()->Query(
        "SELECT COALESCE(SUM(wart_z_cz), 0), (SELECT wart_z_cz FROM biz WHERE delivery_id = ?),"
        " (SELECT ilosc_par FROM biz WHERE delivery_id = ?), (SELECT wart_s_cs FROM biz WHERE delivery_id = ?)"
        " FROM zak WHERE delivery_id = ?",
        {id, id, id, id});
    auto thousandths = [](std::string text) {
      text.erase(std::remove(text.begin(), text.end(), '.'), text.end());
      return std::to_string(std::stoll(text));
    };
    const auto& biz = file["summary"]["biz"];
    EXPECT_EQ(*sums[0][1], thousandths(biz["WART_Z_CZ"]));
    EXPECT_EQ(*sums[0][2], biz["ILOSC_PAR"].get<std::string>());
    EXPECT_EQ(*sums[0][3], thousandths(biz["WART_S_CS"]));
    // The purchases' sum is the BIZ purchase value within the rounding of its lines.
    EXPECT_LE(std::llabs(std::stoll(*sums[0][0]) - std::stoll(*sums[0][1])),
              std::stoll(One("SELECT COUNT(*) FROM zak WHERE delivery_id = ?", {id})) + 1);
  }
}

// A shop whose clock runs two months ahead for three nights: each night it
// exports and sends days that are not over (or not yet begun) and stamps
// them with a future time. The inbox rejects every such file as from a
// clock ahead, by the FTP server's own clock, and keeps asking for the
// true days; once the clock is right again, the shop's runs export the
// days asked for and the true days load, each from a file of a right clock.
// (Its stored report day stays in March, which the shop's run names; the
// days come by the requests files meanwhile.)
TEST_P(NightlyExchange, AClockAheadForThreeNightsThenCorrectedLoadsTheTrueDays) {
  incoming_ = ftp_.root() / "home" / "export";
  requests_ = ftp_.root() / "home" / "import";
  fs::create_directories(incoming_);
  fs::create_directories(requests_);
  constexpr int kShop = 1, kAheadNights = 3, kNights = 7;
  const CommandRun books =
      RunCommand(Quoted(Bin() / "veldra-books") + " generate --days 12 --start-date 2024-01-01 --products 20" +
                 " --documents-per-day 6 --seed 77 " + Quoted(ShopBooks(kShop)));
  ASSERT_EQ(books.status, 0) << books.output;
  WriteSettings(kShop, ftp_.address());
  {
    std::string ini = ReadFile(Work(kShop) / "KDW.ini");
    WriteFile(Work(kShop) / "KDW.ini", ini + "[OstatniRaport]\r\nDataRaportu=01.01.2024\r\n");
  }
  for (int night = 1; night <= kNights; ++night) {
    SCOPED_TRACE("night " + std::to_string(night));
    // The true time; the shop's clock is 60 days ahead on the first nights.
    const std::string now = NightTime(night);
    const std::string shopNow = night <= kAheadNights ? "2024-03-" + NightTime(night).substr(8) : now;
    const CommandRun run =
        RunCommand(Quoted(Bin() / "veldra-host") + " --books " + Quoted(ShopBooks(kShop)) + " --work " +
                   Quoted(Work(kShop)) + " --now '" + shopNow + "' --quiet -- -wh=exp_korvalen");
    ASSERT_EQ(run.status, 0) << run.output;
    // The files arrived at the true time, as the FTP server's clock stamps them.
    std::tm arrival{};
    strptime(now.c_str(), "%Y-%m-%d %H:%M:%S", &arrival);
    arrival.tm_isdst = -1;
    const timespec stamp[2] = {{std::mktime(&arrival) + 60, 0}, {std::mktime(&arrival) + 60, 0}};
    for (const std::string& name : FilesIn(incoming_))
      ASSERT_EQ(::utimensat(AT_FDCWD, (incoming_ / name).c_str(), stamp, 0), 0) << name;
    const CommandRun pass = Inbox(NightDay(night));
    ASSERT_EQ(pass.status, 0) << pass.output;
    if (night <= kAheadNights) {
      EXPECT_EQ(pass.output.find(": loaded"), std::string::npos) << "nothing of a clock ahead loads\n" << pass.output;
      EXPECT_NE(pass.output.find("the shop's clock is ahead"), std::string::npos) << pass.output;
    }
    // Every day before today that has no true file is asked for.
    const auto loaded = Db()->Query("SELECT COUNT(*) FROM days WHERE shop = ?", {ShopCode(kShop)});
    if (*loaded[0][0] != std::to_string(night)) {
      EXPECT_TRUE(fs::exists(requests_ / (ShopCode(kShop) + "_braki.kdw")));
    }
  }
  // The true days, each from a file made at a right time.
  const auto days = Db()->Query(
      "SELECT days.day, d.generated_at FROM days JOIN deliveries d ON d.id = days.delivery_id"
      " WHERE days.shop = ? ORDER BY days.day",
      {ShopCode(kShop)});
  std::vector<std::string> loadedDays;
  for (const auto& row : days) {
    loadedDays.push_back(*row[0]);
    EXPECT_LT(*row[1], "2024-02-01") << *row[0] << " holds a file of the clock ahead";
    EXPECT_GT(row[1]->substr(0, 10), *row[0]) << "made after its day";
  }
  // The stored report day stays in March, so each night the shop exports
  // the days it fetched the night before: the last two are still asked for.
  std::vector<std::string> expected;
  for (int day = 1; day <= kNights - 2; ++day) expected.push_back(ExportDay(day));
  EXPECT_EQ(loadedDays, expected);
  EXPECT_EQ(ReadFile(requests_ / (ShopCode(kShop) + "_braki.kdw")), "20240106\r\n20240107\r\n");
  EXPECT_NE(One("SELECT COUNT(*) FROM deliveries WHERE outcome = 'rejected' AND findings LIKE ?",
                {"%the shop's clock is ahead%"}),
            "0");
  EXPECT_EQ(One("SELECT COUNT(*) FROM deliveries WHERE outcome = 'rejected' AND findings NOT LIKE ?",
                {"%the shop's clock is ahead%"}),
            "0")
      << "every file is whole but for its clock";
}

INSTANTIATE_TEST_SUITE_P(Engines, NightlyExchange, ::testing::Values(Engine::kSqlite, Engine::kPostgres), EngineName);

}  // namespace
}  // namespace kdw::testing
