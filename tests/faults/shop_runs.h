// Runs of veldra-host over the sample shop, as the torture and crash tests
// make them: a shop's folder in a known state (settings, a file still
// pending from an earlier night, a request of the chain for an earlier day),
// the loopback FTP server, runs with a fault plan, and what a run left
// behind compared with an undisturbed run's result.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/ftp/ftp_test_server.h"
#include "tests/support/command.h"
#include "tests/support/export_check.h"
#include "tests/support/files.h"

namespace veldra::testing {

namespace fs = std::filesystem;

constexpr char kShopCode[] = "305120";
constexpr char kPendingDay[] = "QTRW_305120_TW0001_20240102_213000.DAT";  // left by an earlier night
constexpr char kRequestFile[] = "305120_braki.kdw";
constexpr char kNow[] = "2024-01-06 21:30:00";

// What the shop's folder holds before a run.
struct ShopStart {
  const char* name;
  std::optional<std::string> lastReport;  // DataRaportu, host date text
  bool withServer = true;                 // the chain's server answers
  bool withPendingFile = true;            // kPendingDay waits to be sent
  std::string requests;                   // the missing-days file, "" none
};

// A file's bytes by name.
using Files = std::map<std::string, std::string>;

inline Files FilesIn(const fs::path& folder, const std::string& prefix = "") {
  Files files;
  std::error_code error;
  if (!fs::is_directory(folder, error)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.rfind(prefix, 0) == 0) files[name] = ReadFile(entry.path());
  }
  return files;
}

inline bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

inline std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Counts of a fault plan's "count" run (VELDRA_FAULT_COUNTS), by kind.
inline std::map<std::string, long> ReadCounts(const fs::path& file) {
  std::map<std::string, long> counts;
  std::istringstream in(ReadFile(file));
  std::string kind;
  long count = 0;
  while (in >> kind >> count) counts[kind] = count;
  return counts;
}

class ShopRuns {
 public:
  explicit ShopRuns(const std::string& prefix) : folder_(prefix) {
    books_ = folder_.path() / "books";
    const fs::path bin = VELDRA_BIN_DIR;
    const CommandRun built =
        RunCommand(Quoted(bin / "veldra-books") + " build " +
                   Quoted(fs::path(VELDRA_SOURCE_DIR) / "examples" / "sample-shop.json") + " " + Quoted(books_));
    EXPECT_EQ(built.status, 0) << built.output;
    fs::create_directories(Sent());
    fs::create_directories(server_.root() / "import");
  }

  fs::path Work() const { return folder_.path() / "work"; }
  fs::path Sent() const { return server_.root() / "export"; }
  fs::path Counts() const { return folder_.path() / "counts"; }

  // The shop's folder as `start` says, and an empty server.
  void Prepare(const ShopStart& start, const Files& pendingFile) {
    std::error_code ignored;
    fs::remove_all(Work(), ignored);
    fs::create_directories(Work());
    for (const auto& entry : fs::directory_iterator(Sent())) fs::remove_all(entry.path(), ignored);
    std::string settings =
        std::string("[NazwaPliku]\r\nkod_KDW_sklepu=") + kShopCode + "\r\nkodSklepu=" + kShopCode +
        "\r\n[ParametryFTP]\r\nserwerFTP=" + (start.withServer ? server_.address() : std::string("127.0.0.1:1")) +
        "\r\nuzytkownik=" + server_.user() + "\r\nhaslo=" + server_.password() +
        "\r\nfolderDanychWysylanych=/export/\r\nfolderDanychPobieranych=/import/\r\n"
        "limitCzekania=10\r\n";
    if (start.lastReport) settings += "[OstatniRaport]\r\nDataRaportu=" + *start.lastReport + "\r\n";
    WriteFile(Work() / "KDW.ini", settings);
    if (start.withPendingFile)
      for (const auto& [name, bytes] : pendingFile) WriteFile(Work() / name, bytes);
    if (!start.requests.empty()) WriteFile(Work() / kRequestFile, start.requests);
  }

  // The host program: Linux's, or the Windows build's under Wine (with the
  // DLL that shops run), headless, its environment passed on.
  static std::string HostProgram() {
#if defined(VELDRA_WINDOWS_BIN)
    return Quoted(fs::path(VELDRA_WINE_RUN)) + " " + Quoted(fs::path(VELDRA_WINDOWS_BIN) / "veldra-host.exe");
#else
    return Quoted(fs::path(VELDRA_BIN_DIR) / "veldra-host");
#endif
  }

  // Under Wine a run takes a second or more: the tests try a spread of the
  // cases that they try in full on Linux.
  static constexpr bool kUnderWine =
#if defined(VELDRA_WINDOWS_BIN)
      true;
#else
      false;
#endif

  // One run of the host; `plan` is a fault plan ("" none).
  CommandRun Run(const std::string& plan, const char* now = kNow) const {
    std::string environment;
    if (!plan.empty()) environment = "VELDRA_FAULTS='" + plan + "' VELDRA_FAULT_COUNTS=" + Quoted(Counts()) + " ";
    return RunCommand(environment + "timeout -s KILL 120 " + HostProgram() + " --books " + Quoted(books_) + " --work " +
                      Quoted(Work()) + " --now '" + now + "' -- -wh=exp_korvalen");
  }

  // The export files of the shop's folder and of the server.
  Files Local() const { return FilesIn(Work(), "QTRW"); }
  Files OnServer() const { return FilesIn(Sent()); }

 private:
  TempFolder folder_{"veldra-faults"};
  FtpTestServer server_;
  fs::path books_;
};

// What a run may leave, whatever failed in it: every export file under its
// final name, here or on the server, is complete (the undisturbed run's
// bytes); no pending file is lost; the settings keep the shop and its
// server.
inline void ExpectNothingDamaged(const ShopRuns& runs, const Files& expected, const Files& pendingBefore,
                                 const std::string& where) {
  const Files local = runs.Local();
  const Files sent = runs.OnServer();
  ExpectWholeExports(runs.Work());
  ExpectWholeExports(runs.Sent());
  for (const Files* files : {&local, &sent}) {
    for (const auto& [name, bytes] : *files) {
      if (!EndsWith(name, ".DAT")) continue;
      const auto reference = expected.find(name);
      if (reference == expected.end()) {
        ADD_FAILURE() << where << ": an export file no undisturbed run makes: " << name;
      } else {
        EXPECT_EQ(bytes, reference->second) << where << ": " << name << " is not complete";
      }
    }
  }
  for (const auto& [name, bytes] : pendingBefore)
    EXPECT_TRUE(local.count(name) != 0 || sent.count(name) != 0) << where << ": the pending " << name << " is lost";
  const std::string settings = ReadFile(runs.Work() / "KDW.ini");
  EXPECT_NE(settings.find(std::string("kod_KDW_sklepu=") + kShopCode), std::string::npos)
      << where << ": KDW.ini lost the shop code:\n"
      << settings;
  EXPECT_NE(settings.find("serwerFTP="), std::string::npos) << where << ": KDW.ini lost the server:\n" << settings;
}

// After a run that met a fault, a clean run delivers what an undisturbed run
// delivers, and leaves no half-made file behind.
inline void ExpectDeliveredAsUndisturbed(const ShopRuns& runs, const Files& expected, bool withServer,
                                         const std::string& where) {
  const Files delivered = withServer ? runs.OnServer() : runs.Local();
  for (const auto& [name, bytes] : expected) {
    const auto found = delivered.find(name);
    if (found == delivered.end()) {
      ADD_FAILURE() << where << ": " << name << " was not delivered";
    } else {
      EXPECT_EQ(found->second, bytes) << where << ": " << name << " differs from the undisturbed run's";
    }
  }
  for (const auto& [name, bytes] : runs.OnServer())
    EXPECT_TRUE(EndsWith(name, ".DAT")) << where << ": " << name << " left on the server";
  for (const auto& [name, bytes] : FilesIn(runs.Work()))
    EXPECT_FALSE(EndsWith(name, ".part") || EndsWith(name, ".TMP")) << where << ": " << name << " left behind";
  if (withServer) {
    EXPECT_TRUE(runs.Local().empty()) << where << ": export files stayed unsent";
  }
}

}  // namespace veldra::testing
