// kdw-inbox serve over a database that kdw-inbox run made from real export
// files, on SQLite and on a real PostgreSQL server: the JSON of the grid,
// of a shop and of a rejected file, what the server refuses, and the page
// itself in headless Chromium (tests/inbox/web_browser_check.py).
#include "inbox/serve.h"

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/inbox/inbox_fixture.h"

namespace kdw::testing {
namespace {

using nlohmann::json;

// A program that runs beside the test (the server, a --watch pass) until
// stopped, its output caught in a file.
class Background {
 public:
  Background(const std::string& command, const fs::path& output) : output_(output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const std::string line = "exec " + command;
    const char* argv[] = {"sh", "-c", line.c_str(), nullptr};
    if (posix_spawn(&pid_, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Background() { Stop(); }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // Waits for the output to hold `text` (or for the program to end); the
  // output then.
  std::string WaitFor(const std::string& text) {
    for (;;) {
      const std::string output = ReadFile(output_);
      if (output.find(text) != std::string::npos || !Running()) return output;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = -1;
      return false;
    }
    return true;
  }

  // SIGTERM, then the exit status.
  int Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = -1;
    }
    return status_;
  }

  std::string Output() const { return ReadFile(output_); }

 private:
  fs::path output_;
  pid_t pid_ = -1;
  int status_ = -1;
};

const std::string kHostile = "<b>ZLY";  // a shop code that is markup if a page takes it as HTML

// The window the server shows: the 31 days up to 10 January.
const std::string kServedToday = "2024-01-11";
std::string Cells(const std::string& january2to10) { return std::string(22, '-') + january2to10; }

class ServeTest : public InboxTest {
 protected:
  // Four shops over 2 to 10 January, as two passes of 10 January left them:
  //   301001 every day; 8 and 9 sent again later (replaced), 10 sent early
  //   301002 up to 7 January; the file of 4 January cut off on the server
  //   301003 every day but 6 January, whose file the shop still holds
  //   <b>ZLY one file, named for another shop's (rejected)
  void SetUp() override {
    InboxTest::SetUp();
    if (IsSkipped()) return;
    Export("301001", "02.01.2024", "2024-01-10 21:30:00");
    Export("301002", "02.01.2024", "2024-01-08 21:30:00");
    const fs::path cut = incoming_ / "QTRW_301002_TW0001_20240104_213000.DAT";
    const std::string bytes = ReadFile(cut);
    WriteFile(cut, bytes.substr(0, bytes.size() * 2 / 3));
    for (const std::string& name : Export("301003", "02.01.2024", "2024-01-10 21:30:00", true))
      if (name.find("_20240106_") == std::string::npos) fs::rename(ShopWork("301003") / name, incoming_ / name);
    fs::copy_file(incoming_ / "QTRW_301001_TW0001_20240105_213000.DAT",
                  incoming_ / ("QTRW_" + kHostile + "_TW0001_20240105_213000.DAT"));
    ASSERT_EQ(Inbox("2024-01-10").status, 0);
    Export("301001", "08.01.2024", "2024-01-11 22:00:00");
    const CommandRun second = Inbox("2024-01-10");
    ASSERT_EQ(second.status, 0) << second.output;
  }

  void TearDown() override { server_.reset(); }

  // Starts kdw-inbox serve on a free port; its base URL.
  std::string StartServer(const std::string& more = "", const std::string& location = "") {
    server_ = std::make_unique<Background>(Quoted(Bin() / "kdw-inbox") + " serve --db '" +
                                               (location.empty() ? db_ : location) + "' --listen 127.0.0.1:0 --today " +
                                               kServedToday + " " + more,
                                           folder_.path() / "serve.out");
    const std::string output = server_->WaitFor("/ (read-only");
    const std::size_t at = output.find("http://127.0.0.1:");
    EXPECT_NE(at, std::string::npos) << output;
    if (at == std::string::npos) return "";
    port_ = std::stoi(output.substr(at + 17));
    return "http://127.0.0.1:" + std::to_string(port_);
  }

  // A GET of the server; the status and the body.
  std::pair<int, std::string> Get(const std::string& path, const httplib::Headers& headers = {}) const {
    httplib::Client client("127.0.0.1", port_);
    const auto result = client.Get(path.c_str(), headers);
    if (!result) return {-1, ""};
    return {result->status, result->body};
  }

  json GetJson(const std::string& path) const {
    const auto [status, body] = Get(path);
    EXPECT_EQ(status, 200) << path << ": " << body;
    return json::parse(body, nullptr, false);
  }

  std::unique_ptr<Background> server_;
  int port_ = 0;
};

TEST_P(ServeTest, TheGridShowsEveryShopsDaysMissedLastNightFirst) {
  StartServer();
  const json grid = GetJson("/api/grid");
  ASSERT_TRUE(grid.is_object());
  EXPECT_EQ(grid["today"], kServedToday);
  ASSERT_EQ(grid["days"].size(), 31u);
  EXPECT_EQ(grid["days"].front(), "2023-12-11");
  EXPECT_EQ(grid["days"].back(), "2024-01-10");
  struct Row {
    std::string shop, cells;
    bool missed;
  } const expected[] = {
      {"301002", Cells("LLXLLLAAM"), true},   // 4 rejected, 8 and 9 asked for, 10 not asked yet
      {"301003", Cells("LLLLALLLM"), true},   // 6 asked for
      {kHostile, Cells("---XAAAAM"), true},   // nothing before its first (rejected) file
      {"301001", Cells("LLLLLLPPL"), false},  // 8 and 9 replaced by a later file
  };
  ASSERT_EQ(grid["shops"].size(), std::size(expected)) << grid.dump(1);
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const json& row = grid["shops"][i];
    EXPECT_EQ(row["shop"], expected[i].shop) << i;
    EXPECT_EQ(row["cells"], expected[i].cells) << expected[i].shop;
    EXPECT_EQ(row["missed_last_night"], expected[i].missed) << expected[i].shop;
  }
  const std::string rejectedId =
      One("SELECT id FROM deliveries WHERE shop = '301002' AND day = '2024-01-04' AND outcome = 'rejected'");
  EXPECT_EQ(grid["shops"][0]["rejected"], json({{"2024-01-04", std::stoll(rejectedId)}}));
  EXPECT_EQ(grid["last_pass"]["today"], "2024-01-10");
  EXPECT_EQ(grid["last_pass"]["outcome"], "done");
  EXPECT_EQ(grid["last_pass"]["loaded"], 3);

  const json delivery = GetJson("/api/delivery?id=" + rejectedId);
  EXPECT_EQ(delivery["file_name"], "QTRW_301002_TW0001_20240104_213000.DAT");
  EXPECT_EQ(delivery["findings"], One("SELECT findings FROM deliveries WHERE id = ?", {rejectedId}));
  EXPECT_NE(delivery["findings"].get<std::string>().find("cut off"), std::string::npos) << delivery.dump();
}

// A database of an earlier kdw-inbox has no passes recorded: no day is
// known to be asked for, so every day without a whole file is missing.
TEST_P(ServeTest, WithoutARecordedPassNoDayIsAskedFor) {
  Db()->Execute("DROP TABLE passes");
  StartServer();
  const json grid = GetJson("/api/grid");
  ASSERT_TRUE(grid.is_object());
  EXPECT_TRUE(grid["last_pass"].is_null());
  ASSERT_EQ(grid["shops"].size(), 4u);
  EXPECT_EQ(grid["shops"][0]["shop"], "301002");
  EXPECT_EQ(grid["shops"][0]["cells"], Cells("LLXLLLMMM"));
  EXPECT_TRUE(GetJson("/api/changes")["token"].is_string());
}

TEST_P(ServeTest, AShopsPageHoldsItsDeliveriesRequestsAndBizTotals) {
  StartServer();
  const json page = GetJson("/api/shop?shop=301001");
  ASSERT_TRUE(page.is_object());
  EXPECT_EQ(page["row"]["cells"], Cells("LLLLLLPPL"));
  EXPECT_EQ(page["deliveries"].size(), 11u) << "eight files, then three sent again";
  EXPECT_EQ(page["deliveries"][0]["day"], "2024-01-10");
  EXPECT_EQ(page["requests_file"], "301001_braki.kdw");
  ASSERT_EQ(page["totals"].size(), 9u);
  const auto biz = Db()->Query(
      "SELECT days.day, biz.wart_s_cs, biz.wart_z_cz FROM days JOIN biz ON biz.delivery_id = days.delivery_id"
      " WHERE days.shop = '301001' ORDER BY days.day");
  ASSERT_EQ(biz.size(), 9u);
  for (std::size_t i = 0; i < biz.size(); ++i) {
    EXPECT_EQ(page["totals"][i]["day"], *biz[i][0]);
    EXPECT_EQ(page["totals"][i]["sales"], std::stoll(*biz[i][1])) << *biz[i][0];
    EXPECT_EQ(page["totals"][i]["purchases"], std::stoll(*biz[i][2])) << *biz[i][0];
  }
  const json hostile = GetJson("/api/shop?shop=" + httplib::detail::encode_query_param(kHostile));
  EXPECT_EQ(hostile["row"]["shop"], kHostile);
  EXPECT_EQ(hostile["deliveries"].size(), 1u);
  EXPECT_EQ(hostile["totals"].size(), 0u);
}

TEST_P(ServeTest, RefusesWhatIsNotThePagesAndNamesNoDatabase) {
  // A password in the URL (the test server trusts its socket and never asks
  // for it) must not reach a page or the server's output.
  const std::string secret = "s3cret-word";
  std::string location = db_;
  if (GetParam() == Engine::kPostgres) location.replace(location.find("postgres@"), 9, "postgres:" + secret + "@");
  StartServer("", location);
  struct Case {
    std::string path;
    httplib::Headers headers;
    int status;
  } const cases[] = {
      {"/api/shop?shop=999999", {}, 404},
      {"/api/shop", {}, 404},
      {"/api/delivery?id=123456", {}, 404},
      {"/api/delivery?id=1%20OR%201", {}, 404},
      {"/api/delivery?id=-1", {}, 404},
      {"/../CMakeLists.txt", {}, 404},
      {"/indexxhtml", {}, 404},
      {"/api/grid", {{"Host", "helpdesk.example:80"}}, 421},  // another site's name pointed at this machine
      {"/api/grid", {{"Host", "127.0.0.1.helpdesk.example"}}, 421},
      {"/api/grid", {{"Host", "localhost:" + std::to_string(port_)}}, 200},
      {"/api/grid", {{"Host", "127.0.0.2"}}, 200},
      {"/api/grid", {}, 200},
      {"/api/shop?shop=301001", {}, 200},
      {"/api/changes", {}, 200},
      {"/", {}, 200},
      {"/uplot/LICENSE", {}, 200},
  };
  std::string answers;
  for (const Case& c : cases) {
    const auto [status, body] = Get(c.path, c.headers);
    EXPECT_EQ(status, c.status) << c.path;
    answers += body;
  }
  for (const std::string& named : {db_, secret, std::string("postgres"), std::string("inbox.sqlite")})
    EXPECT_EQ(answers.find(named), std::string::npos) << named << " is in an answer";
  EXPECT_NE(Get("/").second.find("<script src=\"/grid.js\">"), std::string::npos);
  httplib::Client client("127.0.0.1", port_);
  const auto posted = client.Post("/api/grid", "x", "text/plain");
  ASSERT_TRUE(posted);
  EXPECT_NE(posted->status, 200) << "the server only answers GET";
  EXPECT_EQ(server_->Stop(), 0) << "SIGTERM ends the server";
  EXPECT_EQ(server_->Output().find(secret), std::string::npos) << server_->Output();
}

TEST_P(ServeTest, TheDatabaseIsOpenedToReadOnly) {
  const auto db = inbox::OpenDatabase(db_, inbox::Access::kReadOnly);
  EXPECT_EQ(db->Query("SELECT COUNT(*) FROM days")[0][0], "21");
  EXPECT_THROW(db->Execute("CREATE TABLE helpdesk (a INTEGER)"), inbox::DatabaseError);
  EXPECT_THROW(db->Query("DELETE FROM days"), inbox::DatabaseError);
  EXPECT_EQ(One("SELECT COUNT(*) FROM days"), "21");
}

// The page in a real browser, with a --watch pass beside the server.
TEST_P(ServeTest, TheHelpdeskSeesTheNightInChromium) {
  // Debian's Python, which python3-selenium is installed for.
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  if (RunCommand("command -v chromium && command -v chromedriver && " + python + " -c 'import selenium'").status != 0)
    GTEST_SKIP() << "chromium, chromium-driver or python3-selenium is missing (tools/setup.sh installs them)";
  const std::string base = StartServer("--refresh 1");
  Background watch(InboxCommand("2024-01-10", "--watch --interval 1"), folder_.path() / "watch.out");
  const std::string escaped = httplib::detail::encode_query_param(kHostile);
  const std::string arrive =
      "mv " + Quoted(ShopWork("301003") / "QTRW_301003_TW0001_20240106_213000.DAT") + " " + Quoted(incoming_);
  const json expect = {
      {"cells",
       {{{"shop", "301001"}, {"day", "2024-01-07"}, {"state", "loaded"}},
        {{"shop", "301001"}, {"day", "2024-01-08"}, {"state", "replaced"}},
        {{"shop", "301002"}, {"day", "2024-01-04"}, {"state", "rejected"}},
        {{"shop", "301002"}, {"day", "2024-01-09"}, {"state", "asked"}},
        {{"shop", "301002"}, {"day", "2024-01-10"}, {"state", "missing"}},
        {{"shop", "301003"}, {"day", "2024-01-06"}, {"state", "asked"}},
        {{"shop", kHostile}, {"day", "2024-01-04"}, {"state", "none"}},
        {{"shop", kHostile}, {"day", "2024-01-05"}, {"state", "rejected"}}}},
      {"order", {"301002", "301003", kHostile, "301001"}},
      {"filter", {{"text", "3010"}, {"shown", 3}}},
      {"rejected", {{"shop", "301002"}, {"day", "2024-01-04"}, {"findings", "cut off"}}},
      {"hostile", kHostile},
      {"hostile_day", "2024-01-05"},
      {"hostile_escaped", escaped},
      {"hostile_requests", "2024-01-06, 2024-01-07, 2024-01-08, 2024-01-09"},
      {"plot", {{"shop", "301001"}, {"points", 9}, {"deliveries", 11}}},
      {"refresh", {{"command", arrive}, {"shop", "301003"}, {"day", "2024-01-06"}, {"state", "loaded"}}},
  };
  WriteFile(folder_.path() / "expect.json", expect.dump(1));
  const fs::path shots = fs::path(VELDRA_BUILD_DIR) / "screenshots" / ("serve-" + EngineName({GetParam(), 0}));
  const CommandRun browser =
      RunCommand(python + " " + Quoted(fs::path(VELDRA_SOURCE_DIR) / "tests/inbox/web_browser_check.py") + " --url " +
                 base + " --expect " + Quoted(folder_.path() / "expect.json") + " --screenshots " + Quoted(shots));
  if (browser.status == 77) GTEST_SKIP() << browser.output;
  EXPECT_EQ(browser.status, 0) << browser.output << "\nserver:\n"
                               << server_->Output() << "\nwatch:\n"
                               << watch.Output();
  EXPECT_EQ(watch.Stop(), 0) << watch.Output();
}

INSTANTIATE_TEST_SUITE_P(Engines, ServeTest, ::testing::Values(Engine::kSqlite, Engine::kPostgres), EngineName);

// The server starts only on an inbox's database and an address it can use.
TEST_P(ServeTest, StartsOnlyOnAnInboxsDatabase) {
  WriteFile(folder_.path() / "other.sqlite", "");
  struct Case {
    std::string arguments;
    int status;
    std::string says;
  } const cases[] = {
      {"--db " + Quoted(folder_.path() / "nowhere.sqlite"), 4, "there is no SQLite database"},
      {"--db " + Quoted(folder_.path() / "other.sqlite"), 4, "holds no kdw-inbox tables yet"},
      {"--db '" + db_ + "' --listen 8080", 2, "--listen takes HOST:PORT"},
      {"--db '" + db_ + "' --listen 192.0.2.1:1", 6, "cannot listen on 192.0.2.1:1"},  // not this machine's
      {"--db '" + db_ + "' --today 2024-02-30", 2, "not a day"},
  };
  for (const Case& c : cases) {
    const CommandRun run = RunCommand(Quoted(Bin() / "kdw-inbox") + " serve " + c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.arguments << "\n" << run.output;
  }
}

// --listen: loopback unless another address is named.
TEST(ServeListen, TakesHostAndPort) {
  struct Case {
    std::string text;
    bool valid;
    std::string host;
    int port;
    bool loopback;
  } const cases[] = {
      {"127.0.0.1:8080", true, "127.0.0.1", 8080, true},
      {"localhost:0", true, "localhost", 0, true},
      {"127.1.2.3:80", true, "127.1.2.3", 80, true},
      {"127.0.0.1.example:80", true, "127.0.0.1.example", 80, false},
      {"[::1]:8080", true, "::1", 8080, true},
      {"0.0.0.0:8080", true, "0.0.0.0", 8080, false},
      {"192.168.1.20:80", true, "192.168.1.20", 80, false},
      {"[::]:8080", true, "::", 8080, false},
      {"8080", false, "", 0, false},
      {":8080", false, "", 0, false},
      {"127.0.0.1:", false, "", 0, false},
      {"127.0.0.1:65536", false, "", 0, false},
      {"127.0.0.1:-1", false, "", 0, false},
      {"127.0.0.1:80x", false, "", 0, false},
      {"::1:8080", false, "", 0, false},
  };
  for (const Case& c : cases) {
    const auto address = inbox::ParseListen(c.text);
    ASSERT_EQ(address.has_value(), c.valid) << c.text;
    if (!address) continue;
    EXPECT_EQ(address->host, c.host) << c.text;
    EXPECT_EQ(address->port, c.port) << c.text;
    EXPECT_EQ(address->loopback, c.loopback) << c.text;
  }
}

}  // namespace
}  // namespace kdw::testing
