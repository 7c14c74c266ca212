// veldra-host: loads the module and plays the host application's part.
//
//   veldra-host --books DIR [--work DIR] [--module FILE] [--now "YYYY-MM-DD HH:MM:SS"]
//               [--answer abort|retry|ignore[,...]] [--without ORDINAL,...] [--quiet] [--] [HOST-ARGS...]
//
// Exit status: 0 the run ended normally; 1 the module could not be loaded,
// lacks an entry point or registered no menu command; 2 bad command line;
// 3 the module refused to start; 4 the module stopped with an exception.
#include <dlfcn.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "host/calendar/calendar.h"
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
constexpr const char* kDefaultModule = "kdwexport.so";

using PluginInitFunction = int (*)(void* host, char* name);
using PluginNoticeFunction = int (*)(int flag);
using PluginAutoRunFunction = int (*)();

struct CommandLine {
  HostOptions options;
  std::string books;
  std::string work;
  std::string module;
  std::string now;
  std::vector<std::string> answers;
  std::vector<unsigned> without;
  std::vector<std::string> hostArguments;
  bool quiet = false;
};

void Say(const std::string& text) { std::fprintf(stderr, "veldra-host: %s\n", text.c_str()); }

fs::path OwnFolder() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::current_path() : self.parent_path();
}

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
  app.add_option("host-args", line.hostArguments, "the host's argument vector (after --)");
}

// Checks what CLI11 cannot; false with a message on standard error.
bool CompleteOptions(CommandLine& line) {
  std::error_code error;
  if (!fs::is_directory(line.books, error)) {
    Say("the books folder \"" + line.books + "\" is not a folder");
    return false;
  }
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
  line.module = line.module.empty() ? (OwnFolder() / kDefaultModule).string() : fs::absolute(line.module).string();
  return true;
}

// Enters the work folder, creating it when it is missing.
bool EnterWorkFolder(const std::string& work) {
  if (work.empty()) return true;
  std::error_code error;
  fs::create_directories(work, error);
  if (::chdir(work.c_str()) != 0) {
    Say("cannot work in the folder \"" + work + "\"");
    return false;
  }
  return true;
}

// The module's shell finds the tools bundled beside the host first.
void PutOwnFolderOnPath() {
  const char* path = std::getenv("PATH");
  std::string value = OwnFolder().string();
  if (path && *path) value += std::string(":") + path;
  ::setenv("PATH", value.c_str(), 1);
}

// ---------------------------------------------------------------------------
// The module
// ---------------------------------------------------------------------------

class Module {
 public:
  explicit Module(const std::string& path) : handle_(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~Module() {
    if (handle_) ::dlclose(handle_);
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  template <typename Function>
  Function Entry(const char* name) const {
    return reinterpret_cast<Function>(::dlsym(handle_, name));
  }

 private:
  void* handle_;
};

struct Entries {
  PluginInitFunction init = nullptr;
  PluginNoticeFunction notice = nullptr;
  PluginAutoRunFunction autoRun = nullptr;
};

// What the host passes as its own pointer: the module only tests it for null.
char hostToken;

bool AutoRunRequested(const std::vector<std::string>& arguments) {
  return std::find(arguments.begin(), arguments.end(), kAutoRunSwitch) != arguments.end();
}

// Steps 3 and 4: the notice, then the automatic run or the menu command.
int RunAdmittedModule(const Entries& entries, const HostOptions& options) {
  entries.notice(0);
  if (AutoRunRequested(options.arguments)) {
    entries.autoRun();
    return kExitDone;
  }
  const veldra::host::CommandDescriptor* command = veldra::hostlib::RegisteredCommand();
  if (!command || !command->routine) {
    Say("the module registered no menu command");
    return kExitNoModule;
  }
  if (options.echo)
    Say("picking the menu command \"" + veldra::hostlib::MazoviaToUtf8(command->title ? command->title : "") + "\"");
  command->routine();
  return kExitDone;
}

int RunModule(const Entries& entries, const HostOptions& options) {
  char name[256] = {};
  if (entries.init(&hostToken, name) != 0) {
    entries.notice(1);
    Say("the module \"" + veldra::hostlib::MazoviaToUtf8(name) + "\" refused to start");
    return kExitRefused;
  }
  const int status = RunAdmittedModule(entries, options);
  entries.init(nullptr, nullptr);
  return status;
}

// Runs the module; an exception that leaves it ends the run.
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
    entries.init(nullptr, nullptr);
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
    const char* error = ::dlerror();
    Say("cannot load the module: " + std::string(error ? error : line.module));
    return kExitNoModule;
  }
  Entries entries;
  entries.init = module.Entry<PluginInitFunction>("PluginInit");
  entries.notice = module.Entry<PluginNoticeFunction>("PluginNotice");
  entries.autoRun = module.Entry<PluginAutoRunFunction>("PluginAutoRun");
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
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error);
    return status == 0 ? kExitDone : kExitUsage;
  }
  if (!CompleteOptions(line)) return kExitUsage;
  veldra::hostlib::Configure(line.options);
  if (!EnterWorkFolder(line.work)) return kExitUsage;
  PutOwnFolderOnPath();
  return LoadAndRun(line);
}
