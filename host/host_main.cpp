// veldra-host: loads the module and plays the host application's part.
//
//   veldra-host --books DIR [--work DIR] [--module FILE] [--now "YYYY-MM-DD HH:MM:SS"]
//               [--answer abort|retry|ignore[,...]] [--without ORDINAL,...] [--quiet] [--] [HOST-ARGS...]
//
// Test options, to try the module against other hosts: --interface-number N
// (the host's interface number), --record-length TABLE=LENGTH,... (record
// lengths of the host's tables; 0 makes a table missing), --bad-address
// ORDINAL,... (address services that hand out an address that points
// nowhere, a fault inside the module), --translator throw|return (whether
// the exception translator leaves the module as the host's own exception,
// the host application's way and the default on Windows, or returns).
//
// Exit status: 0 the run ended normally; 1 the module could not be loaded,
// lacks an entry point or registered no menu command; 2 bad command line;
// 3 the module refused to start; 4 the module stopped (a missing service
// aborted, a fault inside the module, the fatal-error service).
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/calendar/calendar.h"
#include "host/system/system.h"
#include "host/veldra_host.h"

namespace {

namespace fs = std::filesystem;
using veldra::hostlib::Clock;
using veldra::hostlib::HostOptions;

constexpr int kExitDone = 0;
constexpr int kExitNoModule = 1;
constexpr int kExitUsage = 2;
constexpr int kExitRefused = 3;
constexpr int kExitStopped = 4;

constexpr const char* kAutoRunSwitch = "-wh=exp_korvalen";
using PluginInitFunction = int(VELDRA_STDCALL*)(void* host, char* name);
using PluginNoticeFunction = int(VELDRA_STDCALL*)(int flag);
using PluginAutoRunFunction = int(VELDRA_STDCALL*)();

struct CommandLine {
  HostOptions options;
  std::string books;
  std::string work;
  std::string module;
  std::string now;
  std::vector<std::string> answers;
  std::vector<unsigned> without;
  std::vector<std::string> hostArguments;
  std::vector<unsigned> badAddresses;
  std::vector<std::string> recordLengths;
  int interfaceNumber = 112;
  long stallLimit = 60;
  bool quiet = false;
  // The host application's translator throws; on Windows the stand-in does
  // the same by default.
#if defined(_WIN32)
  std::string translator = "throw";
#else
  std::string translator = "return";
#endif
};

void Say(const std::string& text) { std::fprintf(stderr, "veldra-host: %s\n", text.c_str()); }

fs::path OwnFolder() { return fs::path(veldra::hostlib::system::OwnProgramFolder()); }

// ---------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------

bool ParseClock(const std::string& text, Clock& clock) {
  int consumed = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &clock.year, &clock.month, &clock.day, &clock.hour,
                  &clock.minute, &clock.second, &consumed) != 6 ||
      consumed != static_cast<int>(text.size()))
    return false;
  return veldra::calendar::IsDay(clock.year, clock.month, clock.day) && clock.hour >= 0 && clock.hour <= 23 &&
         clock.minute >= 0 && clock.minute <= 59 && clock.second >= 0 && clock.second <= 59;
}

void DefineOptions(CLI::App& app, CommandLine& line) {
  app.add_option("--books", line.books, "the shop's books folder")->required();
  app.add_option("--work", line.work, "the host's current folder (default: the folder started in; created if missing)");
  app.add_option("--module", line.module, "the module to load (default: kdwexport.so beside veldra-host)");
  app.add_option("--now", line.now, "fixed today, clock and local time, \"YYYY-MM-DD HH:MM:SS\"");
  app.add_option("--answer", line.answers, "answers to the missing-entry box, in turn: abort|retry|ignore[,...]")
      ->delimiter(',')
      ->check(CLI::IsMember({"abort", "retry", "ignore"}, CLI::ignore_case));
  app.add_option("--without", line.without, "ordinals the host library pretends to lack: ORDINAL[,...]")
      ->delimiter(',');
  app.add_flag("--quiet", line.quiet, "do not print the host's messages");
  app.add_option("--stall-limit", line.stallLimit,
                 "seconds an FTP exchange whose waiting limit (limitCzekania) is 0 waits for a stalled server "
                 "(default 60)")
      ->check(CLI::Range(1L, 3600L));
  app.add_option("--interface-number", line.interfaceNumber, "test: the host's interface number (default 112)");
  app.add_option("--record-length", line.recordLengths,
                 "test: record lengths of host tables, TABLE=LENGTH[,...] (0: the table is missing)")
      ->delimiter(',');
  app.add_option(
         "--bad-address", line.badAddresses,
         "test: address services (37955, 37956, 52265, 52266, 52016) that hand out an address that points nowhere")
      ->delimiter(',');
  app.add_option("--translator", line.translator,
                 "test: the exception translator throws the host's own exception (as the host application's "
                 "does) or returns to the module (default: throw on Windows, return elsewhere)")
      ->check(CLI::IsMember({"throw", "return"}));
  app.add_option("host-args", line.hostArguments, "the host's argument vector (after --)");
}

// Checks what CLI11 cannot; false with a message on standard error.
// The folders and the module are named to the system, and the host's
// arguments handed to the module, in the system's own form (on Windows its
// code page; a folder whose name it cannot spell by its short name).
bool CompleteOptions(CommandLine& line) {
  const std::string books = veldra::hostlib::system::SystemPath(line.books, false);
  if (books.empty() || !veldra::hostlib::system::IsFolder(books)) {
    Say("the books folder \"" + line.books + "\" is not a folder");
    return false;
  }
  line.books = books;
  if (!line.work.empty()) {
    const std::string work = veldra::hostlib::system::SystemPath(line.work, true);
    if (work.empty()) {
      Say("cannot work in the folder \"" + line.work + "\"");
      return false;
    }
    line.work = work;
  }
  for (std::string& argument : line.hostArguments) argument = veldra::hostlib::system::SystemText(argument);
  if (!line.now.empty()) {
    Clock clock;
    if (!ParseClock(line.now, clock)) {
      Say("--now wants \"YYYY-MM-DD HH:MM:SS\", not \"" + line.now + "\"");
      return false;
    }
    line.options.now = clock;
  }
  for (std::string& answer : line.answers)
    std::transform(answer.begin(), answer.end(), answer.begin(), [](unsigned char c) { return std::tolower(c); });
  line.options.books = line.books;
  line.options.answers = line.answers;
  line.options.without.insert(line.without.begin(), line.without.end());
  line.options.arguments = line.hostArguments;
  line.options.echo = !line.quiet;
  line.options.interfaceNumber = line.interfaceNumber;
  line.options.translator =
      line.translator == "throw" ? HostOptions::Translator::kThrows : HostOptions::Translator::kReturns;
  line.options.defaultStallSeconds = line.stallLimit;
  line.options.badAddresses.insert(line.badAddresses.begin(), line.badAddresses.end());
  for (const std::string& pair : line.recordLengths) {
    int table = 0;
    int length = 0;
    int consumed = 0;
    if (std::sscanf(pair.c_str(), "%d=%d%n", &table, &length, &consumed) != 2 ||
        consumed != static_cast<int>(pair.size()) || length < 0) {
      Say("--record-length wants TABLE=LENGTH, not \"" + pair + "\"");
      return false;
    }
    line.options.recordLengths[table] = length;
  }
  line.module = line.module.empty() ? (OwnFolder() / veldra::hostlib::system::DefaultModuleName()).string()
                                    : veldra::hostlib::system::SystemPath(line.module, false);
  return true;
}

// Enters the work folder, creating it when it is missing.
bool EnterWorkFolder(const std::string& work) {
  if (work.empty()) return true;
  if (!veldra::hostlib::system::EnterFolder(work)) {
    Say("cannot work in the folder \"" + work + "\"");
    return false;
  }
  return true;
}

// The module's shell finds the tools bundled beside the host first.
void PutOwnFolderOnPath() { veldra::hostlib::system::PutFirstOnSearchPath(OwnFolder().string()); }

// ---------------------------------------------------------------------------
// The module
// ---------------------------------------------------------------------------

class Module {
 public:
  explicit Module(const std::string& path) : handle_(veldra::hostlib::system::LoadModule(path, error_)) {}
  ~Module() { veldra::hostlib::system::UnloadModule(handle_); }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }
  template <typename Function>
  Function Entry(unsigned ordinal, const char* name) const {
    return reinterpret_cast<Function>(veldra::hostlib::system::ModuleEntry(handle_, ordinal, name));
  }

 private:
  std::string error_;
  veldra::hostlib::system::ModuleHandle handle_;
};

struct Entries {
  PluginInitFunction init = nullptr;
  PluginNoticeFunction notice = nullptr;
  PluginAutoRunFunction autoRun = nullptr;
};

// What the host passes as its own pointer: the module only tests it for null.
char hostToken;

// The module has stopped (StopReason): raised here in the host program, after
// the module has returned, to end the run.
class ModuleStopped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Calls an entry point or the menu command; ends the run when the module
// stopped during the call (the translator's exception, when it throws, has
// landed by then).
template <typename Function, typename... Arguments>
int Call(Function function, Arguments... arguments) {
  int result = 0;
  veldra::hostlib::CallIntoModule([&] { result = function(arguments...); });
  if (const std::optional<std::string> reason = veldra::hostlib::StopReason()) throw ModuleStopped(*reason);
  return result;
}

bool AutoRunRequested(const std::vector<std::string>& arguments) {
  return std::find(arguments.begin(), arguments.end(), kAutoRunSwitch) != arguments.end();
}

// Steps 3 and 4: the notice, then the automatic run or the menu command.
int RunAdmittedModule(const Entries& entries, const HostOptions& options) {
  Call(entries.notice, 0);
  if (AutoRunRequested(options.arguments)) {
    Call(entries.autoRun);
    return kExitDone;
  }
  const veldra::host::CommandDescriptor* command = veldra::hostlib::RegisteredCommand();
  if (!command || !command->routine) {
    Say("the module registered no menu command");
    return kExitNoModule;
  }
  if (options.echo)
    Say("picking the menu command \"" + veldra::hostlib::MazoviaToUtf8(command->title ? command->title : "") + "\"");
  Call(command->routine);
  return kExitDone;
}

int RunModule(const Entries& entries, const HostOptions& options) {
  char name[256] = {};
  if (Call(entries.init, static_cast<void*>(&hostToken), static_cast<char*>(name)) != 0) {
    Call(entries.notice, 1);
    Say("the module \"" + veldra::hostlib::MazoviaToUtf8(name) + "\" refused to start");
    return kExitRefused;
  }
  const int status = RunAdmittedModule(entries, options);
  Call(entries.init, static_cast<void*>(nullptr), static_cast<char*>(nullptr));
  return status;
}

// Runs the module; when it stops (or, from a module that lets one leave, an
// exception ends its call), the run ends: the module is told to unload and
// the status is 4.
int RunGuarded(const Entries& entries, const HostOptions& options) {
  std::string what;
  try {
    return RunModule(entries, options);
  } catch (const std::exception& error) {
    what = error.what();
  } catch (...) {
    what = "an unknown exception";
  }
  Say("the module stopped: " + what);
  try {
    veldra::hostlib::CallIntoModule([&] { entries.init(nullptr, nullptr); });
  } catch (const std::exception& error) {
    Say("the module stopped again while unloading: " + std::string(error.what()));
  } catch (...) {
    Say("the module stopped again while unloading");
  }
  return kExitStopped;
}

int LoadAndRun(const CommandLine& line) {
  const Module module(line.module);
  if (!module.Loaded()) {
    Say("cannot load the module: " + module.error());
    return kExitNoModule;
  }
  Entries entries;
  entries.init = module.Entry<PluginInitFunction>(30001, "PluginInit");
  entries.notice = module.Entry<PluginNoticeFunction>(30008, "PluginNotice");
  entries.autoRun = module.Entry<PluginAutoRunFunction>(30009, "PluginAutoRun");
  if (!entries.init || !entries.notice || !entries.autoRun) {
    Say("the module \"" + line.module + "\" lacks PluginInit, PluginNotice or PluginAutoRun");
    return kExitNoModule;
  }
  return RunGuarded(entries, line.options);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"veldra-host: loads the export module and plays the host application's part"};
  CommandLine line;
  DefineOptions(app, line);
  const std::vector<std::string> arguments = veldra::hostlib::system::ProgramArguments(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  try {
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error);
    return status == 0 ? kExitDone : kExitUsage;
  }
  veldra::hostlib::system::UseBinaryStandardError();
  if (!CompleteOptions(line)) return kExitUsage;
  veldra::hostlib::Configure(line.options);
  if (!EnterWorkFolder(line.work)) return kExitUsage;
  PutOwnFolderOnPath();
  return LoadAndRun(line);
}
