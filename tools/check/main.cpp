// veldra-check: says of each export file given whether it is whole and well
// formed, and where it is not.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/check/check.h"

namespace {

using veldra::check::Report;

// Footer spells these numbers out in its text, so a change here needs the same change there.
constexpr int kWhole = 0;
constexpr int kNotWhole = 1;
constexpr int kUsage = 2;

std::string Footer() {
  std::string text =
      "Exit status: 0 every file is whole, 1 a file is not, 2 a usage error or a failure of the checker.\n\nChecks, "
      "per file:\n";
  // The list comes from CheckList, so a check added there shows up in --help without an edit here.
  for (const std::string& check : veldra::check::CheckList()) text += "  - " + check + "\n";
  return text;
}

// An empty day or BIZ value prints as "?", while the shop code stands in quotes so that its
// leading blanks stay visible.
std::string SummaryLine(const Report& report) {
  const auto& s = report.summary;
  std::string line = report.file + ": day " + (s.day.empty() ? "?" : s.day) + ", shop '" + s.shop + "'";
  static const char* const kSections[] = {"INFO", "TOW", "ZAK", "SPR", "MAG", "BIZ"};
  // Both bounds are included, which leaves out INFO and BIZ. The enum value indexes kSections and
  // rows alike, so the names must keep the order of Section.
  for (int i = veldra::check::kTow; i <= veldra::check::kMag; ++i)
    line += ", " + std::string(kSections[i]) + " " + std::to_string(s.rows[i]);
  line += "; BIZ";
  for (std::size_t i = 0; i < s.biz.size(); ++i)
    line += " " + std::string(veldra::check::BizColumns()[i]) + " " + (s.biz[i].empty() ? "?" : s.biz[i]);
  return line;
}

// Values that could not be read stay empty strings here, not "?" as in SummaryLine.
nlohmann::json JsonOf(const Report& report) {
  // Made an array explicitly, so that a file without findings gives [] and not null.
  nlohmann::json findings = nlohmann::json::array();
  for (const auto& finding : report.findings)
    findings.push_back({{"line", finding.line}, {"message", finding.message}});
  const auto& s = report.summary;
  nlohmann::json rows;
  static const char* const kSections[] = {"INFO", "TOW", "ZAK", "SPR", "MAG", "BIZ"};
  for (int i = 0; i < veldra::check::kSectionCount; ++i) rows[kSections[i]] = s.rows[i];
  nlohmann::json biz;
  for (std::size_t i = 0; i < s.biz.size(); ++i) biz[std::string(veldra::check::BizColumns()[i])] = s.biz[i];
  // Texts of a damaged file need not be UTF-8; the dump replaces what is not.
  return {{"file", report.file},
          {"whole", report.whole()},
          {"findings", findings},
          {"unlisted", report.unlisted},
          {"summary", {{"name", s.name}, {"day", s.day}, {"shop", s.shop}, {"rows", rows}, {"biz", biz}}}};
}

int Run(int argc, char** argv) {
  CLI::App app{"veldra-check: checks that KDW export files (.DAT) are whole and well formed"};
  app.footer(Footer());
  std::vector<std::string> files;
  bool summary = false;
  bool json = false;
  app.add_option("FILE", files, "export files to check")->required();
  app.add_flag("--summary", summary, "also print each file's day, shop code, rows per section and BIZ totals");
  app.add_flag("--json", json, "print the reports as JSON instead of text");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // A request for help also arrives as a ParseError. exit prints the fitting text and returns 0
    // for help; the library's other codes all become kUsage.
    const int status = app.exit(error);
    return status == 0 ? 0 : kUsage;
  }

  bool allWhole = true;
  nlohmann::json reports = nlohmann::json::array();
  for (const std::string& file : files) {
    const Report report = veldra::check::CheckExportFile(file);
    // One bad file settles the result, but the loop still checks the rest: whole, not whole, whole
    // ends as false and gives status 1.
    allWhole = allWhole && report.whole();
    if (json) {
      // Reports are gathered and printed after the loop as a single JSON document. Each already
      // holds its summary, so --summary changes nothing here.
      reports.push_back(JsonOf(report));
      continue;
    }
    for (const std::string& line : veldra::check::FormatFindings(report)) std::cout << line << "\n";
    if (report.whole()) std::cout << report.file << ": whole\n";
    if (summary) std::cout << SummaryLine(report) << "\n";
  }
  if (json)
    std::cout << nlohmann::json{{"whole", allWhole}, {"files", reports}}.dump(2, ' ', false,
                                                                              nlohmann::json::error_handler_t::replace)
              << "\n";
  return allWhole ? kWhole : kNotWhole;
}

}  // namespace

// A failure of the checker itself (no memory, no output) ends it with a
// message, never with an exception that aborts it.
int main(int argc, char** argv) {
  // Both handlers fall through to kUsage, so a failed run is not mistaken for status 1, a file
  // that is not whole.
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "veldra-check: " << error.what() << "\n";
  } catch (...) {
    std::cerr << "veldra-check: an unknown failure\n";
  }
  return kUsage;
}
