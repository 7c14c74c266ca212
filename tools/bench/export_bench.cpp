// veldra-bench: times the export of one report day against the physical
// limit measured in the same run, a plain reader of the very files and bytes
// that the day's export reads, and prints how both scale.
//
// The limit: one process reads every file that `veldra-books files-of-day`
// names with read() into one reused buffer of 1 MiB that starts on a page. The export: veldra-host
// runs the automatic export of the module on the same books, with a complete
// KDW.ini (so no setting is written in a timed run) and an FTP server at
// 127.0.0.1:1, where nothing listens (so the transfer fails at once). Both
// sides run in turn, from the page cache, after one untimed run of each; the
// best and the median of the timed runs count. One more run of the export
// counts the host's service calls and the bytes the host read (the host does
// that when VELDRA_CALL_REPORT names a file), and checks that the export read
// exactly the listed files.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/calendar/calendar.h"

namespace {

namespace fs = std::filesystem;
namespace calendar = veldra::calendar;
using Clock = std::chrono::steady_clock;

struct Options {
  fs::path bin;
  fs::path books;  // where generated books are kept; empty: a temporary folder
  int runs = 7;
  std::string day = "2024-12-30";
  int catchUpDays = 7;
  bool quick = false;
  bool cold = true;
};

// --- Running programs -----------------------------------------------------------

struct Outcome {
  double seconds = 0;
  long peakKb = 0;
  int status = -1;
};

// Runs `argv` with `extraEnvironment` added, its output thrown away or into
// `output`; the wall time from start to end, its peak resident memory.
Outcome Run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment = {},
            const fs::path& output = "/dev/null") {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto started = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    for (const std::string& e : extraEnvironment) ::putenv(const_cast<char*>(e.c_str()));
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int none = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out >= 0) ::dup2(out, STDOUT_FILENO), ::dup2(out, STDERR_FILENO);
    if (none >= 0) ::dup2(none, STDIN_FILENO);
    ::execv(args[0], args.data());
    _exit(127);
  }
  Outcome outcome;
  if (child < 0) return outcome;
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  outcome.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  outcome.peakKb = usage.ru_maxrss;
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

// The standard output of a program, or nullopt when it failed.
std::optional<std::string> OutputOf(const std::vector<std::string>& argv, const fs::path& scratch) {
  const fs::path file = scratch / "output.txt";
  if (Run(argv, {}, file).status != 0) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// --- The physical limit ------------------------------------------------------------

struct ReadResult {
  double seconds = 0;
  uint64_t bytes = 0;
};

constexpr std::size_t kReadBuffer = std::size_t{1} << 20;
constexpr std::size_t kPage = 4096;

// Reads the files in a child process of its own: read() into one buffer.
// The buffer starts on a page, as the file's bytes do in the page cache: on
// some processors the kernel copies into a buffer that lies a few bytes past
// that several times more slowly (the 16 bytes of a plain new[] of 1 MiB cost
// four times the time), and the limit must be the fastest plain read.
ReadResult ReadAll(const std::vector<std::string>& files) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return {};
  const auto started = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    std::unique_ptr<char[], void (*)(char*)> buffer(
        static_cast<char*>(::operator new[](kReadBuffer, std::align_val_t{kPage})),
        [](char* bytes) { ::operator delete[](bytes, std::align_val_t{kPage}); });
    uint64_t total = 0;
    for (const std::string& path : files) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      ssize_t n = 0;
      while ((n = ::read(fd, buffer.get(), kReadBuffer)) > 0) total += static_cast<uint64_t>(n);
      ::close(fd);
    }
    const ssize_t written = ::write(pipeEnds[1], &total, sizeof total);
    _exit(written == sizeof total ? 0 : 1);
  }
  ::close(pipeEnds[1]);
  ReadResult result;
  if (child < 0 || ::read(pipeEnds[0], &result.bytes, sizeof result.bytes) != sizeof result.bytes) result.bytes = 0;
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  return result;
}

// --- Books and days ----------------------------------------------------------------------

calendar::Day DayOfIso(const std::string& iso) {
  int y = 0, m = 0, d = 0;
  if (std::sscanf(iso.c_str(), "%d-%d-%d", &y, &m, &d) != 3 || !calendar::IsDay(y, m, d))
    throw std::runtime_error(iso + " is not a day (YYYY-MM-DD)");
  return *calendar::DayOf(y, m, d);
}

std::string IsoPlus(const std::string& iso, long days) {
  return calendar::IsoText(*calendar::AddDays(DayOfIso(iso), days));
}
std::string HostPlus(const std::string& iso, long days) {
  return calendar::HostText(*calendar::AddDays(DayOfIso(iso), days));
}

struct BooksKind {
  std::string name;
  int days;
  int receipts;  // a day
};

class Bench {
 public:
  Bench(Options options, fs::path scratch) : o_(std::move(options)), scratch_(std::move(scratch)) {}

  // Generates the books ending on the report day, or takes those generated
  // before with the same arguments.
  fs::path Books(const BooksKind& kind) {
    const fs::path folder = fs::absolute(BooksRoot() / kind.name);
    const std::vector<std::string> argv = {Tool("veldra-books"),
                                           "generate",
                                           "--days",
                                           std::to_string(kind.days),
                                           "--warehouses",
                                           "2",
                                           "--products",
                                           "1000",
                                           "--documents-per-day",
                                           std::to_string(kind.receipts),
                                           "--positions",
                                           "10",
                                           "--seed",
                                           "1",
                                           "--start-date",
                                           IsoPlus(o_.day, 1 - kind.days),
                                           "--replace",
                                           folder.string()};
    std::string wanted;
    for (const std::string& a : argv) wanted += a + " ";
    const fs::path stamp = folder / ".generated-by";
    std::ifstream in(stamp);
    std::string had;
    std::getline(in, had);
    if (had == wanted && fs::exists(folder)) return folder;
    std::printf("  generating %s books (%d days, %d receipts a day) ...\n", kind.name.c_str(), kind.days,
                kind.receipts);
    std::fflush(stdout);
    if (Run(argv).status != 0) throw std::runtime_error("veldra-books generate failed for " + kind.name);
    std::ofstream(stamp) << wanted << "\n";
    return folder;
  }

  std::vector<std::string> FilesOfDay(const fs::path& books, const std::string& iso) {
    const auto text = OutputOf({Tool("veldra-books"), "files-of-day", books.string(), iso}, scratch_);
    if (!text) throw std::runtime_error("veldra-books files-of-day failed");
    std::vector<std::string> files;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) files.push_back(fs::absolute(line).lexically_normal().string());
    return files;
  }

  // A complete KDW.ini for `books`: the one the module writes on its first
  // run, with the chain's server where nothing listens.
  void MakeSettings(const fs::path& books) {
    const fs::path work = Work();
    fs::remove_all(work);
    fs::create_directories(work);
    WriteSettings("[OstatniRaport]\r\nDataRaportu=" + HostPlus(o_.day, 0) +
                  "\r\n[ParametryFTP]\r\nserwerFTP=127.0.0.1:1\r\n");
    Run(Export(books, IsoPlus(o_.day, 1)));  // a run that exports a day writes every setting
    std::ifstream in(work / "KDW.ini", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    settings_ = text.str();
  }

  // Runs the export of the days from `firstIso` up to `lastIso`.
  Outcome TimedExport(const fs::path& books, const std::string& firstIso, const std::string& lastIso,
                      const std::vector<std::string>& environment = {}) {
    PrepareWork(firstIso);
    const Outcome outcome = Run(Export(books, IsoPlus(lastIso, 1)), environment);
    if (outcome.status != 0) throw std::runtime_error("the export ended with status " + std::to_string(outcome.status));
    if (FirstOfDays(firstIso, lastIso) && ReadSettings() != SettingsFor(lastIso)) settingsChanged_ = true;
    return outcome;
  }

  bool settingsChanged() const { return settingsChanged_; }
  const fs::path& scratch() const { return scratch_; }
  const Options& options() const { return o_; }

 private:
  std::string Tool(const char* name) const { return (o_.bin / name).string(); }
  fs::path BooksRoot() const { return o_.books.empty() ? scratch_ / "books" : o_.books; }
  fs::path Work() const { return scratch_ / "work"; }

  std::vector<std::string> Export(const fs::path& books, const std::string& runIso) const {
    return {Tool("veldra-host"),  "--quiet", "--books",         books.string(), "--work", Work().string(), "--now",
            runIso + " 08:00:00", "--",      "-wh=exp_korvalen"};
  }

  void WriteSettings(const std::string& text) const { std::ofstream(Work() / "KDW.ini", std::ios::binary) << text; }
  std::string ReadSettings() const {
    std::ifstream in(Work() / "KDW.ini", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string SettingsFor(const std::string& iso) const {
    const std::string key = "DataRaportu=";
    std::string text = settings_;
    const std::size_t at = text.find(key);
    if (at != std::string::npos) text.replace(at + key.size(), 10, HostPlus(iso, 0));
    return text;
  }
  static bool FirstOfDays(const std::string& first, const std::string& last) { return first == last; }

  // The settings with the report day, and no export file of an earlier run.
  void PrepareWork(const std::string& firstIso) {
    for (const auto& entry : fs::directory_iterator(Work()))
      if (entry.path().filename().string().rfind("QTRW", 0) == 0) fs::remove(entry.path());
    WriteSettings(SettingsFor(firstIso));
  }

  Options o_;
  fs::path scratch_;
  std::string settings_;
  bool settingsChanged_ = false;
};

// --- Figures ---------------------------------------------------------------------------

struct Figures {
  std::vector<double> times;
  double best() const { return *std::min_element(times.begin(), times.end()); }
  double median() const {
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
};

struct CallReport {
  uint64_t calls = 0, bytes = 0, readNext = 0, compareDates = 0;
  std::set<std::string> files;
};

CallReport ReadCallReport(const fs::path& file) {
  CallReport report;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "calls") {
      words >> report.calls;
    } else if (kind == "read") {
      words >> report.bytes;
    } else if (kind == "service") {
      unsigned ordinal = 0;
      std::string name;
      uint64_t count = 0;
      words >> ordinal >> name >> count;
      if (name == "ReadNext") report.readNext = count;
      if (name == "CompareDates") report.compareDates = count;
    } else if (kind == "file") {
      uint64_t bytes = 0;
      words >> bytes;
      std::string path;
      std::getline(words >> std::ws, path);
      report.files.insert(path);
    }
  }
  return report;
}

struct Row {
  std::string name;
  std::size_t files = 0;
  uint64_t limitBytes = 0, exportBytes = 0;
  Figures limit, exported;
  long peakKb = 0;
  CallReport calls;
  std::string check;
};

std::string Megabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

// The check that the export read what the list names: the same files.
std::string CompareFiles(const std::vector<std::string>& listed, const std::set<std::string>& opened) {
  const std::set<std::string> wanted(listed.begin(), listed.end());
  std::size_t missing = 0, extra = 0;
  for (const std::string& f : wanted) missing += opened.count(f) == 0;
  for (const std::string& f : opened) extra += wanted.count(f) == 0;
  if (missing == 0 && extra == 0)
    return "the export read exactly the " + std::to_string(wanted.size()) + " files listed";
  return "the export read " + std::to_string(opened.size()) + " files: " + std::to_string(missing) +
         " listed ones not, " + std::to_string(extra) + " not listed";
}

// One report day (or a run of days ending on `lastIso`), both sides in turn.
Row Measure(Bench& bench, const std::string& name, const fs::path& books, const std::string& firstIso,
            const std::string& lastIso) {
  Row row;
  row.name = name;
  std::vector<std::string> files;
  for (std::string iso = firstIso;; iso = IsoPlus(iso, 1)) {
    const std::vector<std::string> day = bench.FilesOfDay(books, iso);
    files.insert(files.end(), day.begin(), day.end());
    if (iso == lastIso) break;
  }
  row.files = files.size();
  ReadAll(files);
  bench.TimedExport(books, firstIso, lastIso);
  for (int run = 0; run < bench.options().runs; ++run) {
    const ReadResult read = ReadAll(files);
    row.limit.times.push_back(read.seconds);
    row.limitBytes = read.bytes;
    const Outcome outcome = bench.TimedExport(books, firstIso, lastIso);
    row.exported.times.push_back(outcome.seconds);
    row.peakKb = std::max(row.peakKb, outcome.peakKb);
  }
  const fs::path report = bench.scratch() / "calls.txt";
  fs::remove(report);
  bench.TimedExport(books, firstIso, lastIso, {"VELDRA_CALL_REPORT=" + report.string()});
  row.calls = ReadCallReport(report);
  row.exportBytes = row.calls.bytes;
  row.check = firstIso == lastIso ? CompareFiles(files, row.calls.files) : "";
  return row;
}

void PrintRow(const Row& r) {
  std::printf("%-26s %6zu %10s %7.3f %7.3f %7.3f %7.3f %6.2f %6.2f %7.1f %10llu\n", r.name.c_str(), r.files,
              Megabytes(r.limitBytes).c_str(), r.limit.best(), r.limit.median(), r.exported.best(), r.exported.median(),
              r.exported.best() / r.limit.best(), r.exported.median() / r.limit.median(),
              static_cast<double>(r.peakKb) / 1024.0, static_cast<unsigned long long>(r.calls.calls));
}

void PrintHeader() {
  std::printf("%-26s %6s %10s %7s %7s %7s %7s %6s %6s %7s %10s\n", "", "files", "bytes", "read", "read", "export",
              "export", "ratio", "ratio", "peak", "host");
  std::printf("%-26s %6s %10s %7s %7s %7s %7s %6s %6s %7s %10s\n", "", "", "", "best s", "median", "best s", "median",
              "best", "median", "MiB", "calls");
}

// Empties the page cache where this process may; the reason when it may not.
std::optional<std::string> DropCaches() {
  ::sync();
  const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return std::string("/proc/sys/vm/drop_caches cannot be opened for writing: ") + std::strerror(errno);
  const bool dropped = ::write(fd, "3\n", 2) == 2;
  const int error = errno;
  ::close(fd);
  if (!dropped) return std::string("writing /proc/sys/vm/drop_caches failed: ") + std::strerror(error);
  return std::nullopt;
}

void PrintColdRow(Bench& bench, const fs::path& books) {
  if (!bench.options().cold) {
    std::printf("%-26s skipped: --no-cold\n", "cold cache, 365 days");
    return;
  }
  if (const auto reason = DropCaches()) {
    std::printf("%-26s skipped: %s\n", "cold cache, 365 days", reason->c_str());
    return;
  }
  const std::string day = bench.options().day;
  const std::vector<std::string> files = bench.FilesOfDay(books, day);
  Row row;
  row.name = "cold cache, 365 days";
  row.files = files.size();
  for (int run = 0; run < 3; ++run) {
    DropCaches();
    const ReadResult read = ReadAll(files);
    row.limit.times.push_back(read.seconds);
    row.limitBytes = read.bytes;
    DropCaches();
    const Outcome outcome = bench.TimedExport(books, day, day);
    row.exported.times.push_back(outcome.seconds);
    row.peakKb = std::max(row.peakKb, outcome.peakKb);
  }
  PrintRow(row);
}

const char* Verdict(bool met) { return met ? "met" : "NOT met"; }

int Main(const Options& options) {
  const fs::path scratch = fs::temp_directory_path() / ("veldra-bench-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  struct Remove {
    fs::path path;
    ~Remove() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } remove{scratch};
  Bench bench(options, scratch);
  const std::string day = options.day;
  const std::string first = IsoPlus(day, 1 - options.catchUpDays);

  std::printf("veldra-bench: the report day %s; %d timed runs of each side, in turn, hot page cache\n", day.c_str(),
              options.runs);
  const BooksKind year{"365-days", 365, 550};
  const fs::path yearBooks = bench.Books(year);
  std::vector<BooksKind> kinds = {{"30-days", 30, 550}, {"730-days", 730, 550}, {"365-days-5x", 365, 2750}};
  if (options.quick) kinds = {{"30-days", 30, 550}};
  std::map<std::string, fs::path> books;
  for (const BooksKind& kind : kinds) books[kind.name] = bench.Books(kind);
  bench.MakeSettings(yearBooks);

  const Row main = Measure(bench, "365 days", yearBooks, day, day);
  std::printf("\none report day of a year of books (%s)\n", main.check.c_str());
  std::printf("  bytes read: %llu by the reader, %llu by the export\n",
              static_cast<unsigned long long>(main.limitBytes), static_cast<unsigned long long>(main.exportBytes));
  std::printf("  read limit: best %.3f s, median %.3f s\n", main.limit.best(), main.limit.median());
  std::printf("  export:     best %.3f s, median %.3f s\n", main.exported.best(), main.exported.median());
  std::printf("  ratio:      best %.2f, median %.2f\n", main.exported.best() / main.limit.best(),
              main.exported.median() / main.limit.median());
  std::printf("  peak RSS of the export: %.1f MiB\n", static_cast<double>(main.peakKb) / 1024.0);
  std::printf(
      "  host service calls: %llu (%llu records read, %.2f calls a record)\n",
      static_cast<unsigned long long>(main.calls.calls), static_cast<unsigned long long>(main.calls.readNext),
      main.calls.readNext ? static_cast<double>(main.calls.calls) / static_cast<double>(main.calls.readNext) : 0.0);
  std::printf("  settings written in the timed runs: %s\n", bench.settingsChanged() ? "yes" : "none");

  std::printf("\nscaling (the same report day; ratio = export / read limit)\n");
  PrintHeader();
  std::vector<Row> history;
  for (const BooksKind& kind : kinds) {
    if (kind.name == "365-days-5x") continue;
    history.push_back(Measure(bench, kind.name.substr(0, kind.name.find('-')) + " days", books[kind.name], day, day));
    PrintRow(history.back());
    if (kind.name == "30-days") {
      history.push_back(main);
      PrintRow(main);
    }
  }
  std::optional<Row> busy;
  if (books.count("365-days-5x")) {
    busy = Measure(bench, "365 days, 5x receipts", books["365-days-5x"], day, day);
    PrintRow(*busy);
  }
  Row singles;
  singles.name = std::to_string(options.catchUpDays) + " single days";
  Row catchUp = Measure(bench, std::to_string(options.catchUpDays) + "-day catch-up", yearBooks, first, day);
  {
    std::vector<Row> days;
    for (std::string iso = first;; iso = IsoPlus(iso, 1)) {
      days.push_back(Measure(bench, iso, yearBooks, iso, iso));
      if (iso == day) break;
    }
    singles.limit.times.assign(days[0].limit.times.size(), 0.0);
    singles.exported.times.assign(days[0].exported.times.size(), 0.0);
    for (const Row& d : days) {
      singles.files += d.files;
      singles.limitBytes += d.limitBytes;
      singles.calls.calls += d.calls.calls;
      singles.peakKb = std::max(singles.peakKb, d.peakKb);
      for (std::size_t i = 0; i < d.limit.times.size(); ++i) {
        singles.limit.times[i] += d.limit.times[i];
        singles.exported.times[i] += d.exported.times[i];
      }
    }
  }
  PrintRow(catchUp);
  PrintRow(singles);
  PrintColdRow(bench, yearBooks);

  std::printf("\ntargets (medians of this run)\n");
  const double ratio = main.exported.median() / main.limit.median();
  std::printf("  one day of the 365-day books <= 1.5 x the read limit: %.2f, %s\n", ratio, Verdict(ratio <= 1.5));
  if (!options.quick && history.size() >= 3) {
    const Row& small = history.front();
    const Row& large = history.back();
    const double timeGrowth = large.exported.median() / small.exported.median();
    const double byteGrowth = static_cast<double>(large.limitBytes) / static_cast<double>(small.limitBytes);
    std::printf("  growth from %s to %s: export x%.2f, bytes to read x%.2f, %s\n", small.name.c_str(),
                large.name.c_str(), timeGrowth, byteGrowth, Verdict(timeGrowth <= byteGrowth));
  }
  // Against the same days exported one by one in this run: the report day
  // alone, measured earlier, may differ from the other days and from the
  // machine's speed at the time of the catch-up.
  const double perDay = catchUp.exported.median() / main.exported.median();
  const double perSingles = catchUp.exported.median() / singles.exported.median();
  std::printf(
      "  %d-day catch-up <= %d x one day: %.2f x one day of the %d days exported singly (%.2f x the report "
      "day alone), %s\n",
      options.catchUpDays, options.catchUpDays, perSingles * options.catchUpDays, options.catchUpDays, perDay,
      Verdict(perSingles <= 1.0));
  long lowest = main.peakKb, highest = main.peakKb;
  for (const Row& r : history) lowest = std::min(lowest, r.peakKb), highest = std::max(highest, r.peakKb);
  std::printf("  peak RSS < 64 MiB and flat in history: %.1f to %.1f MiB, %s\n", static_cast<double>(lowest) / 1024.0,
              static_cast<double>(highest) / 1024.0, Verdict(highest < 64 * 1024));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  options.bin = error ? fs::current_path() : self.parent_path();
  CLI::App app{"Times one day's export against reading its files, and how both scale"};
  app.add_option("--bin", options.bin, "folder of veldra-books, veldra-host and the module (default: this program's)");
  app.add_option("--books", options.books, "folder that keeps the generated books for the next run (default: none)");
  app.add_option("--runs", options.runs, "timed runs of each side (at least 5)")->check(CLI::Range(5, 100));
  app.add_option("--day", options.day, "the report day, YYYY-MM-DD");
  app.add_flag("--quick", options.quick, "only the year and 30-day books, for a check of the benchmark itself");
  bool noCold = false;
  app.add_flag("--no-cold", noCold, "no cold-cache row (it empties the page cache of the whole machine)");
  CLI11_PARSE(app, argc, argv);
  options.cold = !noCold;
  try {
    return Main(options);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "veldra-bench: %s\n", failure.what());
    return 1;
  }
}
