// The Windows build end to end under Wine, headless: veldra-host.exe loads
// kdwexport.dll beside VELDRA.dll and runs it as on Linux. The books are
// made by the Linux veldra-books (the books format is the same on every
// system); the FTP server is the tests' own on 127.0.0.1.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/ftp/ftp_test_server.h"
#include "tests/support/command.h"
#include "tests/support/empty_books.h"
#include "tests/support/export_check.h"
#include "tests/support/files.h"

namespace veldra {
namespace {

namespace fs = std::filesystem;

using testing::CommandRun;
using testing::ExportFilesIn;
using testing::FtpTestServer;
using testing::ReadFile;
using testing::RunCommand;
using testing::WriteFile;

constexpr char kNow[] = "--now '2024-01-06 21:30:00'";
constexpr char kExportName[] = "QTRW_123456_TW0001_20240105_213000.DAT";

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// A Windows program of the cross-build under Wine (tools/wine-run.sh).
std::string Wine(const std::string& program) {
  return Quoted(VELDRA_WINE_RUN) + " " + Quoted((fs::path(VELDRA_WINDOWS_BIN) / program).string());
}

// The Windows name of a path of this machine, as Wine maps it.
std::string WindowsPath(const fs::path& path) {
  const CommandRun run = RunCommand(Quoted(VELDRA_WINE_RUN) + " winepath -w " + Quoted(path.string()));
  std::string name = run.output;
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name;
}

// An export file's text with the SCIEZKA_EXP field of its INFO data line
// (the fifteenth field, "INFO" counted) replaced by `booksPath`.
std::string WithBooksPath(std::string text, const std::string& booksPath) {
  std::size_t field = text.find("\nINFO|");
  for (int i = 0; i < 14 && field != std::string::npos; ++i) {
    field = text.find('|', field + 1);
  }
  if (field == std::string::npos) return text;
  const std::size_t end = text.find('|', field + 1);
  return text.replace(field + 1, end - field - 1, booksPath);
}

class WindowsHost : public ::testing::Test {
 protected:
  void SetUp() override {
    books_ = folder_.path() / "books";
    work_ = folder_.path() / "work";
    fs::create_directories(books_);
    fs::create_directories(work_);
    // A shop without documents unless a test gives it the sample shop's.
    testing::WriteEmptyBooks(books_);
  }
  // Every export file a run leaves here must be whole.
  void TearDown() override { testing::ExpectWholeExports(work_); }

  // veldra-host.exe on the test's books and work folder; `environment` is
  // put before the command (variables of the run).
  CommandRun Host(const std::string& arguments, const std::string& environment = "") {
    return RunCommand(environment + " " + Wine("veldra-host.exe") + " --books " + Quoted(books_.string()) + " --work " +
                      Quoted(work_.string()) + " " + arguments);
  }

  // The bundled sample shop's books, and its shop code in "KDW.ini".
  void UseSampleShop() {
    fs::remove_all(books_);
    const CommandRun books =
        RunCommand(Quoted((fs::path(VELDRA_BIN_DIR) / "veldra-books").string()) + " build " +
                   Quoted((examples_ / "sample-shop.json").string()) + " " + Quoted(books_.string()));
    ASSERT_EQ(books.status, 0) << books.output;
    WriteFile(work_ / "KDW.ini", "[NazwaPliku]\r\nkod_KDW_sklepu=305120\r\nkodSklepu=305120\r\n");
  }

  // The server's export and import folders, and the shop's settings for it
  // with a waiting limit (limitCzekania) of 2 s.
  void UseServerWithATwoSecondLimit(const FtpTestServer& server) {
    fs::create_directories(server.root() / "home" / "export");
    fs::create_directories(server.root() / "home" / "import");
    WriteFile(work_ / "KDW.ini", "[ParametryFTP]\r\nserwerFTP=" + server.address() + "\r\nuzytkownik=" + server.user() +
                                     "\r\nhaslo=" + server.password() +
                                     "\r\nfolderDanychWysylanych=/home/export/\r\nfolderDanychPobieranych=/home/import/"
                                     "\r\ntrybPasywny=1\r\nlimitCzekania=2\r\n[NazwaPliku]\r\nkod_KDW_sklepu=123456\r\n"
                                     "kodSklepu=123456\r\n");
  }

  // The run left only the sample shop's day, and it is the reviewed file
  // but for the books path of its INFO line.
  void ExpectTheReviewedDayButForItsBooksPath(const CommandRun& run) {
    const std::string name = "QTRW_305120_TW0001_20240105_213000.DAT";
    ASSERT_EQ(ExportFilesIn(work_), std::vector<std::string>{name}) << run.output;
    const std::string expected = ReadFile(examples_ / "expected" / name);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(WithBooksPath(ReadFile(work_ / name), ""), WithBooksPath(expected, ""));
  }

  const fs::path examples_ = fs::path(VELDRA_SOURCE_DIR) / "examples";
  testing::TempFolder folder_{"veldra-windows"};
  fs::path books_;
  fs::path work_;
};

// Wine's ANSI code page in this locale is 1252, not Polish: the TOW lines
// are converted from Windows-1250 all the same.
TEST_F(WindowsHost, TheSampleShopsExportIsTheReviewedFileInANonPolishLocale) {
  ASSERT_NO_FATAL_FAILURE(UseSampleShop());

  const CommandRun run = Host(std::string(kNow) + " --quiet", "LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8");
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string name = "QTRW_305120_TW0001_20240105_213000.DAT";
  ASSERT_EQ(ExportFilesIn(work_), std::vector<std::string>{name}) << run.output;
  const std::string expected = ReadFile(examples_ / "expected" / name);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(ReadFile(work_ / name), WithBooksPath(expected, WindowsPath(fs::canonical(books_))));
}

// The golden case of a day with only purchases and a day with only sales
// (tests/e2e/one-sided-days), caught up in one run of the Windows build.
TEST_F(WindowsHost, DaysWithOnlyPurchasesOrOnlySalesAreTheReviewedFiles) {
  const fs::path cases = fs::path(VELDRA_SOURCE_DIR) / "tests" / "e2e" / "one-sided-days";
  fs::remove_all(books_);
  const CommandRun books = RunCommand(Quoted((fs::path(VELDRA_BIN_DIR) / "veldra-books").string()) + " build " +
                                      Quoted((cases / "shop.json").string()) + " " + Quoted(books_.string()));
  ASSERT_EQ(books.status, 0) << books.output;
  WriteFile(
      work_ / "KDW.ini",
      "[NazwaPliku]\r\nkod_KDW_sklepu=305120\r\nkodSklepu=305120\r\n[OstatniRaport]\r\nDataRaportu=01.02.2024\r\n");
  const CommandRun run = Host("--now '2024-02-03 21:30:00' --quiet", "LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8");
  ASSERT_EQ(run.status, 0) << run.output;
  const std::vector<std::string> days = {"QTRW_305120_TW0001_20240201_213000.DAT",
                                         "QTRW_305120_TW0001_20240202_213000.DAT"};
  ASSERT_EQ(ExportFilesIn(work_), days) << run.output;
  for (const std::string& day : days) {
    SCOPED_TRACE(day);
    const std::string expected = ReadFile(cases / day);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ReadFile(work_ / day), WithBooksPath(expected, WindowsPath(fs::canonical(books_))));
  }
}

// The shops' checker of the release package, kdw-check.exe, on the day that
// veldra-host.exe exported and on damaged copies of it: Polish by default,
// English with --lang en, exit status 0 for a whole file and 1 otherwise; a
// file whose KOD_SKLEPU is not the name's shop code is whole with a warning.
TEST_F(WindowsHost, TheShopsCheckerSaysInPolishWhetherTheDaysFileIsWhole) {
  ASSERT_NO_FATAL_FAILURE(UseSampleShop());
  const CommandRun run = Host(std::string(kNow) + " --quiet");
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string name = "QTRW_305120_TW0001_20240105_213000.DAT";
  const std::string bytes = ReadFile(work_ / name);
  ASSERT_FALSE(bytes.empty()) << run.output;

  struct Case {
    const char* what;
    std::string bytes;
    std::string arguments;
    int status;
    std::vector<std::string> says;
  };
  std::string otherShop = bytes;
  otherShop.replace(otherShop.find("|305120|2024-01-05|"), 19, "|123456|2024-01-05|");
  const std::vector<Case> cases = {
      {"a whole file", bytes, "", 0, {name + ": cały"}},
      {"a file cut short",
       bytes.substr(0, bytes.size() - 7),
       "",
       1,
       {name + ":31: ostatni wiersz nie ma końca wiersza: plik jest ucięty",
        name + ":31: wiersz BIZ nie kończy się znakiem '|': jest ucięty"}},
      {"a file cut short, in English",
       bytes.substr(0, bytes.size() - 7),
       "--lang en",
       1,
       {name + ":31: the last line has no line end: the file is cut off"}},
      {"another KOD_SKLEPU",
       otherShop,
       "",
       0,
       {name + ":2: ostrzeżenie: nazwa pliku jest dla sklepu 305120, a KOD_SKLEPU to 123456",
        name + ": cały, ale zobacz ostrzeżenie"}},
      {"the help", bytes, "--help", 0, {"Użycie: kdw-check", "--lang"}},
  };
  const fs::path checked = folder_.path() / "checked";
  fs::create_directories(checked);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(checked / name, c.bytes);
    const CommandRun check = RunCommand("cd " + Quoted(checked.string()) + " && " + Wine("kdw-check.exe") + " " +
                                        c.arguments + (c.arguments == "--help" ? "" : " " + name));
    EXPECT_EQ(check.status, c.status) << check.output;
    for (const std::string& text : c.says)
      EXPECT_NE(check.output.find(text), std::string::npos) << text << "\n" << check.output;
  }
  // The command prompt leaves a pattern of names to the program.
  WriteFile(checked / name, bytes);
  const CommandRun pattern =
      RunCommand("cd " + Quoted(checked.string()) + " && " + Wine("kdw-check.exe") + " 'QTRW_*.DAT'");
  EXPECT_EQ(pattern.status, 0) << pattern.output;
  EXPECT_NE(pattern.output.find(name + ": cały"), std::string::npos) << pattern.output;
}

// Books and work folders named with Polish letters, in a locale whose ANSI
// code page (1252) lacks most of them and in the Polish one (1250): the host
// reads its command line as Unicode and names the folders in the code page,
// a folder the code page cannot spell by its short name, so the run finds
// the books and writes the day into the work folder. The file is the
// reviewed one but for SCIEZKA_EXP, the books folder as the system named it.
// The Polish locale is made in the test's folder (localedef), none of the
// machine's being needed.
TEST_F(WindowsHost, PolishFolderNamesWorkInEveryLocale) {
  ASSERT_NO_FATAL_FAILURE(UseSampleShop());
  const fs::path books = folder_.path() / "księgi Łódź";
  const fs::path locales = folder_.path() / "locales";
  fs::rename(books_, books);
  books_ = books;
  fs::create_directories(locales);
  const bool polish =
      RunCommand("localedef -i pl_PL -f UTF-8 " + Quoted((locales / "pl_PL.UTF-8").string())).status == 0;
  const struct {
    const char* locale;
    const char* work;
  } cases[] = {{"C.UTF-8", "praca żółć"}, {"pl_PL.UTF-8", "praca źdźbło"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    if (std::string(c.locale) == "pl_PL.UTF-8" && !polish) {
      ADD_FAILURE() << "localedef cannot make the Polish locale";
      continue;
    }
    work_ = folder_.path() / c.work;
    fs::create_directories(work_);
    WriteFile(work_ / "KDW.ini", "[NazwaPliku]\r\nkod_KDW_sklepu=305120\r\nkodSklepu=305120\r\n");
    const std::string locale = c.locale;
    const CommandRun run = Host(std::string(kNow) + " --quiet",
                                "LOCPATH=" + Quoted(locales.string()) + " LANG=" + locale + " LC_ALL=" + locale);
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_NO_FATAL_FAILURE(ExpectTheReviewedDayButForItsBooksPath(run));
    testing::ExpectWholeExports(work_);
  }
}

// The characters of a UTF-8 text (a Windows path's length counts them).
std::size_t CharactersOf(const std::string& text) {
  std::size_t characters = 0;
  for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return characters;
}

// A books folder whose Windows path is 255 to 259 characters long, in
// plain letters and with Polish ones: a file in it has a path past the
// system's limit, so the host hands the module, and opens for itself, the
// path relative to the work folder, for the card lookups as for the scans.
// Each day's file is the reviewed one (cards found: the stock prices are
// those of the cards, not 0.000).
TEST_F(WindowsHost, ALongBooksPathFindsTheCardsAsTheScansFindTheTables) {
  const std::string prefix = WindowsPath(fs::canonical(folder_.path()));
  ASSERT_FALSE(prefix.empty());
  const fs::path locales = folder_.path() / "locales";
  fs::create_directories(locales);
  const bool polish =
      RunCommand("localedef -i pl_PL -f UTF-8 " + Quoted((locales / "pl_PL.UTF-8").string())).status == 0;
  ASSERT_TRUE(polish) << "localedef cannot make the Polish locale";
  // The Polish letters in a folder of their own (a name on this machine has
  // at most 255 bytes, and each of those letters takes two in UTF-8), in a
  // Western locale, whose code page names that folder by its short name,
  // and in the Polish one, whose code page spells it.
  const struct {
    const char* letters;
    const char* locale;
  } cases[] = {{"", "C.UTF-8"}, {"księgi Łódź żółć", "C.UTF-8"}, {"księgi Łódź żółć", "pl_PL.UTF-8"}};
  for (const auto& c : cases)
    for (const std::size_t length : {std::size_t{255}, std::size_t{259}}) {
      const std::string letters = c.letters;
      SCOPED_TRACE(letters + " " + c.locale + " " + std::to_string(length));
      const fs::path parent = letters.empty() ? folder_.path() : folder_.path() / letters;
      const std::size_t taken = CharactersOf(prefix) + (letters.empty() ? 0 : 1 + CharactersOf(letters));
      ASSERT_LT(taken + 2, length);
      books_ = parent / std::string(length - taken - 1, 'k');
      ASSERT_NO_FATAL_FAILURE(UseSampleShop());
      // Wine's drive Z: is this machine's root (winepath cuts names of
      // Polish letters this long short).
      std::string windows = "Z:" + books_.string();
      std::replace(windows.begin(), windows.end(), '/', '\\');
      ASSERT_EQ(CharactersOf(windows), length);
      for (const std::string& old : ExportFilesIn(work_)) fs::remove(work_ / old);

      const std::string locale = c.locale;
      const CommandRun run = Host(std::string(kNow) + " --quiet",
                                  "LOCPATH=" + Quoted(locales.string()) + " LANG=" + locale + " LC_ALL=" + locale);
      ASSERT_EQ(run.status, 0) << run.output;
      ASSERT_NO_FATAL_FAILURE(ExpectTheReviewedDayButForItsBooksPath(run));
      fs::remove_all(books_);
    }
}

TEST_F(WindowsHost, AnAdmittedModuleShowsItsNoticeAndRunsTheMenuCommand) {
  const CommandRun run = Host(kNow);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Zainstalowano wtyczkę do programu:\nEksport do KDW Korvalen"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("picking the menu command \"Eksport do KDW Korvalen\""), std::string::npos);
  EXPECT_NE(run.output.find("Eksport zakonczono."), std::string::npos);
  EXPECT_EQ(ExportFilesIn(work_), std::vector<std::string>{kExportName});
}

TEST_F(WindowsHost, ARefusalIsExplainedAndEndsWithStatusThree) {
  const struct {
    const char* host;
    const char* explanation;
  } cases[] = {
      {"--interface-number 111", "Moduł \"Eksport do KDW Korvalen\" i program występują w różnych wersjach!"},
      {"--record-length 53=630", "TABELA\tWE WTYCZCE\tW PROGRAMIE\nTzak_dok\t626\t630\n"},
      {"--record-length 99=0", "P_zwrot\t675\tbrak\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const CommandRun run = Host(std::string(kNow) + " " + c.host);
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_NE(run.output.find("[STOP!!!]"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(c.explanation), std::string::npos) << run.output;
    EXPECT_TRUE(ExportFilesIn(work_).empty());
  }
}

// A host library without the exception translator (30005) is refused at
// the initialisation, with the refusal's message and status 3.
TEST_F(WindowsHost, AHostWithoutTheExceptionTranslatorIsRefused) {
  const CommandRun run = Host(std::string(kNow) + " --without 30005");
  EXPECT_EQ(run.status, 3) << run.output;
  EXPECT_NE(run.output.find("Program nie udostępnia obsługi błędów (wpis 30005)"), std::string::npos) << run.output;
  EXPECT_TRUE(ExportFilesIn(work_).empty()) << run.output;
}

TEST_F(WindowsHost, IgnoringAMissingServiceCompletesTheRun) {
  const CommandRun run = Host(std::string(kNow) + " --without 32300 --answer ignore");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("[POWAŻNY BŁĄD WTYCZKI]"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("brak wpisu  32300"), std::string::npos) << run.output;
  EXPECT_EQ(ExportFilesIn(work_), std::vector<std::string>{kExportName});
}

// Abort on a service that the run meets at different points: before the day
// loop, in the middle of an export file, at the close of a file. The host
// regains control and reports; neither a final nor an unfinished file stays.
TEST_F(WindowsHost, AbortingAMissingServiceStopsTheRunAndLeavesNothingUnfinished) {
  for (const char* missing : {"32300", "30908", "52541", "52305"}) {
    SCOPED_TRACE(missing);
    const CommandRun run = Host(std::string(kNow) + " --without " + missing + " --answer abort");
    EXPECT_EQ(run.status, 4) << run.output;
    EXPECT_NE(run.output.find("the module stopped: host service " + std::string(missing) + " is missing"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("terminate called"), std::string::npos) << run.output;
    EXPECT_TRUE(ExportFilesIn(work_).empty()) << run.output;
  }
}

// A host that hands out an address that points nowhere makes the module
// fault: in the initialisation (the argument count), in the middle of a run
// while an export file is being written (the current product, for a
// product-card lookup), and inside a system routine that the module called
// (the C library reading the data path). With the host's translator that
// throws (the default, the host application's way) and with one that
// returns, the fault reaches the host's translator after the unfinished
// file is removed, and the host ends the run itself.
TEST_F(WindowsHost, AFaultInsideTheModuleReachesTheHostsTranslator) {
  ASSERT_NO_FATAL_FAILURE(UseSampleShop());
  for (const char* translator : {"throw", "return"}) {
    for (const char* address : {"37955", "52266", "52016"}) {
      SCOPED_TRACE(std::string(address) + ", translator " + translator);
      const CommandRun run = Host(std::string(kNow) + " --bad-address " + address + " --translator " + translator);
      EXPECT_EQ(run.status, 4) << run.output;
      EXPECT_NE(run.output.find("the module stopped: structured exception 0xC0000005"), std::string::npos)
          << run.output;
      EXPECT_EQ(run.output.find("terminate called"), std::string::npos) << run.output;
      EXPECT_TRUE(ExportFilesIn(work_).empty()) << run.output;
      EXPECT_TRUE(testing::FilesStartingWith(work_, "QTRW").empty()) << "an unfinished file was left";
    }
  }
}

// A file's lines but its INFO data line (its books path and system name are
// the machine's own).
std::string AllButTheInfoLine(const fs::path& file) {
  std::string kept;
  for (const std::string& line : testing::ReadLines(file))
    if (line.rfind("INFO|", 0) != 0) kept += line + "\n";
  return kept;
}

// A month of a generated busy shop exported by the Windows build (whose
// host program sets the x87 precision of MinGW-built programs, 64-bit) and
// by the Linux build: every day the same lines but the INFO line.
TEST_F(WindowsHost, ABusyShopsDaysAreTheLinuxBuildsBytes) {
  fs::remove_all(books_);
  const CommandRun generated =
      RunCommand(Quoted((fs::path(VELDRA_BIN_DIR) / "veldra-books").string()) +
                 " generate --days 31 --start-date 2024-01-01 --warehouses 1 --products 300 --documents-per-day 60 " +
                 Quoted(books_.string()));
  ASSERT_EQ(generated.status, 0) << generated.output;
  const std::string settings =
      "[NazwaPliku]\r\nkod_KDW_sklepu=305120\r\nkodSklepu=305120\r\n[OstatniRaport]\r\nDataRaportu=01.01.2024\r\n";
  const fs::path linuxWork = folder_.path() / "linuxWork";
  fs::create_directories(linuxWork);
  WriteFile(linuxWork / "KDW.ini", settings);
  WriteFile(work_ / "KDW.ini", settings);
  const std::string now = " --now '2024-01-31 21:30:00' --quiet";
  const CommandRun linuxRun = RunCommand(Quoted((fs::path(VELDRA_BIN_DIR) / "veldra-host").string()) + " --books " +
                                         Quoted(books_.string()) + " --work " + Quoted(linuxWork.string()) + now);
  ASSERT_EQ(linuxRun.status, 0) << linuxRun.output;
  const CommandRun windowsRun = Host(now);
  ASSERT_EQ(windowsRun.status, 0) << windowsRun.output;
  const std::vector<std::string> days = ExportFilesIn(linuxWork);
  ASSERT_EQ(days.size(), 30u);
  ASSERT_EQ(ExportFilesIn(work_), days);
  for (const std::string& day : days)
    EXPECT_TRUE(AllButTheInfoLine(work_ / day) == AllButTheInfoLine(linuxWork / day)) << day;
  testing::ExpectWholeExports(linuxWork);
}

// The module's DLL in a host of one process (tests/windows/dll_in_host_test
// .cpp) over the books that only the tools here make: the table of faults
// raised inside the host's services, over the sample shop, and the days of
// a generated busy shop at the floating-point states of three kinds of host.
TEST_F(WindowsHost, TheDllInOneHostProcessPassesItsTestsOverAShopsBooks) {
  ASSERT_NO_FATAL_FAILURE(UseSampleShop());
  const fs::path busy = folder_.path() / "busy";
  const CommandRun generated =
      RunCommand(Quoted((fs::path(VELDRA_BIN_DIR) / "veldra-books").string()) +
                 " generate --days 31 --start-date 2024-01-01 --warehouses 1 --products 300 --documents-per-day 60 " +
                 Quoted(busy.string()));
  ASSERT_EQ(generated.status, 0) << generated.output;
  const CommandRun run =
      RunCommand("VELDRA_SHOP_BOOKS=" + Quoted(books_.string()) + " VELDRA_BUSY_BOOKS=" + Quoted(busy.string()) + " " +
                 Wine("dll_in_host_tests.exe") +
                 " --gtest_brief=1 --gtest_filter=FaultsInHostServices.*:DllInHost.TheDaysBytesDoNotDepend*");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 2 tests."), std::string::npos) << run.output;
}

TEST_F(WindowsHost, TheSwitchRunsTheExportUnattended) {
  const CommandRun run = Host(std::string(kNow) + " -- -wh=exp_korvalen");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("picking the menu command"), std::string::npos) << run.output;
  EXPECT_EQ(ExportFilesIn(work_), std::vector<std::string>{kExportName});
}

// The exchange over WinINet, passive and active: every file deleted here is
// on the server under its own name with the same bytes, and the
// missing-days file is fetched whole, with no unfinished file left.
TEST_F(WindowsHost, TheFtpCycleDeliversEveryFileAndFetchesTheMissingDays) {
  for (const char* passive : {"1", "0"}) {
    SCOPED_TRACE(std::string("trybPasywny=") + passive);
    FtpTestServer server;
    fs::create_directories(server.root() / "home" / "export");
    fs::create_directories(server.root() / "home" / "import");
    const std::string missingDays = "20231201\r\n20231202\r\n";
    WriteFile(server.root() / "home" / "import" / "123456_braki.kdw", missingDays);
    fs::remove_all(work_);
    fs::create_directories(work_);
    WriteFile(work_ / "KDW.ini",
              "[ParametryFTP]\r\nserwerFTP=" + server.address() + "\r\nuzytkownik=" + server.user() +
                  "\r\nhaslo=" + server.password() +
                  "\r\nfolderDanychWysylanych=/home/export/\r\nfolderDanychPobieranych=/home/import/"
                  "\r\ntrybPasywny=" +
                  passive + "\r\nlimitCzekania=10\r\n[NazwaPliku]\r\nkod_KDW_sklepu=123456\r\nkodSklepu=123456\r\n");
    const std::vector<std::string> pending = {"QTRW_123456_TW0001_20240103_213000.DAT",
                                              "QTRW_123456_TW0001_20240104_213000.DAT"};
    for (const std::string& name : pending) WriteFile(work_ / name, "INFO|" + name + "|\r\nTOW|1|\x8F\x92|\r\n");

    const CommandRun run = Host(kNow);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(ExportFilesIn(work_).empty()) << run.output;
    const fs::path exported = server.root() / "home" / "export";
    EXPECT_EQ(testing::FilesStartingWith(exported), (std::vector<std::string>{pending[0], pending[1], kExportName}));
    for (const std::string& name : pending)
      EXPECT_EQ(ReadFile(exported / name), "INFO|" + name + "|\r\nTOW|1|\x8F\x92|\r\n") << name;
    EXPECT_TRUE(veldra::check::CheckExportFile(exported / kExportName).whole()) << "the day's file arrived whole";
    EXPECT_EQ(ReadFile(work_ / "123456_braki.kdw"), missingDays);
    EXPECT_TRUE(testing::FilesStartingWith(work_, "123456_braki.kdw.").empty());
    EXPECT_EQ(run.output.find(server.password()), std::string::npos) << "the password was shown";
    EXPECT_EQ(server.CountCommands(passive[0] == '1' ? "PASV" : "PORT") > 0, true);
  }
}

// A server that answers 250 to RNTO without renaming: WinINet's rename is
// checked with the new name's size, the file stays here and the shop is
// told that the server did not keep it.
TEST_F(WindowsHost, AFileThatTheServerDidNotKeepStaysHere) {
  FtpTestServer server;
  fs::create_directories(server.root() / "home" / "export");
  fs::create_directories(server.root() / "home" / "import");
  server.SetFaults({{"fake_rnto", true}});
  WriteFile(work_ / "KDW.ini",
            "[ParametryFTP]\r\nserwerFTP=" + server.address() + "\r\nuzytkownik=" + server.user() +
                "\r\nhaslo=" + server.password() +
                "\r\nfolderDanychWysylanych=/home/export/\r\nfolderDanychPobieranych=/home/import/"
                "\r\nlimitCzekania=10\r\n[NazwaPliku]\r\nkod_KDW_sklepu=123456\r\nkodSklepu=123456\r\n");
  const CommandRun run = Host(kNow);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ExportFilesIn(work_), std::vector<std::string>{kExportName}) << run.output;
  EXPECT_TRUE(fs::exists(server.root() / "home" / "export" / "QTRW_123456_TW0001_20240105_213000.TMP")) << run.output;
  EXPECT_NE(run.output.find(std::string("Serwer KDW nie zachowal pliku ") + kExportName + " pod jego nazwa."),
            std::string::npos)
      << run.output;
}

// A download whose data connection opens and then carries nothing ends at
// the waiting limit (limitCzekania), not at WinINet's own time-outs, which
// do not bound it: the run goes on, and neither the file nor an unfinished
// one is left.
TEST_F(WindowsHost, AStalledDownloadEndsAtTheWaitingLimit) {
  FtpTestServer server;
  UseServerWithATwoSecondLimit(server);
  WriteFile(server.root() / "home" / "import" / "123456_braki.kdw", "20231201\r\n");
  server.SetFaults({{"stall_retr", true}});
  const auto started = std::chrono::steady_clock::now();
  const CommandRun run = Host(kNow);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("FTP download failed: the transfer stopped moving for 2 s"), std::string::npos)
      << run.output;
  EXPECT_LT(took, std::chrono::seconds(40)) << "the limit is 2 s";
  EXPECT_TRUE(testing::FilesStartingWith(work_, "123456_braki.kdw").empty()) << run.output;
}

// An upload whose STOR gets no answer, or a command (the rename, the folder
// entered at login) that gets none, ends at the waiting limit: the run goes
// on and ends normally, and the day's file stays here for the next one.
TEST_F(WindowsHost, AStalledUploadOrCommandEndsAtTheWaitingLimit) {
  const struct {
    const char* fault;
    const char* faultValue;
    const char* operation;
  } cases[] = {
      {"stall_stor", "true", "upload"},
      {"stall_commands", "[\"RNFR\"]", "rename"},
      {"stall_commands", "[\"CWD\"]", "connect"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(std::string(item.fault) + " " + item.faultValue);
    FtpTestServer server;
    fs::remove_all(work_);
    fs::create_directories(work_);
    UseServerWithATwoSecondLimit(server);
    server.SetFaults({{item.fault, nlohmann::json::parse(item.faultValue)}});
    const auto started = std::chrono::steady_clock::now();
    const CommandRun run = Host(kNow);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("FTP " + std::string(item.operation) + " failed: the transfer stopped moving for 2 s"),
              std::string::npos)
        << run.output;
    EXPECT_LT(took, std::chrono::seconds(40)) << "the limit is 2 s";
    EXPECT_EQ(ExportFilesIn(work_), std::vector<std::string>{kExportName}) << run.output;
  }
}

}  // namespace
}  // namespace veldra
