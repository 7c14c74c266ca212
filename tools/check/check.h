// The export file checker: reads a KDW export file (".DAT") and says, line by
// line, where it is not whole or not well formed.
//
// It knows the file format only: the section layout, the field forms and the
// invariants that every correctly written file holds. It shares no code with
// the module's writers, so a fault in them cannot hide from it.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace veldra::check {

// Findings past this number are not listed one by one: a file of binary
// garbage would otherwise give one for every line.
constexpr std::size_t kMaxFindings = 50;

// One thing wrong with a file. Line 0 stands for the file as a whole.
struct Finding {
  int line = 0;
  std::string message;
};

// The sections of an export file, in file order.
enum Section { kInfo, kTow, kZak, kSpr, kMag, kBiz, kSectionCount };

// What the file says about itself, as far as it could be read.
struct Summary {
  std::string name;                       // NAZWA_PLIKU
  std::string day;                        // DATA_DANYCH
  std::string shop;                       // KOD_SKLEPU, as written (right-aligned in six characters)
  std::array<int, kSectionCount> rows{};  // data lines present per section
  std::array<std::string, 6> biz;         // the six values of the BIZ line, as written
};

struct Report {
  std::string file;  // the name the findings are reported under
  std::vector<Finding> findings;
  // What is well formed but most likely not what the shop meant (its two
  // shop codes differ): told to the user, no reason to refuse the file.
  std::vector<Finding> warnings;
  std::size_t unlisted = 0;  // findings beyond kMaxFindings
  Summary summary;
  bool whole() const { return findings.empty(); }
};

// Checks the bytes of one export file. `fileName` is the file's own name
// (without folder), which must be NAZWA_PLIKU plus ".DAT"; `display` is the
// name the report carries (the path as the user gave it).
Report CheckExport(std::string_view bytes, std::string_view fileName, std::string_view display);

// Reads and checks one export file; a file that cannot be read is a finding.
Report CheckExportFile(const std::filesystem::path& path);

// "FILE:LINE: message", or "FILE: message" for the file as a whole.
std::string FormatFinding(const Report& report, const Finding& finding);

// Every finding of the report in FormatFinding's form, and a closing line
// for the unlisted ones.
std::vector<std::string> FormatFindings(const Report& report);

// Every warning of the report in FormatFinding's form.
std::vector<std::string> FormatWarnings(const Report& report);

// One line per check that the checker makes, for --help.
const std::vector<std::string>& CheckList();

// The column names of the BIZ line, in file order.
const std::array<std::string_view, 6>& BizColumns();

}  // namespace veldra::check
