// One table of hostile files, each taken on both engines between a good file
// of a shop that sorts before it and one of a shop that sorts after it:
// whatever the file's name or bytes hold, it is loaded or rejected with its
// reason (or, when it is no regular file, left where it is), the message
// names it, and both neighbours load.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <ctime>
#include <functional>

#include "tests/inbox/inbox_fixture.h"

namespace kdw::testing {
namespace {

// What a case expects of its hostile entry. Take turns it into the pass's exit status (1 for
// kLeft, 0 for the others), the recorded outcome and the place where the entry must lie
// afterwards.
enum class Outcome {
  kLoaded,      // its rows are the day's
  kRejected,    // recorded as rejected and moved to the rejected folder
  kUnrecorded,  // moved to the rejected folder without a record (its name cannot be recorded)
  kLeft,        // left in incoming, never opened
  kEither,      // loaded or rejected, as the checker finds it
};

// The good files every case starts from: shops 100001, 305120 and 900009
// (and 123456), 5 January 2024, made at 2024-01-06 21:30:00.
constexpr const char* kBefore = "QTRW_100001_TW0001_20240105_213000.DAT";
constexpr const char* kHostile = "QTRW_305120_TW0001_20240105_213000.DAT";
constexpr const char* kAfter = "QTRW_900009_TW0001_20240105_213000.DAT";
constexpr const char* kDefaultShop = "QTRW_123456_TW0001_20240105_213000.DAT";

// The export file's bytes with `from` replaced by `to` in the INFO data line
// only, so that its name and its fields tell one story.
std::string EditInfo(std::string bytes, const std::string& from, const std::string& to) {
  const std::size_t start = bytes.find("\r\nINFO|") + 2;
  std::size_t end = bytes.find("\r\n", start);
  for (std::size_t at = bytes.find(from, start); at != std::string::npos && at < end; at = bytes.find(from, at)) {
    bytes.replace(at, from.size(), to);
    // `end` moves with the change in length, so that a longer or shorter `to` doesn't let the
    // search run into the next line or stop short of this one's end.
    end = end + to.size() - from.size();
    // The search goes on behind the inserted text; a `to` that contains `from` would otherwise be
    // replaced again without end.
    at += to.size();
  }
  return bytes;
}

// The `field`th field (1 = the first after the section name) of the first
// data line of `section` replaced by `value`.
std::string EditField(std::string bytes, const std::string& section, int field, const std::string& value) {
  // The leading line break ties the match to the start of a line. A missing section gives "",
  // which the makers in Cases hand on as an empty name, and Take then fails the case instead of
  // testing an unchanged file.
  std::size_t at = bytes.find("\r\n" + section + "|");
  if (at == std::string::npos) return "";
  at += 2 + section.size() + 1;
  // `at` stands on the first field, and each round moves it behind one more bar: field 4 takes
  // three rounds. The replaced text runs to the next bar, so the field must have a bar after it on
  // its own line.
  for (int f = 1; f < field; ++f) at = bytes.find('|', at) + 1;
  bytes.replace(at, bytes.find('|', at) - at, value);
  return bytes;
}

std::time_t LocalTime(const std::string& stamp) {
  std::tm local{};
  strptime(stamp.c_str(), "%Y-%m-%d %H:%M:%S", &local);
  // A negative value lets mktime find out whether summer time holds on that day; the zero left by
  // the initialiser would claim standard time.
  local.tm_isdst = -1;
  return std::mktime(&local);
}

void SetArrival(const fs::path& file, const std::string& stamp) {
  // Access and modification time both get the stamp, in whole seconds. With AT_SYMLINK_NOFOLLOW a
  // link would be stamped itself, not its target.
  const timespec times[2] = {{LocalTime(stamp), 0}, {LocalTime(stamp), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
}

// SetUp exports one good file for each shop; Cases describes what to make of them, and Take plays
// one case in folders and a database of its own. Because nothing is shared between cases, Take can
// count rows in the whole database.
class HostileFiles : public InboxTest {
 protected:
  struct Place {
    fs::path incoming;
    std::string good;  // the bytes of the 305120 file
  };
  // One row of the table. The last two members have defaults, so a row names them only when the
  // pass needs options or the database must be changed first. An empty name from `make` means that
  // the entry could not be built.
  struct Case {
    std::string what;
    // Puts the hostile entry into incoming; returns its name.
    std::function<std::string(const Place&)> make;
    Outcome outcome;
    std::string said;       // in the pass's output
    std::string more = "";  // options of the pass
    std::function<void(inbox::Database&)> prepare = nullptr;
  };

  void SetUp() override {
    InboxTest::SetUp();
    // A skip or a failed ASSERT in the base SetUp only returns from that function, so it has to be
    // asked for here before anything is exported.
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* shop : {"100001", "305120", "900009", "123456"})
      ASSERT_EQ(Export(shop, "05.01.2024", "2024-01-06 21:30:00", /*keep=*/true).size(), 1u) << shop;
  }

  std::string Good(const std::string& shop, const std::string& name) const { return ReadFile(ShopWork(shop) / name); }

  void Take(const Case& c, int number) {
    SCOPED_TRACE(c.what);
    const fs::path root = folder_.path() / ("case-" + std::to_string(number));
    incoming_ = root / "export";
    requests_ = root / "import";
    fs::create_directories(incoming_);
    fs::create_directories(requests_);
    db_ = GetParam() == Engine::kSqlite ? (root / "inbox.sqlite").string() : server_->NewDatabase();
    // The prepared statements name the table tow, which a new database lacks. A first pass over
    // the still empty incoming folder makes the tables, and only then is the statement run.
    if (c.prepare) {
      ASSERT_EQ(Inbox("2024-01-06").status, 0) << "the tables are made";
      c.prepare(*Db());
    }
    // The neighbours' names begin with QTRW_1 and QTRW_9 up to the shop code's first digit. A
    // hostile name whose code starts with 3 or 5 sorts between them, and so does 123456, which
    // comes after 100001. A pass that stopped at the hostile file would thus miss the later
    // neighbour.
    WriteFile(incoming_ / kBefore, Good("100001", kBefore));
    WriteFile(incoming_ / kAfter, Good("900009", kAfter));
    const std::string name = c.make({incoming_, Good("305120", kHostile)});
    ASSERT_FALSE(name.empty()) << "the case could not be made";

    const CommandRun run = Inbox("2024-01-06", c.more);
    // An entry left in incoming makes the pass end with 1, although both neighbours load; a
    // rejected file is ordinary work and ends with 0.
    EXPECT_EQ(run.status, c.outcome == Outcome::kLeft ? 1 : 0) << run.output;
    for (const char* good : {kBefore, kAfter})
      EXPECT_NE(run.output.find(std::string(good) + ": loaded"), std::string::npos) << good << "\n" << run.output;
    EXPECT_EQ(One("SELECT COUNT(*) FROM days WHERE shop IN ('100001', '900009')"), "2");
    EXPECT_NE(run.output.find(Shown(name)), std::string::npos) << "the message names the file\n" << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;

    // The neighbours are shut out by their shop codes, so at most the hostile file's record
    // remains. For an entry without a record the text is expected to be empty.
    const std::string outcome = One("SELECT outcome FROM deliveries WHERE shop NOT IN ('100001', '900009')");
    const auto rejectedFiles = FilesUnder(incoming_ / "rejected");
    // Only the last part of each path is compared, so the file may lie in any subfolder of the
    // rejected folder, but it must have kept its name byte for byte.
    const bool inRejected = std::any_of(rejectedFiles.begin(), rejectedFiles.end(),
                                        [&](const std::string& path) { return fs::path(path).filename() == name; });
    const auto left = FilesIn(incoming_);
    switch (c.outcome) {
      case Outcome::kLoaded:
        EXPECT_EQ(outcome, "loaded");
        // Three days are the two neighbours' and the hostile file's own; a rejected file leaves
        // two.
        EXPECT_EQ(One("SELECT COUNT(*) FROM days"), "3");
        break;
      case Outcome::kRejected:
        EXPECT_EQ(outcome, "rejected");
        EXPECT_TRUE(inRejected) << run.output;
        EXPECT_EQ(One("SELECT COUNT(*) FROM days"), "2");
        break;
      case Outcome::kUnrecorded:
        EXPECT_EQ(outcome, "");
        EXPECT_TRUE(inRejected) << run.output;
        break;
      case Outcome::kLeft:
        EXPECT_EQ(outcome, "");
        // symlink_status looks at the entry itself, so a link counts as present whatever its
        // target is.
        EXPECT_TRUE(fs::exists(fs::symlink_status(incoming_ / name)));
        // FilesIn is expected to list a link to a regular file but not a FIFO, a socket or a
        // folder. The case's title decides which is expected, so a new link case must have "link"
        // in its title and the other kinds must not.
        EXPECT_EQ(left, (c.what.find("link") != std::string::npos ? std::vector<std::string>{name}
                                                                  : std::vector<std::string>{}));
        break;
      case Outcome::kEither:
        EXPECT_TRUE(outcome == "loaded" || outcome == "rejected") << outcome;
        break;
    }
    if (c.outcome != Outcome::kLeft) {
      EXPECT_EQ(left, std::vector<std::string>{}) << run.output;
    }
    for (const std::string& request : FilesIn(requests_)) {
      EXPECT_NE(request[0], '.') << "nothing written aside is left";
      // This holds for every case, also for the one that loads the default shop's file under
      // --take-default-shop-code.
      EXPECT_EQ(request.find("123456"), std::string::npos) << "nothing is asked of the default shop code";
    }
  }

  // The name as the pass's messages show it: bytes that are not UTF-8 as \xNN.
  static std::string Shown(const std::string& name) {
    std::string shown;
    // The bytes are taken as unsigned: as a signed char, 0xA6 would be negative, pass for ASCII in
    // the comparison and be copied as it is. Every byte from 0x80 up is escaped, so this matches
    // the messages only for names without valid multi-byte characters.
    for (unsigned char c : name) {
      if (c < 0x80) {
        shown += static_cast<char>(c);
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        shown += hex;
      }
    }
    return shown;
  }

  std::vector<Case> Cases() {
    // Makes a `make` function that edits the good bytes and writes them under `name`. The name and
    // the edit are captured by value, because the returned function is called after Cases has
    // ended.
    const auto as = [](const std::string& name, std::function<std::string(const std::string&)> edit) {
      return [name, edit](const Place& p) {
        const std::string bytes = edit(p.good);
        if (bytes.empty()) return std::string();
        WriteFile(p.incoming / name, bytes);
        return name;
      };
    };
    // Used for the year 0 case, where INFO still holds the good file's day; the expected message
    // is nevertheless the one about the name's day.
    const auto same = [](const std::string& bytes) { return bytes; };
    // The stamp is set after the write, which would set the time anew. The file was made at
    // 21:30:00, so an arrival at 18:29:59 is three hours and one second earlier and is rejected,
    // while 18:30:00 is exactly three hours and loads. Arriving at 17:00:00 is four and a half
    // hours earlier and needs the slack of 5.
    const auto arriving = [](const std::string& stamp) {
      return [stamp](const Place& p) {
        WriteFile(p.incoming / kHostile, p.good);
        SetArrival(p.incoming / kHostile, stamp);
        return std::string(kHostile);
      };
    };
    // Holds what could end a value early: a quote for an SQL text, and for COPY's text format a
    // tab, the null mark \N and the end mark \. as well. It has no bar and no line break, so the
    // export file's own fields stay in place.
    const std::string injection = "a\tb'); DROP TABLE days;--\\N\\.";
    const auto refusing = [](const std::string& trigger) {
      return [trigger](inbox::Database& db) { db.Execute(trigger); };
    };
    // Each engine gets a rule in its own dialect that refuses one product name only, so the
    // neighbours' rows still go in.
    const std::string refusal = GetParam() == Engine::kSqlite
                                    ? "CREATE TRIGGER refuse BEFORE INSERT ON tow WHEN NEW.nazwa = 'REFUSED' BEGIN"
                                      " SELECT RAISE(ABORT, 'refused by the chain'); END"
                                    : "ALTER TABLE tow ADD CONSTRAINT refuse CHECK (nazwa <> 'REFUSED')";

    std::vector<Case> cases = {
        {"an impossible day in the name and INFO",
         as("QTRW_305120_TW0001_20241399_213000.DAT",
            [](const std::string& b) {
              // The day stands in INFO in two spellings, and both are changed to match the name.
              // The file then agrees with itself, and the impossible day is the only reason left
              // to refuse it.
              return EditInfo(EditInfo(b, "20240105", "20241399"), "2024-01-05", "2024-13-99");
            }),
         Outcome::kUnrecorded, "the name's day 20241399 is no day of the calendar"},
        {"the year 0 in the name", as("QTRW_305120_TW0001_00000105_213000.DAT", same), Outcome::kUnrecorded,
         "the name's day 00000105 is no day of the calendar"},
        {"a shop code that is not UTF-8 in the name and INFO",
         as("QTRW_5\xFF\xFE\xFD\xFC\xFB_TW0001_20240105_213000.DAT",
            [](const std::string& b) { return EditInfo(b, "305120", "5\xFF\xFE\xFD\xFC\xFB"); }),
         Outcome::kUnrecorded, "the name's shop code is not UTF-8"},
        {"a ZAK NIP that is not UTF-8",
         as(kHostile, [](const std::string& b) { return EditField(b, "ZAK", 1, "\xA6wi\xEAty\xFF"); }),
         Outcome::kRejected, "NIP of the ZAK line is not UTF-8: '\\xA6wi\\xEAty\\xFF'"},
        {"a TOW PLU that is not UTF-8",
         as(kHostile, [](const std::string& b) { return EditField(b, "TOW", 3, "\xC0\xAF"); }), Outcome::kRejected,
         "is not "},
        {"the default shop code",
         [this](const Place& p) {
           // This shop's own export is written instead of `p.good`, so the name and the contents
           // both carry 123456.
           WriteFile(p.incoming / kDefaultShop, Good("123456", kDefaultShop));
           return std::string(kDefaultShop);
         },
         Outcome::kRejected, "is the default 123456: the shop has not set kod_KDW_sklepu and kodSklepu"},
        {"the default shop code in KOD_SKLEPU only",
         as(kHostile, [](const std::string& b) { return EditInfo(b, "|305120|", "|123456|"); }), Outcome::kRejected,
         "the shop code in KOD_SKLEPU (kodSklepu) is the default 123456"},
        {"the default shop code of a chain that has such a shop",
         [this](const Place& p) {
           WriteFile(p.incoming / kDefaultShop, Good("123456", kDefaultShop));
           return std::string(kDefaultShop);
         },
         Outcome::kLoaded, kDefaultShop, "--take-default-shop-code"},
        {"arrived on its own day", arriving("2024-01-05 23:50:00"), Outcome::kRejected,
         "the shop's clock is ahead: the file arrived on 2024-01-05 23:50:00 (the server's time), but DATA_DANYCH is "
         "2024-01-05, a day that was not over"},
        {"made more than the slack after it arrived", arriving("2024-01-06 18:29:59"), Outcome::kRejected,
         "but DATA_GENER_S is 2024-01-06 21:30:00, more than 3 hours later (--clock-slack)"},
        {"made within the slack after it arrived", arriving("2024-01-06 18:30:00"), Outcome::kLoaded, kHostile},
        {"made within a wider slack", arriving("2024-01-06 17:00:00"), Outcome::kLoaded, kHostile, "--clock-slack 5"},
        {"cut off", as(kHostile, [](const std::string& b) { return b.substr(0, b.size() / 2); }), Outcome::kRejected,
         "cut off"},
        {"empty",
         [](const Place& p) {
           // Written directly, because `as` takes empty bytes for an edit that failed.
           WriteFile(p.incoming / kHostile, "");
           return std::string(kHostile);
         },
         Outcome::kRejected, "the file is empty"},
        {"injection texts in a TOW name and a NIP",
         as(kHostile,
            [injection](const std::string& b) {
              return EditField(EditField(b, "TOW", 4, injection), "ZAK", 1, "';\\.\t1\\N");
            }),
         Outcome::kLoaded, kHostile},
        {"a shop code of injection text",
         as("QTRW_5';--x_TW0001_20240105_213000.DAT",
            [](const std::string& b) { return EditInfo(b, "305120", "5';--x"); }),
         Outcome::kLoaded, "QTRW_5';--x_TW0001_20240105_213000.DAT: loaded"},
        {"a value the database refuses",
         as(kHostile, [](const std::string& b) { return EditField(b, "TOW", 4, "REFUSED"); }), Outcome::kRejected,
         "the database refused a value", "", refusing(refusal)},
        {"over --max-file-size",
         [](const Place& p) {
           // Padding with as many bytes again doubles the file; the limit is worked out below,
           // once the table stands.
           WriteFile(p.incoming / kHostile, p.good + std::string(p.good.size(), 'x'));
           return std::string(kHostile);
         },
         Outcome::kRejected, "bytes, more than --max-file-size"},
        {"a FIFO",
         [](const Place& p) {
           ::mkfifo((p.incoming / kHostile).c_str(), 0644);
           // Nobody writes to this FIFO, so a pass that opened it for an ordinary blocking read
           // would hang here instead of reaching the later neighbour.
           return std::string(kHostile);
         },
         Outcome::kLeft, "a FIFO, not a regular file: not read; left in incoming"},
        {"a symbolic link to a readable file",
         [this](const Place& p) {
           // The target lies outside incoming and holds a good file's bytes. Had the pass followed
           // the link, the file would have loaded, so the expected outcome shows that the link
           // itself was judged.
           const fs::path secret = folder_.path() / "secret.DAT";
           WriteFile(secret, p.good);
           fs::create_symlink(secret, p.incoming / kHostile);
           return std::string(kHostile);
         },
         Outcome::kLeft, "a symbolic link, not a regular file: not read; left in incoming"},
        {"a socket",
         [](const Place& p) {
           const std::string path = (p.incoming / kHostile).string();
           sockaddr_un address{};
           address.sun_family = AF_UNIX;
           // A socket's path must fit into sun_path with its closing zero, which the zeroed
           // address supplies. A longer temporary path gives an empty name, and the case fails as
           // one that could not be made.
           if (path.size() >= sizeof address.sun_path) return std::string();
           std::copy(path.begin(), path.end(), address.sun_path);
           const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
           const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
           ::close(s);
           // Closing the descriptor doesn't remove the name that bind made, so the socket stays in
           // the folder for the pass to find.
           return bound ? std::string(kHostile) : std::string();
         },
         Outcome::kLeft, "a socket, not a regular file: not read; left in incoming"},
        {"a folder",
         [](const Place& p) {
           fs::create_directory(p.incoming / kHostile);
           return std::string(kHostile);
         },
         Outcome::kLeft, "a folder, not a regular file"},
    };
    // The size limit: above both neighbours, below the padded file.
    const std::size_t limit =
        std::max(Good("100001", kBefore).size(), Good("900009", kAfter).size()) + Good("305120", kHostile).size() / 2;
    // With three files of 1000 bytes each the limit would be 1500: the neighbours pass and the
    // padded 2000 bytes don't. The case is found by its title, so the two texts must stay the
    // same.
    for (Case& c : cases)
      if (c.what == "over --max-file-size") c.more = "--max-file-size " + std::to_string(limit);
    // Bit flips across the file: a high bit always breaks a line; a low bit
    // may make another valid file.
    for (int k = 1; k <= 8; ++k) {
      // Eight places with two bits each give sixteen cases. Multiplying before dividing spreads
      // the places evenly: in a file of 900 bytes they are 100, 200 and so on to 800, all inside
      // it. The titles show the bit in decimal, 128 or 1.
      for (const unsigned char bit : {0x80, 0x01}) {
        cases.push_back({"bit " + std::to_string(bit) + " flipped at " + std::to_string(k) + "/9",
                         as(kHostile,
                            [k, bit](std::string b) {
                              b[b.size() * k / 9] = static_cast<char>(b[b.size() * k / 9] ^ bit);
                              return b;
                            }),
                         bit == 0x80 ? Outcome::kRejected : Outcome::kEither, kHostile});
      }
    }
    return cases;
  }
};

TEST_P(HostileFiles, EachIsLoadedOrRejectedWithItsReasonAndTheFilesAroundItLoad) {
  const auto cases = Cases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Take(cases[i], static_cast<int>(i));
    // A failed ASSERT leaves only Take, so the loop has to stop by itself. After a failed EXPECT
    // the remaining cases still run.
    if (HasFatalFailure()) return;
  }
}

// What a hostile text holds is stored as its bytes: no statement, no COPY
// line is changed by it.
TEST_P(HostileFiles, InjectionTextsAreStoredAsWritten) {
  const std::string name = "a\tb'); DROP TABLE days;--\\N\\.";
  const std::string nip = "';\\.\t1\\N";
  const std::string bytes = EditField(EditField(Good("305120", kHostile), "TOW", 4, name), "ZAK", 1, nip);
  // An empty text would mean that the TOW or ZAK line was not found and nothing had been put in.
  ASSERT_FALSE(bytes.empty());
  WriteFile(incoming_ / kHostile, bytes);
  const CommandRun run = Inbox("2024-01-06");
  ASSERT_EQ(run.status, 0) << run.output;
  // EditField changed the first data line of each section, so the row with the lowest line number
  // must hold the text unchanged, its tab and backslashes included.
  EXPECT_EQ(One("SELECT nazwa FROM tow ORDER BY line LIMIT 1"), name) << run.output;
  EXPECT_EQ(One("SELECT nip FROM zak ORDER BY line LIMIT 1"), nip);
  // The archived path still uses the plain shop code and day, since the edits touched only a
  // product name and a NIP.
  ExpectDayHoldsFile(incoming_ / "archive" / "305120" / "2024-01-05" / kHostile);
}

INSTANTIATE_TEST_SUITE_P(Engines, HostileFiles, ::testing::Values(Engine::kSqlite, Engine::kPostgres), EngineName);

}  // namespace
}  // namespace kdw::testing
