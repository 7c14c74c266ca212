// kdw-inbox run and status against real export files of the stand-in host,
// on SQLite and on a real PostgreSQL server.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "inbox/dates.h"
#include "tests/inbox/inbox_fixture.h"

namespace kdw::testing {
namespace {

// The plain course of a pass: four days are exported, loaded and archived, and a second pass finds
// nothing to do.
TEST_P(InboxTest, LoadsEveryDayOnceRowForRowAndArchivesItsFile) {
  const auto files = Export("305120", "02.01.2024", "2024-01-06 21:30:00");
  ASSERT_EQ(files.size(), 4u);
  const CommandRun run = Inbox("2024-01-06");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(FilesIn(incoming_), std::vector<std::string>{});
  for (const std::string& name : files) {
    // The archive's folders are the shop and the day, and the day is cut from the name: in
    // QTRW_305120_TW0001_20240104_213000.DAT the year starts at position 19, the month at 23 and
    // the day at 25, which gives 2024-01-04. The positions hold for a shop code of six characters.
    const fs::path archived = incoming_ / "archive" / "305120" /
                              (name.substr(19, 4) + "-" + name.substr(23, 2) + "-" + name.substr(25, 2)) / name;
    ASSERT_TRUE(fs::exists(archived)) << archived;
    ExpectDayHoldsFile(archived);
  }
  EXPECT_EQ(One("SELECT COUNT(*) FROM days"), "4");
  EXPECT_EQ(One("SELECT COUNT(*) FROM deliveries WHERE outcome = 'loaded'"), "4");
  // The time is that of the host's run on the 6th, not of the exported day; later tests rely on it
  // to tell a newer file of a day from an older one.
  EXPECT_EQ(One("SELECT generated_at FROM deliveries WHERE day = '2024-01-05'"), "2024-01-06 21:30:00");
  // A SHA-256 digest has 32 bytes, which makes 64 hexadecimal digits.
  EXPECT_EQ(One("SELECT LENGTH(sha256) FROM deliveries WHERE day = '2024-01-05'"), "64");

  const CommandRun again = Inbox("2024-01-06");
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(One("SELECT COUNT(*) FROM deliveries"), "4") << "an empty pass records nothing";
}

// Every row holds its line's values: texts as written, numbers as whole
// numbers, amounts in thousandths.
TEST_P(InboxTest, EveryRowHoldsItsLinesValues) {
  const auto files = Export("305120", "05.01.2024", "2024-01-06 21:30:00");
  ASSERT_EQ(files.size(), 1u);
  ASSERT_EQ(Inbox("2024-01-06").status, 0);
  // The file is split here by the test's own few lines, so neither the inbox nor the checker
  // vouches for the expected values.
  const std::string bytes = ReadFile(incoming_ / "archive" / "305120" / "2024-01-05" / files[0]);
  struct Table {
    const char* section;
    const char* select;
    std::string texts;  // 't' for a text column, '.' for a number, after the line number
  } tables[] = {
      {"TOW", "SELECT line, id_tow, ean, plu, nazwa, kod_jm, st_vat, nr_gr, nazwa_gr, pkwiu FROM tow", ".ttt...tt"},
      {"ZAK", "SELECT line, nip, id_tow, ean, ilosc_z, cena_z, wart_z_cz FROM zak", "t.t..."},
      {"SPR", "SELECT line, id_tow, ean, ilosc_s, cena_s, wart_s_cz, wart_s_cs, ilosc_par FROM spr", ".t....."},
      {"MAG", "SELECT line, id_tow, ean, ilosc_m, wart_m_cz FROM mag", ".t.."},
  };
  // Brings a written number to the stored form: 12.340 becomes 12340, and the way through an
  // integer drops leading zeros, so 0.500 becomes 500. An empty field would throw, so '.' suits
  // only columns that are filled.
  auto number = [](std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '.'), text.end());
    return std::to_string(std::stoll(text));
  };
  for (const Table& table : tables) {
    SCOPED_TRACE(table.section);
    std::vector<std::vector<std::string>> expected;
    std::istringstream lines(bytes);
    int lineNumber = 0;
    for (std::string line; std::getline(lines, line);) {
      // The stored line number counts from 1 over the whole file, so lines of other sections must
      // be counted before they are skipped.
      ++lineNumber;
      if (line.rfind(std::string(table.section) + "|", 0) != 0) continue;
      std::vector<std::string> row{std::to_string(lineNumber)};
      // The first field starts after the bar that ends the section's name.
      std::size_t at = line.find('|') + 1;
      // Each letter takes one field, so the letters must match the columns selected after `line`
      // in number and order: the four of MAG stand for id_tow, ean, ilosc_m and wart_m_cz.
      for (char kind : table.texts) {
        const std::size_t bar = line.find('|', at);
        const std::string field = line.substr(at, bar - at);
        row.push_back(kind == 't' ? field : number(field));
        at = bar + 1;
      }
      expected.push_back(row);
    }
    // Without this, a section missing from the file would equal an empty table and the comparison
    // would prove nothing.
    ASSERT_FALSE(expected.empty());
    std::vector<std::vector<std::string>> stored;
    // The order by line number is the file's order, in which the expected rows were gathered.
    for (const auto& record : Db()->Query(std::string(table.select) + " ORDER BY line")) {
      std::vector<std::string> row;
      // An unexpected NULL becomes a visible difference instead of a read of an empty optional.
      for (const auto& value : record) row.push_back(value.value_or("NULL"));
      stored.push_back(row);
    }
    EXPECT_EQ(stored, expected);
  }
}

// A re-export of a day replaces its rows; an older file of the day and the
// same bytes sent again are recorded and change nothing.
TEST_P(InboxTest, ALaterFileReplacesTheDayAndAnOlderOrIdenticalOneChangesNothing) {
  // Three exports of 5 January take part, made at 21:30, 23:00 and 22:00. They reach the inbox in
  // that order, so the last to arrive is not the newest.
  ASSERT_EQ(Export("305120", "05.01.2024", "2024-01-06 21:30:00").size(), 1u);
  ASSERT_EQ(Inbox("2024-01-06").status, 0);
  const auto later = Export("305120", "05.01.2024", "2024-01-06 23:00:00");
  ASSERT_EQ(later.size(), 1u);
  // This one stays in the shop's folder, so that the next pass meets the 23:00 file alone.
  const auto older = Export("305120", "05.01.2024", "2024-01-06 22:00:00", /*keep=*/true);
  ASSERT_EQ(older.size(), 1u);
  const CommandRun replaced = Inbox("2024-01-06");
  EXPECT_EQ(replaced.status, 0) << replaced.output;
  EXPECT_NE(replaced.output.find(later[0] + ": loaded"), std::string::npos) << replaced.output;

  // The 22:00 file arrives only now, after the newer one has been loaded.
  fs::rename(ShopWork("305120") / older[0], incoming_ / older[0]);
  const fs::path day = incoming_ / "archive" / "305120" / "2024-01-05";
  // The same name and bytes as the archived file, but a separate file on disk; a hard link would
  // be taken for a move left halfway.
  fs::copy_file(day / later[0], incoming_ / later[0]);
  const CommandRun unchanged = Inbox("2024-01-06");
  EXPECT_EQ(unchanged.status, 0) << unchanged.output;

  // The ids follow the order of recording: the 21:30 file, the 23:00 file, the 22:00 file, then
  // the copy.
  const auto outcomes = Db()->Query("SELECT file_name, outcome, stored_as FROM deliveries ORDER BY id");
  ASSERT_EQ(outcomes.size(), 4u);
  // The first file's record is kept, and its outcome tells that the second pass put another file
  // in its place.
  EXPECT_EQ(*outcomes[0][1], "replaced");
  EXPECT_EQ(*outcomes[1][1], "loaded");
  EXPECT_EQ(*outcomes[1][0], later[0]);
  // The older file sorts first by name, so it is taken first.
  EXPECT_EQ(*outcomes[2][0], older[0]);
  EXPECT_EQ(*outcomes[2][1], "older");
  EXPECT_EQ(*outcomes[3][1], "duplicate");
  // The copy's name is already taken in the day's folder, so it goes into a subfolder 2 and the
  // loaded file is not overwritten.
  EXPECT_EQ(*outcomes[3][2], "305120/2024-01-05/2/" + later[0]);
  EXPECT_EQ(One("SELECT COUNT(*) FROM days"), "1");
  // The lowest id is the 21:30 file's. Its rows must be gone from all five tables, or sums over a
  // table would count the day twice.
  const std::string first = One("SELECT MIN(id) FROM deliveries");
  for (const char* table : {"tow", "zak", "spr", "mag", "biz"})
    EXPECT_EQ(One(std::string("SELECT COUNT(*) FROM ") + table + " WHERE delivery_id = ?", {first}), "0") << table;
  ExpectDayHoldsFile(day / later[0]);
  // Four deliveries make three files here, because FilesIn does not enter the subfolder with the
  // copy.
  EXPECT_EQ(FilesIn(day).size(), 3u) << "nothing is deleted: the replaced, the loaded, the older file";
  EXPECT_EQ(FilesIn(day / "2"), std::vector<std::string>{later[0]}) << "the copy";
}

// Two files of one shop-day with the same DATA_GENER_S: the name decides,
// the later name being the later file (the name's time is taken after the
// generation time, so a run whose clock ticked in between names its file a
// second later); under the same name too, the file taken later wins. The
// day holds the chosen file's rows whichever of the two comes first.
TEST_P(InboxTest, OfTwoFilesGeneratedAtTheSameTimeTheLaterNameOrTheLaterDeliveryHoldsTheDay) {
  const auto early = Export("305120", "05.01.2024", "2024-01-06 21:30:00", /*keep=*/true);
  ASSERT_EQ(early.size(), 1u);
  const std::string earlyBytes = ReadFile(ShopWork("305120") / early[0]);
  fs::remove(ShopWork("305120") / early[0]);
  const auto late = Export("305120", "05.01.2024", "2024-01-06 21:30:01", /*keep=*/true);
  ASSERT_EQ(late.size(), 1u);
  ASSERT_LT(early[0], late[0]);
  // The later file as that run would write it: its generation time still
  // in the second before its name's.
  std::string lateBytes = ReadFile(ShopWork("305120") / late[0]);
  const std::string stamps = "|2024-01-06:21:30:01|2024-01-06:21:30:01|";
  ASSERT_NE(lateBytes.find(stamps), std::string::npos);
  lateBytes.replace(lateBytes.find(stamps), stamps.size(), "|2024-01-06:21:30:00|2024-01-06:21:30:01|");
  // The early file again under its own name, made from another copy of the
  // books (another SCIEZKA_EXP): other bytes, the same name and time.
  std::string againBytes = earlyBytes;
  const std::string books = "|" + fs::canonical(books_->path()).string() + "|";
  ASSERT_NE(againBytes.find(books), std::string::npos);
  againBytes.replace(againBytes.find(books), books.size(), "|/copy/of/the/books|");

  struct File {
    const std::string& name;
    const std::string& bytes;
  };
  const File a{early[0], earlyBytes}, b{late[0], lateBytes}, again{early[0], againBytes};
  struct Case {
    const char* what;
    std::vector<std::vector<File>> passes;
    std::vector<std::string> outcomes;  // of the deliveries in the order taken
    std::string heldBy;                 // the stored_as of the day's file
  };
  const std::string day = "305120/2024-01-05/";
  const std::vector<Case> cases = {
      {"both in one pass", {{a, b}}, {"replaced", "loaded"}, day + late[0]},
      {"the later name first", {{b}, {a}}, {"loaded", "older"}, day + late[0]},
      {"the same name again with other bytes", {{a}, {again}}, {"replaced", "loaded"}, day + "2/" + early[0]},
  };
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.what);
    incoming_ = folder_.path() / ("export-" + std::to_string(n));
    fs::create_directories(incoming_);
    db_ = GetParam() == Engine::kSqlite ? (folder_.path() / ("inbox-" + std::to_string(n) + ".sqlite")).string()
                                        : server_->NewDatabase();
    for (const std::vector<File>& pass : c.passes) {
      for (const File& file : pass) WriteFile(incoming_ / file.name, file.bytes);
      const CommandRun run = Inbox("2024-01-06");
      ASSERT_EQ(run.status, 0) << run.output;
    }
    std::vector<std::string> outcomes;
    for (const auto& row : Db()->Query("SELECT outcome FROM deliveries ORDER BY id")) outcomes.push_back(*row[0]);
    EXPECT_EQ(outcomes, c.outcomes);
    EXPECT_EQ(One("SELECT d.stored_as FROM days JOIN deliveries d ON d.id = days.delivery_id"), c.heldBy);
    ExpectDayHoldsFile(incoming_ / "archive" / c.heldBy);
  }
}

TEST_P(InboxTest, ADamagedFileIsRejectedWithItsFindingsAndItsDayIsAskedFor) {
  const auto files = Export("305120", "02.01.2024", "2024-01-06 21:30:00");
  ASSERT_EQ(files.size(), 4u);
  const std::string bytes = ReadFile(incoming_ / files[1]);
  // The names sort by day, so the second of the four is 3 January. Half of its bytes leaves a
  // valid name on an incomplete file.
  WriteFile(incoming_ / files[1], bytes.substr(0, bytes.size() / 2));
  const CommandRun run = Inbox("2024-01-06");
  // A rejected file does not make the pass fail: it is dealt with, and the status stays 0.
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(files[1] + ": rejected"), std::string::npos) << run.output;
  EXPECT_EQ(FilesIn(incoming_), std::vector<std::string>{});
  const fs::path rejected = incoming_ / "rejected" / "305120" / "2024-01-03";
  EXPECT_EQ(FilesIn(rejected), (std::vector<std::string>{files[1], files[1] + ".txt"}));
  EXPECT_NE(ReadFile(rejected / (files[1] + ".txt")).find("cut off"), std::string::npos);
  EXPECT_EQ(One("SELECT COUNT(*) FROM days"), "3") << "the other files are loaded";
  // Only the gap is asked for. 1 January is not, although it has no delivery either, since this
  // shop's first file is of the 2nd.
  EXPECT_EQ(ReadFile(requests_ / "305120_braki.kdw"), "20240103\r\n");

  const CommandRun status =
      RunCommand(Quoted(Bin() / "kdw-inbox") + " status --json --today 2024-01-06 --db '" + db_ + "'");
  ASSERT_EQ(status.status, 0) << status.output;
  const auto json = nlohmann::json::parse(status.output);
  ASSERT_EQ(json["shops"].size(), 1u);
  const auto& shop = json["shops"][0];
  EXPECT_EQ(shop["shop"], "305120");
  // The last day is the newest one loaded, whether or not there is a gap before it.
  EXPECT_EQ(shop["last_day"], "2024-01-05");
  EXPECT_EQ(shop["missing"], nlohmann::json::array({"2024-01-03"}));
  ASSERT_EQ(shop["rejected"].size(), 1u);
  EXPECT_EQ(shop["rejected"][0]["file"], files[1]);

  // The shop sends the day again: it is loaded and nothing is asked for.
  ASSERT_EQ(Export("305120", "03.01.2024", "2024-01-07 21:30:00").size(), 4u);
  // The new export holds 3 to 6 January, so it fills the gap, adds a day and sends the 4th and 5th
  // again from a later run.
  EXPECT_EQ(Inbox("2024-01-07").status, 0);
  EXPECT_FALSE(fs::exists(requests_ / "305120_braki.kdw")) << "a shop with nothing missing gets no file";
  const CommandRun table = RunCommand(Quoted(Bin() / "kdw-inbox") + " status --today 2024-01-07 --db '" + db_ + "'");
  EXPECT_NE(table.output.find("305120  2024-01-06"), std::string::npos) << table.output;
}

// What is not a final export file is left where it is: a file still
// arriving silently, anything else with a message and exit status 1.
TEST_P(InboxTest, LeavesWhatIsNoFinalExportFileInIncoming) {
  const auto files = Export("305120", "05.01.2024", "2024-01-06 21:30:00");
  ASSERT_EQ(files.size(), 1u);
  const std::string arriving = files[0].substr(0, files[0].size() - 4) + ".TMP";
  WriteFile(incoming_ / arriving, "half");
  WriteFile(incoming_ / "notes.txt", "a note");
  WriteFile(incoming_ / "QTRW_x.DAT", "no export name");
  fs::create_symlink(folder_.path() / "gone", incoming_ / "QTRW_305120_TW0001_20240104_213000.DAT");
  const CommandRun run = Inbox("2024-01-06");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("notes.txt: not an export file's name; left in incoming"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("QTRW_x.DAT: not an export file's name"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("20240104_213000.DAT: a symbolic link, not a regular file: not read; left in incoming"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find(arriving), std::string::npos) << run.output;
  EXPECT_EQ(FilesIn(incoming_),
            (std::vector<std::string>{"QTRW_305120_TW0001_20240104_213000.DAT", arriving, "QTRW_x.DAT", "notes.txt"}));
  EXPECT_EQ(One("SELECT COUNT(*) FROM days"), "1");
}

// The requests file: the days of the window without a whole delivery,
// oldest first, one YYYYMMDD a line with CR LF, under the name the shop's
// run fetches.
TEST_P(InboxTest, AsksEachShopForTheDaysOfTheWindowThatItLacks) {
  ASSERT_EQ(Export("1234", "02.01.2024", "2024-01-04 21:30:00").size(), 2u);
  ASSERT_EQ(Export("305120", "05.01.2024", "2024-01-06 21:30:00").size(), 1u);
  // The cases run one after another on the same database and no file arrives between them, so only
  // the day and the options change the answer. The short shop has 2 and 3 January and the long one
  // only the 5th: on the 6th the short one lacks the 4th and 5th, and the long one nothing.
  struct Case {
    std::string today, more, shortShop, longShop;
  } cases[] = {
      {"2024-01-06", "", "20240104\r\n20240105\r\n", ""},
      {"2024-01-09", "", "20240104\r\n20240105\r\n20240106\r\n20240107\r\n20240108\r\n",
       "20240106\r\n20240107\r\n20240108\r\n"},
      {"2024-01-09", "--window 2", "20240107\r\n20240108\r\n", "20240107\r\n20240108\r\n"},
      {"2024-01-09", "--first-day 2024-01-08", "20240108\r\n", "20240108\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.today + " " + c.more);
    const CommandRun run = Inbox(c.today, c.more);
    EXPECT_EQ(run.status, 0) << run.output;
    // The shop's code is padded on the left to six characters, so 1234 has two spaces before it.
    EXPECT_EQ(ReadFile(requests_ / "  1234_braki.kdw"), c.shortShop);
    // A shop that lacks nothing has no file at all, not an empty one.
    EXPECT_EQ(fs::exists(requests_ / "305120_braki.kdw"), !c.longShop.empty());
    if (!c.longShop.empty()) {
      EXPECT_EQ(ReadFile(requests_ / "305120_braki.kdw"), c.longShop);
    }
    for (const std::string& name : FilesIn(requests_)) {
      EXPECT_NE(name[0], '.') << "nothing written aside is left";
    }
  }
}

// A pass that recorded a file and ended before it moved it: the next pass
// only moves it, whether it was not moved at all or moved halfway (both
// names on the same file).
TEST_P(InboxTest, AFileRecordedBeforeIsOnlyMovedWhenFoundAgain) {
  const auto files = Export("305120", "04.01.2024", "2024-01-06 21:30:00");
  ASSERT_EQ(files.size(), 2u);
  ASSERT_EQ(Inbox("2024-01-06").status, 0);
  const fs::path archive = incoming_ / "archive" / "305120";
  // The first state: the database knows the file, but it still lies in incoming and its place in
  // the archive is empty.
  fs::rename(archive / "2024-01-04" / files[0], incoming_ / files[0]);
  // The second state: the archive's name exists already and the one in incoming has not been
  // removed.
  fs::create_hard_link(archive / "2024-01-05" / files[1], incoming_ / files[1]);
  const CommandRun run = Inbox("2024-01-06");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(files[0] + ": recorded before as loaded"), std::string::npos) << run.output;
  EXPECT_EQ(FilesIn(incoming_), std::vector<std::string>{});
  // Neither file was stored a second time, as a numbered subfolder in the list would show.
  EXPECT_EQ(FilesUnder(archive), (std::vector<std::string>{"2024-01-04/" + files[0], "2024-01-05/" + files[1]}));
  // Nor was either recorded again as a duplicate.
  EXPECT_EQ(One("SELECT COUNT(*) FROM deliveries"), "2");
}

TEST_P(InboxTest, OneRunAtATime) {
  ASSERT_EQ(Export("305120", "05.01.2024", "2024-01-06 21:30:00").size(), 1u);
  // No run has made the lock file yet, so the test creates it, under the name that FilesIn leaves
  // out.
  const int fd = ::open((incoming_ / ".kdw-inbox.lock").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // A flock belongs to the opened file, so the inbox's own opening of the same path meets this
  // lock and cannot take it.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const CommandRun locked = Inbox("2024-01-06");
  // The second run gives up with a status of its own instead of waiting; if it waited, this test
  // would hang, since the lock is released only further down.
  EXPECT_EQ(locked.status, 3) << locked.output;
  EXPECT_NE(locked.output.find("another kdw-inbox run"), std::string::npos) << locked.output;
  EXPECT_EQ(FilesIn(incoming_).size(), 1u);
  ::close(fd);
  // Closing the descriptor released the lock. The lock file still exists, and its mere presence
  // must not stop a run.
  EXPECT_EQ(Inbox("2024-01-06").status, 0);
}

TEST_P(InboxTest, AnUnreachableDatabaseLeavesTheFilesInIncoming) {
  const auto files = Export("305120", "05.01.2024", "2024-01-06 21:30:00");
  // SQLite can create a database file but not the folder for it, so a path below a missing folder
  // cannot be opened.
  const std::string unreachable = GetParam() == Engine::kSqlite
                                      ? (folder_.path() / "no-such-folder" / "inbox.sqlite").string()
                                      : server_->Unreachable();
  // The command is written out because InboxCommand would name the test's working database.
  const CommandRun run = RunCommand(Quoted(Bin() / "kdw-inbox") + " run --db '" + unreachable + "' --incoming " +
                                    Quoted(incoming_) + " --requests " + Quoted(requests_) + " --today 2024-01-06");
  EXPECT_EQ(run.status, 4) << run.output;
  EXPECT_NE(run.output.find(GetParam() == Engine::kSqlite ? "cannot be opened" : "cannot be reached"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("files not yet recorded stay in"), std::string::npos) << run.output;
  // The files must stay where they were, so that a later pass with a working database can take
  // them.
  EXPECT_EQ(FilesIn(incoming_), files);
}

// --watch passes again and again, taking what arrives, until it is told
// to stop; it then ends as a pass would.
TEST_P(InboxTest, WatchingTakesWhatArrivesUntilStopped) {
  const auto first = Export("305120", "05.01.2024", "2024-01-06 21:30:00");
  // This run covers 5 and 6 January; its file of the 5th has a later time in its name than the
  // first one and so does not collide with it.
  const auto later = Export("305120", "05.01.2024", "2024-01-07 21:30:00", /*keep=*/true);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(later.size(), 2u);
  CommandRun watch;
  // RunCommand returns only when the program has ended, so it needs a thread of its own. After six
  // seconds timeout sends TERM, and with --preserve-status it hands on the inbox's own status
  // instead of 124.
  std::thread watching([&] {
    watch = RunCommand("timeout --preserve-status -s TERM 6 " + InboxCommand("2024-01-07", "--watch --interval 1"));
  });
  bool loaded = false;
  // At most 200 waits of 20 ms, about four seconds, which leaves some two of the six for the files
  // moved in below.
  for (int i = 0; i < 200 && !loaded; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    loaded = FilesIn(incoming_).empty();
  }
  // These arrive while the program is running, so only a further pass of the same process can take
  // them.
  for (const std::string& name : later) fs::rename(ShopWork("305120") / name, incoming_ / name);
  // The thread writes `watch`, so it must be joined before that is read. A return before the join
  // would end the whole program, which is why `loaded` is checked only afterwards.
  watching.join();
  EXPECT_TRUE(loaded);
  EXPECT_EQ(watch.status, 0) << watch.output;
  EXPECT_EQ(FilesIn(incoming_), std::vector<std::string>{}) << watch.output;
  // Three files make two days, because the 5th came twice.
  EXPECT_EQ(One("SELECT COUNT(*) FROM days"), "2");
  EXPECT_FALSE(fs::exists(requests_ / "305120_braki.kdw"));
}

// A status only reads: on an empty database it makes no table, and after a
// pass it changes no byte of the database.
TEST_P(InboxTest, StatusOnlyReads) {
  if (GetParam() == Engine::kSqlite) WriteFile(db_, "");
  const std::string status = Quoted(Bin() / "kdw-inbox") + " status --today 2024-01-06 --db '" + db_ + "'";
  const CommandRun empty = RunCommand(status);
  EXPECT_EQ(empty.status, 0) << empty.output;
  EXPECT_NE(empty.output.find("holds no kdw-inbox tables yet: no pass has run on it"), std::string::npos)
      << empty.output;
  if (GetParam() == Engine::kSqlite) {
    EXPECT_EQ(fs::file_size(db_), 0u);
  } else {
    EXPECT_EQ(One("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = 'public'"), "0");
  }

  ASSERT_EQ(Export("305120", "04.01.2024", "2024-01-06 21:30:00").size(), 2u);
  ASSERT_EQ(Inbox("2024-01-06").status, 0);
  const std::string before = GetParam() == Engine::kSqlite ? ReadFile(db_) : "";
  const CommandRun shown = RunCommand(status);
  EXPECT_EQ(shown.status, 0) << shown.output;
  EXPECT_NE(shown.output.find("305120  2024-01-05"), std::string::npos) << shown.output;
  if (GetParam() == Engine::kSqlite) {
    EXPECT_EQ(ReadFile(db_), before);
  }
}

// A sanitizer's own memory (shadow, freed blocks held back) is no measure
// of the program's.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryMeasured = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryMeasured = false;
#else
constexpr bool kMemoryMeasured = true;
#endif
#else
constexpr bool kMemoryMeasured = true;
#endif

// The peak memory of a command's process, in kilobytes (its own, as the
// system counts it); -1 when it did not exit with status `expected`. A
// fork, not a spawn: a spawned child shares the test's memory until it
// starts the program, and would count the test's own peak as its own.
long PeakKilobytes(const std::string& command, int expected) {
  const std::string line = "exec " + command + " >/dev/null 2>&1";
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != expected) return -1;
  return usage.ru_maxrss;
}

// A pass's memory is bounded whatever lies in incoming: a file of 1 GB over
// the size limit is hashed, never held; a damaged file at the limit made
// of the shortest lines (the most findings a byte) stays within a bound.
TEST_P(InboxTest, PeakMemoryIsBoundedWhateverAFilesSize) {
  if (GetParam() != Engine::kSqlite) GTEST_SKIP() << "the same on both engines: no row is loaded";
  const auto good = Export("305120", "05.01.2024", "2024-01-06 21:30:00");
  ASSERT_EQ(good.size(), 1u);
  const long small = PeakKilobytes(InboxCommand("2024-01-06"), 0);
  ASSERT_GT(small, 0);
  const fs::path huge = incoming_ / "QTRW_305120_TW0001_20240104_213000.DAT";
  {
    // A sparse file: a gigabyte to read, no disk taken.
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
    ::close(fd);
  }
  WriteFile(incoming_ / "QTRW_305120_TW0001_20240103_213000.DAT", std::string(4 << 20, '\n'));
  const long big = PeakKilobytes(InboxCommand("2024-01-06", "--max-file-size 4M"), 0);
  ASSERT_GT(big, 0) << "the pass ends as usual";
  if (kMemoryMeasured) {
    EXPECT_LT(big, small + 30 * 4 * 1024) << "kilobytes at the peak, against " << small << " for one small file";
  }
  EXPECT_EQ(One("SELECT COUNT(*) FROM deliveries WHERE outcome = 'rejected'"), "2");
  EXPECT_EQ(One("SELECT size_bytes FROM deliveries WHERE day = '2024-01-04'"), std::to_string(1 << 30));
  EXPECT_NE(One("SELECT findings FROM deliveries WHERE day = '2024-01-04'").find("more than --max-file-size 4194304"),
            std::string::npos);
  EXPECT_EQ(FilesIn(incoming_), std::vector<std::string>{});
}

// A rejected folder on another file system: the file is copied there piece
// by piece, however large, and then removed from incoming.
TEST_P(InboxTest, AFileMovedToAnotherFileSystemIsCopiedInPieces) {
  if (GetParam() != Engine::kSqlite) GTEST_SKIP() << "the same on both engines: no row is loaded";
  struct stat here {};
  ASSERT_EQ(::stat(folder_.path().c_str(), &here), 0);
  std::unique_ptr<veldra::testing::TempFolder> elsewhere;
  for (const char* root : {"/dev/shm", "/var/tmp", "/tmp"}) {
    struct stat there {};
    if (::stat(root, &there) == 0 && there.st_dev != here.st_dev && ::access(root, W_OK) == 0) {
      const char* const was = std::getenv("TMPDIR");
      const std::string before = was != nullptr ? was : "";
      setenv("TMPDIR", root, 1);
      elsewhere = std::make_unique<veldra::testing::TempFolder>("kdw-inbox-elsewhere");
      if (was != nullptr) {
        setenv("TMPDIR", before.c_str(), 1);
      } else {
        unsetenv("TMPDIR");
      }
      break;
    }
  }
  if (!elsewhere) GTEST_SKIP() << "no other file system to move to";
  ASSERT_EQ(Export("305120", "05.01.2024", "2024-01-06 21:30:00").size(), 1u);
  const long small = PeakKilobytes(InboxCommand("2024-01-06", "--rejected " + Quoted(elsewhere->path())), 0);
  ASSERT_GT(small, 0);
  const std::string name = "QTRW_305120_TW0001_20240104_213000.DAT";
  WriteFile(incoming_ / name, std::string(48 << 20, 'x'));
  const long big =
      PeakKilobytes(InboxCommand("2024-01-06", "--max-file-size 1M --rejected " + Quoted(elsewhere->path())), 0);
  ASSERT_GT(big, 0) << "the pass ends as usual";
  if (kMemoryMeasured) {
    EXPECT_LT(big, small + 16 * 1024) << "kilobytes at the peak, against " << small;
  }
  const fs::path moved = elsewhere->path() / "305120" / "2024-01-04" / name;
  ASSERT_TRUE(fs::exists(moved));
  EXPECT_EQ(fs::file_size(moved), std::uintmax_t{48} << 20);
  EXPECT_TRUE(fs::exists(moved.string() + ".txt"));
  EXPECT_EQ(FilesIn(incoming_), std::vector<std::string>{});
  EXPECT_EQ(FilesIn(moved.parent_path()), (std::vector<std::string>{name, name + ".txt"})) << "no part is left";
}

// A new shop whose first files come from a clock two months ahead: they
// are rejected, and the days from their arrival on are asked for, not only
// the days after the future day they name.
TEST_P(InboxTest, ANewShopOfAClockAheadIsAskedForTheDaysSinceItsFilesArrived) {
  const long today = *inbox::ParseDay(inbox::LocalToday());
  const std::string ahead = inbox::DayText(today + 59);  // the shop's yesterday
  const std::string from = ahead.substr(8, 2) + "." + ahead.substr(5, 2) + "." + ahead.substr(0, 4);
  ASSERT_EQ(Export("305120", from, inbox::DayText(today + 60) + " 21:30:00").size(), 1u);
  const std::string later = inbox::DayText(today + 2);
  const CommandRun run = Inbox(later);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("the shop's clock is ahead"), std::string::npos) << run.output;
  const long arrived = *inbox::ParseDay(One("SELECT received_at FROM deliveries").substr(0, 10));
  std::string asked;
  for (long day = arrived; day < today + 2; ++day) {
    const std::string text = inbox::DayText(day);
    asked += text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2) + "\r\n";
  }
  EXPECT_EQ(ReadFile(requests_ / "305120_braki.kdw"), asked);
}

// A requests file that cannot be written leaves nothing written aside.
TEST_P(InboxTest, ARequestsFileThatCannotBeWrittenLeavesNoPart) {
  ASSERT_EQ(Export("305120", "04.01.2024", "2024-01-06 21:30:00").size(), 2u);
  fs::create_directories(requests_ / "305120_braki.kdw" / "in the way");
  const CommandRun run = Inbox("2024-01-08");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("cannot rename"), std::string::npos) << run.output;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(requests_)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"305120_braki.kdw"}) << "no .part is left";
  EXPECT_EQ(One("SELECT COUNT(*) FROM days"), "2");
}

// A --db that is neither a PostgreSQL URL nor a file path is refused, and
// what it holds (a password) is never shown nor made into a file's name.
TEST(InboxProgram, RefusesADatabaseThatIsNoUrlAndNoFile) {
  veldra::testing::TempFolder folder("kdw-inbox-db");
  const std::string program = Quoted(fs::path(VELDRA_BIN_DIR) / "kdw-inbox");
  fs::create_directories(folder.path() / "in");
  const struct {
    std::string location, said;
  } cases[] = {
      {"host=/run/postgresql dbname=kdw user=kdw password=s3cret-pw", "a list of PostgreSQL settings"},
      {" dbname = kdw password=s3cret-pw", "a list of PostgreSQL settings"},
      {"mysql://kdw:s3cret-pw@localhost/kdw", "a URL of another kind"},
      {"", "--db is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    for (const std::string& command : {program + " run --incoming in --requests in --db '" + c.location + "'",
                                       program + " status --db '" + c.location + "'"}) {
      const CommandRun run = RunCommand("cd " + Quoted(folder.path()) + " && " + command);
      EXPECT_EQ(run.status, 2) << run.output;
      EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
      EXPECT_EQ(run.output.find("s3cret"), std::string::npos) << run.output;
      EXPECT_EQ(FilesIn(folder.path()), std::vector<std::string>{}) << "no SQLite file is made";
    }
  }
}

// A plain test outside the fixture: it needs no books and no database, so it runs once and not per
// engine.
TEST(InboxProgram, HelpNamesTheCommandsAndTheExitStatuses) {
  const CommandRun help = RunCommand(Quoted(fs::path(VELDRA_BIN_DIR) / "kdw-inbox") + " --help");
  EXPECT_EQ(help.status, 0);
  for (const char* text : {"run", "status", "Exit status:", "4  the database"})
    EXPECT_NE(help.output.find(text), std::string::npos) << text << "\n" << help.output;
  // There is no month 13; a command line that cannot be accepted ends with 2, apart from the 4 of
  // a database that cannot be used.
  const CommandRun wrong = RunCommand(Quoted(fs::path(VELDRA_BIN_DIR) / "kdw-inbox") + " run --today 2024-13-01");
  EXPECT_EQ(wrong.status, 2) << wrong.output;
  // Asking for the status must not create a missing database; an empty new one would hide a
  // mistyped path.
  const CommandRun missing =
      RunCommand(Quoted(fs::path(VELDRA_BIN_DIR) / "kdw-inbox") + " status --db /nonexistent/inbox.sqlite");
  EXPECT_EQ(missing.status, 4) << missing.output;
  EXPECT_NE(missing.output.find("there is no SQLite database"), std::string::npos) << missing.output;
}

// A large shop's day (thousands of rows, which PostgreSQL takes by COPY,
// where a small file's rows go in one statement) loads row for row too.
TEST_P(InboxTest, ALargeFileLoadsRowForRowToo) {
  veldra::testing::TempFolder books("kdw-inbox-large-books");
  const CommandRun made = RunCommand(Quoted(Bin() / "veldra-books") +
                                     " generate --days 2 --products 600 --documents-per-day 400 --seed 3 "
                                     "--start-date 2024-01-01 --replace " +
                                     Quoted(books.path()));
  ASSERT_EQ(made.status, 0) << made.output;
  const fs::path work = folder_.path() / "shop-large";
  fs::create_directories(work);
  WriteFile(
      work / "KDW.ini",
      "[NazwaPliku]\r\nkod_KDW_sklepu=400400\r\nkodSklepu=400400\r\n[OstatniRaport]\r\nDataRaportu=01.01.2024\r\n");
  const CommandRun host = RunCommand(Quoted(Bin() / "veldra-host") + " --books " + Quoted(books.path()) + " --work " +
                                     Quoted(work) + " --now '2024-01-03 21:30:00' --quiet");
  ASSERT_EQ(host.status, 0) << host.output;
  std::vector<std::string> names;
  for (const std::string& name : FilesIn(work))
    if (name.rfind("QTRW", 0) == 0) {
      fs::rename(work / name, incoming_ / name);
      names.push_back(name);
    }
  ASSERT_EQ(names.size(), 2u);
  const CommandRun run = Inbox("2024-01-03");
  ASSERT_EQ(run.status, 0) << run.output;
  for (const std::string& name : names) {
    const fs::path archived = incoming_ / "archive" / "400400" /
                              (name.substr(19, 4) + "-" + name.substr(23, 2) + "-" + name.substr(25, 2)) / name;
    ExpectDayHoldsFile(archived);
  }
  // Each file has more rows than PostgreSQL takes in one statement.
  EXPECT_GT(std::stoll(One("SELECT MIN(n) FROM (SELECT delivery_id, COUNT(*) AS n FROM (SELECT delivery_id FROM tow"
                           " UNION ALL SELECT delivery_id FROM spr UNION ALL SELECT delivery_id FROM mag) r"
                           " GROUP BY delivery_id) c")),
            2000)
      << "the files are not large";
}

// Texts that the engines' bulk forms quote or escape (COPY's backslash,
// an array's quotes, braces and commas) are stored as the file wrote them.
TEST_P(InboxTest, TextsAreStoredAsWrittenWhateverTheyQuote) {
  const auto files = Export("305120", "05.01.2024", "2024-01-06 21:30:00");
  ASSERT_EQ(files.size(), 1u);
  const fs::path file = incoming_ / files[0];
  const std::string name = R"(Mleko "Łaciate" 3,2% {1\2} 'x' \N NULL)";
  std::string bytes = ReadFile(file), edited;
  bool done = false;
  std::istringstream lines(bytes);
  for (std::string line; std::getline(lines, line);) {
    if (!done && line.rfind("TOW|", 0) == 0) {
      // TOW|ID_TOW|EAN|PLU|NAZWA|...: the fifth field.
      std::size_t at = 0;
      for (int bar = 0; bar < 4; ++bar) at = line.find('|', at) + 1;
      line = line.substr(0, at) + name + line.substr(line.find('|', at));
      done = true;
    }
    edited += line + "\n";
  }
  ASSERT_TRUE(done);
  WriteFile(file, edited);
  const CommandRun run = Inbox("2024-01-06");
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_NE(run.output.find(": loaded"), std::string::npos) << run.output;
  EXPECT_EQ(One("SELECT nazwa FROM tow WHERE nazwa LIKE 'Mleko%'"), name);
  EXPECT_EQ(One("SELECT COUNT(*) FROM products_by_ean WHERE nazwa = ?", {name}), "1");
}

// Runs each test of the suite once per engine, under names such as
// Engines/InboxTest.OneRunAtATime/SQLite.
INSTANTIATE_TEST_SUITE_P(Engines, InboxTest, ::testing::Values(Engine::kSqlite, Engine::kPostgres), EngineName);

}  // namespace
}  // namespace kdw::testing
