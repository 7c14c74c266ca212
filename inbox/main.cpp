// kdw-inbox: the chain's side of the KDW exchange. Takes the shops' export
// files off the FTP server's upload folder, checks them, loads them into the
// database and asks each shop, through its requests file, for the days the
// chain lacks. See docs/inbox.md.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <csignal>
#include <iomanip>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "inbox/config.h"
#include "inbox/dates.h"
#include "inbox/files.h"
#include "inbox/pass.h"
#include "inbox/passes.h"
#include "inbox/serve.h"
#include "inbox/store.h"

namespace {

using namespace kdw::inbox;
namespace fs = std::filesystem;

// Exit statuses, as --help and docs/inbox.md give them.
constexpr int kDone = 0;
constexpr int kFilesLeft = 1;
constexpr int kUsage = 2;
constexpr int kLocked = 3;
constexpr int kDatabaseFailed = 4;
constexpr int kFolderFailed = 5;

const char* const kExitStatuses =
    "Exit status:\n"
    "  0  done: every export file found was loaded, recorded or rejected (rejected files are in the output)\n"
    "  1  done, but a file was left in incoming (not an export file's name, not a regular file, unreadable,\n"
    "     could not be moved) or a requests file could not be written\n"
    "  2  a usage error\n"
    "  3  another kdw-inbox run holds the incoming folder's lock\n"
    "  4  the database cannot be reached or failed: files not yet recorded stay in incoming\n"
    "  5  a folder (incoming, requests) cannot be used\n"
    "  6  serve: the address cannot be listened on\n";

// Set by the signal handler and read by the watch loop and by Serve, hence atomic.
std::atomic<bool> stopping{false};

// A signal handler may do very little, so it just sets the flag; the loops notice it and end in
// their own time.
void Stop(int) { stopping = true; }

// A check in CLI11's form: an empty result accepts the value, any other text is the error shown to
// the user.
std::string CheckDay(const std::string& text) {
  return ParseDay(text) ? std::string() : "not a day YYYY-MM-DD: " + text;
}

// The folders arrive here as plain texts; Run turns them into the paths of `pass` and fills in the
// defaults.
struct RunArguments {
  std::string db;
  PassOptions pass;
  std::string archive, rejected, incoming, requests;
  bool watch = false;
  int interval = 60;
  bool journal = false;
};

// Makes one pass on a database whose schema is already in place, prints its summary and records
// it. A DatabaseError from the pass itself goes up to Run; one from the recording is caught here
// and leaves the status as it is.
int RunOnce(Database& db, const PassOptions& options, bool journal) {
  // Read before the pass, because RecordPass stores the start time after the pass is over.
  const std::string started = UtcNow();
  // With --journal, one line a pass for the journal and its monitors;
  // problems still go to standard error, each on its own.
  std::ostream quiet(nullptr);
  // A stream without a buffer drops what is written to it, so RunPass needs no journal case for
  // its output.
  const PassResult result = RunPass(db, options, journal ? quiet : std::cout, std::cerr);
  // Rejected files do not count as left: 3 rejected and 0 left with the requests written gives 0,
  // while a single file left gives 1.
  const int status = result.left > 0 || result.requestsFailed ? kFilesLeft : kDone;
  if (journal) {
    // Files left in incoming are not part of taken: 5 loaded, 2 unchanged, 1 rejected and 1
    // finished give taken=9, whatever left says.
    std::cout << "pass: taken=" << result.loaded + result.recorded + result.rejected + result.recovered
              << " loaded=" << result.loaded << " unchanged=" << result.recorded << " rejected=" << result.rejected
              << " finished=" << result.recovered << " left=" << result.left << " requests=" << result.requestFiles
              << " status=" << status << "\n"
              << std::flush;
  } else {
    std::cout << "pass: " << result.loaded << " loaded, " << result.recorded << " recorded without change, "
              << result.rejected << " rejected, " << result.recovered << " finished from an earlier pass, "
              << result.left << " left in incoming; " << result.requestFiles << " requests files\n"
              << std::flush;
  }
  try {
    RecordPass(db, options, result, started);
  } catch (const DatabaseError& error) {
    // The files are taken and the requests written: only the page misses
    // this pass's time.
    std::cerr << "kdw-inbox: the pass is not recorded for the helpdesk's page: " << error.what() << "\n";
  }
  return status;
}

// A --db that names no database is a usage error, said without the text.
bool LocationUsable(const std::string& location) {
  const std::string problem = LocationProblem(location);
  if (problem.empty()) return true;
  std::cerr << "kdw-inbox: " << problem << "\n";
  return false;
}

// Checks the location and the folders, takes the lock, and only then opens the database and
// passes, once or until stopped. Problems found before the first pass return at once; later ones
// set the status, and with --watch the next round tries again.
int Run(RunArguments& a) {
  if (!LocationUsable(a.db)) return kUsage;
  PassOptions& options = a.pass;
  options.incoming = a.incoming;
  options.requests = a.requests;
  // By default both folders lie inside incoming.
  options.archive = a.archive.empty() ? options.incoming / "archive" : fs::path(a.archive);
  options.rejected = a.rejected.empty() ? options.incoming / "rejected" : fs::path(a.rejected);
  if (options.today.empty()) options.today = LocalToday();
  options.progress = !a.journal;
  // With an error_code, is_directory answers false for a folder that is missing or cannot be
  // looked at, instead of throwing.
  for (const fs::path& folder : {options.incoming, options.requests}) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
      std::cerr << "kdw-inbox: " << folder.string() << " is not a folder\n";
      return kFolderFailed;
    }
  }
  // Declared outside the loop, so that --watch keeps the lock between passes too, and a second run
  // on this folder ends with status 3 the whole time.
  RunLock lock;
  try {
    if (!lock.Acquire(options.incoming / kLockName)) {
      std::cerr << "kdw-inbox: another kdw-inbox run is working on " << options.incoming.string() << " (lock "
                << (options.incoming / kLockName).string() << "); this one stops\n";
      return kLocked;
    }
  } catch (const std::exception& error) {
    std::cerr << "kdw-inbox: " << error.what() << "\n";
    // A lock that is held returns false above; landing here means the lock file could not be
    // opened or locked, which is a problem of the folder.
    return kFolderFailed;
  }
  // Without --watch the signals keep their default action and end the process at once. With it, a
  // pass under way is finished first, since RunPass does not see the flag.
  if (a.watch) {
    std::signal(SIGINT, Stop);
    std::signal(SIGTERM, Stop);
  }
  int status = kDone;
  do {
    try {
      // Opened anew for each pass and closed before the wait, so a watching run gets over a
      // database server that was away for a while.
      auto db = OpenDatabase(a.db);
      EnsureSchema(*db);
      status = RunOnce(*db, options, a.journal);
    } catch (const DatabaseError& error) {
      std::cerr << "kdw-inbox: " << error.what() << "\nkdw-inbox: files not yet recorded stay in "
                << options.incoming.string() << "\n";
      status = kDatabaseFailed;
    } catch (const std::exception& error) {
      // DatabaseError is a std::exception as well, so its handler has to stand before this one.
      std::cerr << "kdw-inbox: " << error.what() << "\n";
      status = kFolderFailed;
    }
    // Waits in steps of a tenth of a second, so that a signal is noticed soon: an interval of 60
    // makes 600 steps. Without --watch the loop does not run at all.
    for (int waited = 0; a.watch && !stopping && waited < a.interval * 10; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (a.watch && a.pass.today.empty()) options.today = LocalToday();
  } while (a.watch && !stopping);
  // With --watch this is the status of the last pass; earlier failures do not show in it.
  return status;
}

struct StatusArguments {
  std::string db;
  PassOptions pass;
  bool json = false;
};

// Gathers all shops into one JSON array first and then prints that array, either as it is or as a
// table, so both forms show the same figures.
int Status(StatusArguments& a) {
  if (!LocationUsable(a.db)) return kUsage;
  if (a.pass.today.empty()) a.pass.today = LocalToday();
  std::error_code error;
  // Only a SQLite location is looked for on the disk; whether a PostgreSQL database can be reached
  // shows when it is opened.
  if (a.db.rfind("postgres", 0) != 0 && !fs::exists(a.db, error)) {
    // A status never makes a database: a mistyped name would show no shops.
    std::cerr << "kdw-inbox: there is no SQLite database " << a.db << "\n";
    return kDatabaseFailed;
  }
  try {
    // A status only reads: it makes no tables in an empty database.
    auto db = OpenDatabase(a.db, Access::kReadOnly);
    // Missing tables are no failure: the command says so on standard error, prints an empty list
    // and returns 0. Tables that are there must pass CheckSchema before anything is read from
    // them.
    const bool passed = HasSchema(*db);
    if (passed) {
      CheckSchema(*db);
    } else {
      std::cerr << "kdw-inbox: " << db->Name() << " holds no kdw-inbox tables yet: no pass has run on it\n";
    }
    nlohmann::json shops = nlohmann::json::array();
    // Without the tables the list is empty, so no query runs against them.
    for (const ShopStart& shop : passed ? Shops(*db) : std::vector<ShopStart>{}) {
      const ShopFigures figures = FiguresOf(*db, shop.shop);
      nlohmann::json rejected = nlohmann::json::array();
      // Without --rejected the folder is an empty path, and stored_as is then just storedAs.
      for (const Delivery& d : RejectedOf(*db, shop.shop))
        rejected.push_back({{"file", d.fileName},
                            {"day", d.day},
                            {"received_at", d.receivedAt},
                            {"stored_as", (a.pass.rejected / d.storedAs).string()}});
      shops.push_back({{"shop", shop.shop},
                       {"first_day", shop.firstDay},
                       {"last_day", figures.lastDay},
                       {"last_delivery", figures.lastReceived},
                       {"missing", MissingDays(*db, shop.shop, shop.firstDay, a.pass)},
                       {"rejected", rejected}});
    }
    if (a.json) {
      // By default dump throws on a text that is not valid UTF-8, and the handler below catches
      // only DatabaseError. With `replace` such bytes become the replacement character and the
      // output still comes.
      std::cout << nlohmann::json{{"today", a.pass.today}, {"window", a.pass.window}, {"shops", shops}}.dump(
                       2, ' ', false, nlohmann::json::error_handler_t::replace)
                << "\n";
      return kDone;
    }
    std::cout << "today " << a.pass.today << ", window " << a.pass.window << " days\n";
    // std::left stays set on the stream, but setw holds for the next item alone, so the rows below
    // must repeat the widths 8, 12, 21, 9 and 9 to stay under these headings.
    std::cout << std::left << std::setw(8) << "shop" << std::setw(12) << "last day" << std::setw(21)
              << "last delivery (UTC)" << std::setw(9) << "missing" << std::setw(9) << "rejected"
              << "missing days\n";
    for (const auto& shop : shops) {
      std::string days;
      // A blank goes before every day but the first.
      for (const auto& day : shop["missing"]) days += (days.empty() ? "" : " ") + day.get<std::string>();
      std::cout << std::setw(8) << shop["shop"].get<std::string>() << std::setw(12)
                << shop["last_day"].get<std::string>() << std::setw(21) << shop["last_delivery"].get<std::string>()
                << std::setw(9) << shop["missing"].size() << std::setw(9) << shop["rejected"].size() << days << "\n";
      for (const auto& r : shop["rejected"])
        std::cout << "        rejected " << r["file"].get<std::string>() << " (received "
                  << r["received_at"].get<std::string>() << ")\n";
    }
    return kDone;
  } catch (const DatabaseError& error) {
    std::cerr << "kdw-inbox: " << error.what() << "\n";
    return kDatabaseFailed;
  }
}

// Needs a SQLite file that exists already, as Status does. The signal handlers are set before
// Serve starts, and Serve is handed `stopping` so that a signal can end it.
int ServePage(ServeOptions& options) {
  if (!LocationUsable(options.db)) return kUsage;
  std::error_code error;
  if (options.db.rfind("postgres", 0) != 0 && !fs::exists(options.db, error)) {
    std::cerr << "kdw-inbox: there is no SQLite database " << options.db << "\n";
    return kDatabaseFailed;
  }
  std::signal(SIGINT, Stop);
  std::signal(SIGTERM, Stop);
  return Serve(options, stopping, std::cout, std::cerr);
}

// Used by both run and status, so that the two take the same options for which days count as
// missing. The options keep references into `pass`, which must therefore outlive the parsing.
void AddWindowOptions(CLI::App& command, PassOptions& pass) {
  command.add_option("--first-day", pass.firstDay, "ask for no day before this one (YYYY-MM-DD)")->check(CheckDay);
  command.add_option("--window", pass.window, "how many days before today are asked for")
      ->capture_default_str()
      ->check(CLI::Range(1, 3660));
  command.add_option("--today", pass.today, "take this day as today (YYYY-MM-DD), to replay a pass")->check(CheckDay);
}

// What every command starts with: a later option wins over an earlier one
// (so the command line overrides the settings file), the settings file, and
// the database.
void AddSettingsAndDatabase(CLI::App& command, std::string& configFile, const char* configHelp, std::string& db) {
  // Affects options added after it, so it must stay first. CLI11 otherwise refuses a single-value
  // option that is given twice, which is what happens when the file and the command line both set
  // it.
  command.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  command.add_option("--config", configFile, configHelp);
  // A db line in the settings file satisfies this too, because it has become an argument by the
  // time of the parse.
  command.add_option("--db", db, "SQLite file, or postgresql://user@host/db")->required();
}

void AddShopCodeOption(CLI::App& command, PassOptions& pass) {
  command.add_flag("--take-default-shop-code", pass.admission.takeDefaultShopCode,
                   "take files of the shop code 123456 (refused by default: the code of a shop that has not set"
                   " its codes)");
}

}  // namespace

// The commands and their options are set up first, because the settings file's keys are checked
// against them. Then the file's settings are merged into the arguments, the whole is parsed once,
// and the chosen command runs.
int main(int argc, char** argv) {
  CLI::App app{
      "kdw-inbox: takes the shops' KDW export files off the FTP server's upload folder, checks them, loads them\n"
      "into a database (SQLite file or PostgreSQL) and writes each shop's requests file (<shop>_braki.kdw) of the\n"
      "days the chain lacks"};
  app.footer(std::string("\n") + kExitStatuses + "\nSee docs/inbox.md for the schema and a worked example.");
  app.require_subcommand(1);

  RunArguments run;
  CLI::App* runCommand = app.add_subcommand("run", "one pass over the incoming folder, then the requests files");
  // Bound to --config of all three commands so that the parser accepts and explains the option;
  // the file itself is found earlier, by ConfigFileOf.
  std::string configFile;
  AddSettingsAndDatabase(*runCommand, configFile, "a settings file of these options (key = value a line)", run.db);
  runCommand->add_option("--incoming", run.incoming, "the shops' upload folder on the FTP server")->required();
  runCommand->add_option("--requests", run.requests, "the folder the shops fetch their requests file from")->required();
  runCommand->add_option("--archive", run.archive, "where loaded files go, by shop and day (default INCOMING/archive)");
  runCommand->add_option("--rejected", run.rejected,
                         "where damaged files go with their findings (default INCOMING/rejected)");
  AddWindowOptions(*runCommand, run.pass);
  runCommand
      ->add_option("--clock-slack", run.pass.admission.clockSlackHours,
                   "hours a file may be made after it arrived (the shops' time zones) before it is"
                   " rejected as from a shop clock ahead")
      ->capture_default_str()
      ->check(CLI::Range(0, 48));
  // The transform runs before the range check, so the check sees bytes: K, M and G are powers of
  // 1024, and 64M becomes 67108864. The upper end, 1 << 40, is 1024G.
  runCommand
      ->add_option("--max-file-size", run.pass.maxFileSize,
                   "a larger file is rejected without being read (bytes, or with K, M, G)")
      ->capture_default_str()
      ->transform(CLI::AsSizeValue(false))
      ->check(CLI::Range(int64_t{1}, int64_t{1} << 40));
  AddShopCodeOption(*runCommand, run.pass);
  runCommand->add_flag("--watch", run.watch, "pass again and again until stopped (SIGINT, SIGTERM)");
  runCommand->add_option("--interval", run.interval, "seconds between two passes with --watch")
      ->capture_default_str()
      ->check(CLI::Range(1, 86400));
  runCommand->add_flag("--journal", run.journal,
                       "one line a pass (taken=, loaded=, rejected=, requests=, ...) instead of a line a file");

  StatusArguments status;
  // Kept as a text for the parser and copied into status.pass after the parse.
  std::string statusRejected;
  CLI::App* statusCommand =
      app.add_subcommand("status", "per shop: the last day delivered, the days missing, the rejected files");
  AddSettingsAndDatabase(*statusCommand, configFile, "a settings file (key = value a line); run's own keys pass",
                         status.db);
  statusCommand->add_flag("--json", status.json, "JSON for a script instead of a table");
  statusCommand->add_option("--rejected", statusRejected, "the rejected folder, to show where the files lie");
  AddWindowOptions(*statusCommand, status.pass);
  AddShopCodeOption(*statusCommand, status.pass);

  ServeOptions serve;
  CLI::App* serveCommand = app.add_subcommand(
      "serve", "the helpdesk's web page of shops and days, and its JSON, read-only, until stopped (SIGINT, SIGTERM)");
  AddSettingsAndDatabase(*serveCommand, configFile, "a settings file (key = value a line); run's own keys pass",
                         serve.db);
  serveCommand->add_option("--listen", serve.listen, "HOST:PORT to listen on; another than loopback only when given")
      ->capture_default_str();
  serveCommand->add_option("--window", serve.window, "how many days before today the page shows")
      ->capture_default_str()
      ->check(CLI::Range(1, 3660));
  serveCommand->add_option("--today", serve.today, "take this day as today (YYYY-MM-DD)")->check(CheckDay);
  serveCommand->add_option("--refresh", serve.refresh, "seconds between the page's looks for a new pass")
      ->capture_default_str()
      ->check(CLI::Range(1, 3600));

  // The settings file's keys become options ahead of the command line's.
  std::vector<std::string> arguments(argv, argv + argc);
  // argc is tested because argv[1] is read next.
  if (const std::string file = ConfigFileOf(argc, argv); !file.empty() && argc > 1) {
    const std::string name = argv[1];
    // Any other name, a mistyped one too, is measured against run's options here; the parser
    // refuses it afterwards.
    CLI::App* command = name == "status" ? statusCommand : name == "serve" ? serveCommand : runCommand;
    auto takes = [](CLI::App* c, const std::string& key) { return c->get_option_no_throw("--" + key) != nullptr; };
    try {
      // With "window = 30" in the file and "--window 10" typed after run, the arguments become run
      // --window=30 --window 10, and the last one, 10, wins.
      arguments = WithSettings(
          argc, argv, file, ReadSettings(file), [&](const std::string& key) { return takes(command, key); },
          [&](const std::string& key) {
            // Lets the commands share one file: status passes over run's interval, but a key that
            // none of the three knows is an error.
            return takes(runCommand, key) || takes(statusCommand, key) || takes(serveCommand, key);
          });
    } catch (const std::exception& error) {
      std::cerr << "kdw-inbox: " << error.what() << "\n";
      return kUsage;
    }
  }
  std::vector<const char*> pointers;
  // The pointers lead into the strings of `arguments`, which must not change until the parse is
  // over.
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  try {
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const CLI::ParseError& error) {
    // app.exit prints the help or the error. Help asked for gives 0; CLI11's various error codes
    // all become the one usage status.
    const int code = app.exit(error);
    return code == 0 ? kDone : kUsage;
  }
  // A command converts to true when it was the one parsed. Exactly one is required, so status is
  // what remains after the two tests.
  if (*runCommand) return Run(run);
  if (*serveCommand) return ServePage(serve);
  status.pass.rejected = statusRejected;
  return Status(status);
}
