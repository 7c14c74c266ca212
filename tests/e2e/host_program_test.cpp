// veldra-host runs the module the way the host application does.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> ReadLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> ExportFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("QTRW", 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct HostRun {
  int status;
  std::string output;  // standard output and standard error
};

class HostProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "veldra-host-XXXXXX").string();
    work_ = mkdtemp(pattern.data());
    books_ = work_ / "books";
    fs::create_directories(books_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(work_, ignored);
  }

  HostRun Host(const std::string& arguments) {
    const std::string command = std::string(VELDRA_BIN_DIR) + "/veldra-host --books '" + books_.string() +
                                "' --work '" + work_.string() + "' " + arguments + " </dev/null 2>&1";
    HostRun run{0, {}};
    FILE* pipe = popen(command.c_str(), "r");
    std::array<char, 4096> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) run.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  fs::path work_;
  fs::path books_;
};

TEST_F(HostProgram, AFirstRunWritesYesterdaysFileLineByLine) {
  const HostRun run = Host("--now '2024-01-06 21:30:00'");
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string name = "QTRW_123456_TW0001_20240105_213000.DAT";
  ASSERT_EQ(ExportFiles(work_), std::vector<std::string>{name}) << run.output;
  const std::vector<std::string> expected = {
      "INFO_N|NAZWA_PLIKU|KOD_SKLEPU|DATA_DANYCH|DATA_GENER_S|DATA_GENER_Z|WERSJA|KOD_ZRODLA|IL_TOW|IL_ZAK|IL_SPR|"
      "IL_MAG|IL_BIZ|OS_NAME|SCIEZKA_EXP|DANE_EXP|",
      "INFO|QTRW_123456_TW0001_20240105_213000|123456|2024-01-05|2024-01-06:21:30:00|2024-01-06:21:30:00|"
      "1.5.714.2054p|QRN|0|0|0|0|1|Microsoft Windows|" +
          fs::canonical(books_).string() + "|111111111|",
      "TOW_N|ID_TOW|EAN|PLU|NAZWA|KOD_JM|ST_VAT|NR_GR|NAZWA_GR|PKWIU|",
      "ZAK_N|NIP|ID_TOW|EAN|ILOSC_Z|CENA_Z|WART_Z_CZ|",
      "SPR_N|ID_TOW|EAN|ILOSC_S|CENA_S|WART_S_CZ|WART_S_CS|ILOSC_PAR|",
      "MAG_N|ID_TOW|EAN|ILOSC_M|WART_M_CZ|",
      "BIZ_N|WART_Z_CZ|WART_S_CZ|WART_S_CS|ILOSC_PAR|ILOSC_SRPLU|WART_SRPAR|",
      "BIZ|0.000|0.000|0.000|0|0.000|0.000|",
  };
  EXPECT_EQ(ReadLines(work_ / name), expected);
  const std::string settings = ReadFile(work_ / "KDW.ini");
  EXPECT_NE(settings.find("[OstatniRaport]\r\nDataRaportu=05.01.2024\r\n"), std::string::npos) << settings;
  EXPECT_NE(run.output.find("Eksport zakonczono."), std::string::npos) << run.output;
}

TEST_F(HostProgram, TheSwitchRunsTheExportUnattended) {
  const HostRun run = Host("--now '2024-01-06 21:30:00' -- -wh=exp_korvalen");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ExportFiles(work_), std::vector<std::string>{"QTRW_123456_TW0001_20240105_213000.DAT"});
}

TEST_F(HostProgram, IgnoringAMissingServiceCompletesTheRun) {
  const HostRun run = Host("--now '2024-01-06 21:30:00' --without 32300 --answer ignore");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("brak wpisu  32300"), std::string::npos) << run.output;
  EXPECT_EQ(ExportFiles(work_).size(), 1u);
}

// Abort on a service that the run meets at different points: before the day
// loop, in the middle of an export file, at the close of a file.
TEST_F(HostProgram, AbortingAMissingServiceEndsTheRunWithNoExportFile) {
  for (const char* missing : {"32300", "30908", "52541", "52305"}) {
    const HostRun run = Host(std::string("--now '2024-01-06 21:30:00' --without ") + missing + " --answer abort");
    EXPECT_EQ(run.status, 4) << missing << "\n" << run.output;
    EXPECT_NE(run.output.find("the module stopped: host service " + std::string(missing) + " is missing"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(ExportFiles(work_).empty()) << missing;  // neither a final nor an unfinished file
  }
}

}  // namespace
