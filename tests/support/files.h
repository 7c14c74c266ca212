// Reading and writing the files that the tests look at.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace veldra::testing {

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Lines of a text file, without their CR LF.
inline std::vector<std::string> ReadLines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Names of the files in a folder whose names start with `prefix`, sorted.
inline std::vector<std::string> FilesStartingWith(const std::filesystem::path& folder, const std::string& prefix = "") {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The export files in a folder, sorted.
inline std::vector<std::string> ExportFilesIn(const std::filesystem::path& folder) {
  return FilesStartingWith(folder, "QTRW");
}

// The lines of the export file of a day without documents.
inline std::vector<std::string> EmptyDayLines(const std::string& infoLine) {
  return {
      "INFO_N|NAZWA_PLIKU|KOD_SKLEPU|DATA_DANYCH|DATA_GENER_S|DATA_GENER_Z|WERSJA|KOD_ZRODLA|IL_TOW|IL_ZAK|IL_SPR|"
      "IL_MAG|IL_BIZ|OS_NAME|SCIEZKA_EXP|DANE_EXP|",
      infoLine,
      "TOW_N|ID_TOW|EAN|PLU|NAZWA|KOD_JM|ST_VAT|NR_GR|NAZWA_GR|PKWIU|",
      "ZAK_N|NIP|ID_TOW|EAN|ILOSC_Z|CENA_Z|WART_Z_CZ|",
      "SPR_N|ID_TOW|EAN|ILOSC_S|CENA_S|WART_S_CZ|WART_S_CS|ILOSC_PAR|",
      "MAG_N|ID_TOW|EAN|ILOSC_M|WART_M_CZ|",
      "BIZ_N|WART_Z_CZ|WART_S_CZ|WART_S_CS|ILOSC_PAR|ILOSC_SRPLU|WART_SRPAR|",
      "BIZ|0.000|0.000|0.000|0|0.000|0.000|",
  };
}

}  // namespace veldra::testing
