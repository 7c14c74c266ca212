// veldra-check and kdw-check: say of each export file given whether it is
// whole and well formed, and where it is not. The two are one program:
// veldra-check speaks English unless told otherwise, kdw-check (the shops'
// checker, in the Windows package) Polish.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/check/check.h"
#include "tools/check/language.h"

#ifdef _WIN32
#include <windows.h>
#endif

#ifdef _WIN32
// Windows leaves a pattern such as QTRW_*.DAT to the program: the C run time
// expands it into the files it names before main.
extern "C" {
int _dowildcard = -1;
}
#endif

#ifndef VELDRA_CHECK_LANGUAGE
#define VELDRA_CHECK_LANGUAGE "en"
#endif
#ifndef VELDRA_CHECK_NAME
#define VELDRA_CHECK_NAME "veldra-check"
#endif

namespace {

using veldra::check::Language;
using veldra::check::Report;

// Footer spells these numbers out in its text, so a change here needs the same change there.
constexpr int kWhole = 0;
constexpr int kNotWhole = 1;
constexpr int kUsage = 2;

std::string Footer(Language language) {
  const veldra::check::ProgramTexts& texts = veldra::check::TextsIn(language);
  std::string text = std::string(texts.exitStatus) + "\n\n" + texts.checksPerFile + "\n";
  for (const std::string& check : veldra::check::CheckListIn(language)) text += "  - " + check + "\n";
  return text;
}

std::string SummaryLine(const Report& report, Language language) {
  const veldra::check::ProgramTexts& texts = veldra::check::TextsIn(language);
  const auto& s = report.summary;
  std::string line =
      report.file + ": " + texts.day + " " + (s.day.empty() ? "?" : s.day) + ", " + texts.shop + " '" + s.shop + "'";
  static const char* const kSections[] = {"INFO", "TOW", "ZAK", "SPR", "MAG", "BIZ"};
  for (int i = veldra::check::kTow; i <= veldra::check::kMag; ++i)
    line += ", " + std::string(kSections[i]) + " " + std::to_string(s.rows[i]);
  line += "; BIZ";
  for (std::size_t i = 0; i < s.biz.size(); ++i)
    line += " " + std::string(veldra::check::BizColumns()[i]) + " " + (s.biz[i].empty() ? "?" : s.biz[i]);
  return line;
}

// "FILE:LINE: message" in the user's language.
std::string Located(const Report& report, const veldra::check::Finding& finding, const std::string& message) {
  return report.file + (finding.line > 0 ? ":" + std::to_string(finding.line) : "") + ": " + message;
}

void PrintReport(const Report& report, Language language, bool summary) {
  const veldra::check::ProgramTexts& texts = veldra::check::TextsIn(language);
  for (const auto& finding : report.findings)
    std::cout << Located(report, finding, veldra::check::InLanguage(finding.message, language)) << "\n";
  if (report.unlisted > 0) std::cout << report.file << ": " << report.unlisted << " " << texts.notListed << "\n";
  for (const auto& warning : report.warnings)
    std::cout << Located(report, warning,
                         std::string(texts.warning) + ": " + veldra::check::InLanguage(warning.message, language))
              << "\n";
  if (report.whole())
    std::cout << report.file << ": " << (report.warnings.empty() ? texts.whole : texts.wholeButWarned) << "\n";
  if (summary) std::cout << SummaryLine(report, language) << "\n";
}

nlohmann::json JsonOf(const Report& report) {
  nlohmann::json findings = nlohmann::json::array();
  for (const auto& finding : report.findings)
    findings.push_back({{"line", finding.line}, {"message", finding.message}});
  nlohmann::json warnings = nlohmann::json::array();
  for (const auto& warning : report.warnings)
    warnings.push_back({{"line", warning.line}, {"message", warning.message}});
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
          {"warnings", warnings},
          {"summary", {{"name", s.name}, {"day", s.day}, {"shop", s.shop}, {"rows", rows}, {"biz", biz}}}};
}

// The language that --lang names, else the program's own.
Language LanguageOf(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    std::optional<Language> named;
    if (argument == "--lang" && i + 1 < argc) named = veldra::check::LanguageNamed(argv[i + 1]);
    if (argument.rfind("--lang=", 0) == 0) named = veldra::check::LanguageNamed(argument.substr(7));
    if (named) return *named;
  }
  return *veldra::check::LanguageNamed(VELDRA_CHECK_LANGUAGE);
}

int Run(int argc, char** argv) {
  // The language is known before the options are read, for --help and for
  // the messages about the options themselves.
  const Language language = LanguageOf(argc, argv);
  const veldra::check::ProgramTexts& texts = veldra::check::TextsIn(language);
  CLI::App app{texts.description, VELDRA_CHECK_NAME};
  app.footer(Footer(language));
  app.set_help_flag("-h,--help", texts.helpOption);
  app.get_formatter()->label("Usage", texts.usage);
  app.get_formatter()->label("Positionals", texts.positionals);
  app.get_formatter()->label("Options", texts.options);
  app.get_formatter()->label("REQUIRED", texts.required);
  std::vector<std::string> files;
  bool summary = false;
  bool json = false;
  std::string lang = VELDRA_CHECK_LANGUAGE;
  app.add_option("FILE", files, texts.filesOption)->required();
  app.add_flag("--summary", summary, texts.summaryOption);
  app.add_flag("--json", json, texts.jsonOption);
  app.add_option("--lang", lang, texts.langOption)->check(CLI::IsMember({"pl", "en"}));
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error);
    return status == 0 ? 0 : kUsage;
  }

  bool allWhole = true;
  nlohmann::json reports = nlohmann::json::array();
  for (const std::string& file : files) {
    const Report report = veldra::check::CheckExportFile(file);
    allWhole = allWhole && report.whole();
    if (json) {
      reports.push_back(JsonOf(report));
      continue;
    }
    PrintReport(report, language, summary);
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
#ifdef _WIN32
  // The messages are UTF-8, the console shows them as such.
  SetConsoleOutputCP(CP_UTF8);
#endif
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << VELDRA_CHECK_NAME ": " << error.what() << "\n";
  } catch (...) {
    std::cerr << VELDRA_CHECK_NAME ": " << veldra::check::TextsIn(LanguageOf(argc, argv)).unknownFailure << "\n";
  }
  return kUsage;
}
