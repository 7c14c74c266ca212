// A shop's whole run driven in-process, and what the tests of a run look at
// afterwards: the stored report day, the messages, the final notice and the
// days that got an export file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "job/export_job.h"
#include "run/daily_run.h"
#include "tests/support/module_fixture.h"

namespace kdwexport::testing {

// The final notice of a run that left a day not exported.
inline constexpr char kIncomplete[] =
    "Eksport niekompletny! Dni, ktorych nie udalo sie wyeksportowac, zostana wyeksportowane przy nastepnym eksporcie.";

// The notice after the final one of a run that left `count` export files
// unsent (these runs have no server).
inline std::string FilesWaiting(int count) {
  return "Nie wyslano plikow eksportu do KDW: " + std::to_string(count) +
         ". Czekaja w folderze eksportu i zostana wyslane przy nastepnym eksporcie.";
}

// The message of a run that leaves days (DD.MM.YYYY, ", " between them)
// requested in the missing-days file.
inline std::string DaysWaiting(const std::string& days) {
  return "Dni czekajace na eksport do KDW: " + days +
         ". Eksport tych dni bedzie ponawiany przy kazdym nastepnym eksporcie.";
}

// The last message of every run whose shop codes are the default ones, as
// the fixtures' are.
inline constexpr char kDefaultShopCodes[] =
    "Kod sklepu w pliku KDW.ini nie jest ustawiony: kod_KDW_sklepu=123456, kodSklepu=123456 (sekcja NazwaPliku). "
    "Pliki z domyslnym kodem 123456 siec KDW odrzuca; wpisz pod oba klucze kod sklepu nadany przez siec.";

class RunTest : public ModuleTest {
 protected:
  // The automatic run, as the host starts it.
  void Run() {
    job::ExportJob job;
    run::RunExport(job, 1);
  }
  std::string StoredReportDay() {
    char day[64] = {};
    auto read = reinterpret_cast<host::service_type::Profile>(VeldraServiceAddress(host::ordinal::Profile));
    read(host::kProfileRead, "KDW.ini", "OstatniRaport", "DataRaportu", "%s", day, uint32_t{sizeof day});
    return day;
  }
  std::vector<std::string> Texts(const std::string& kind) const {
    std::vector<std::string> texts;
    for (const auto& message : MessagesOfKind(kind)) texts.push_back(message.text);
    return texts;
  }
  std::string FinalNotice() const {
    const auto boxes = MessagesOfKind("box");
    return boxes.empty() ? std::string() : boxes.back().text;
  }
  // The export file of `day` (YYYYMMDD) for the fixture's shop and clock.
  static std::string DayFile(const std::string& day) { return "QTRW_123456_TW0001_" + day + "_213000.DAT"; }
  // The days (YYYYMMDD) of the export files in the current folder.
  std::vector<std::string> ExportedDays() const {
    std::vector<std::string> days;
    for (const std::string& name : FilesStartingWith(std::filesystem::current_path(), "QTRW")) {
      if (!std::filesystem::is_regular_file(name)) continue;  // a folder in a file's way
      EXPECT_EQ(name.size(), DayFile("20240101").size()) << name;
      days.push_back(name.substr(19, 8));
    }
    return days;
  }
};

}  // namespace kdwexport::testing
