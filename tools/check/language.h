// The languages in which the checker's programs speak to their users. The
// checks themselves word their findings in English, which is what the
// chain's inbox stores; the programs show them in the user's language.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veldra::check {

enum class Language { kEnglish, kPolish };

// The language of a --lang value ("pl", "en"), when it is one.
std::optional<Language> LanguageNamed(std::string_view name);

// A finding's or warning's message in `language`; nullopt when it has no
// Polish form (the checker's tests see that every message has one).
std::optional<std::string> Translated(std::string_view message, Language language);

// The same, the English message where there is no Polish form.
std::string InLanguage(std::string_view message, Language language);

// CheckList() in `language`, entry for entry.
const std::vector<std::string>& CheckListIn(Language language);

// The texts of the checker's programs around the findings.
struct ProgramTexts {
  const char* whole;           // "FILE: <whole>"
  const char* wholeButWarned;  // "FILE: <...>" when the file is whole and has warnings
  const char* warning;         // "FILE:LINE: <warning>: message"
  const char* notListed;       // "FILE: N <notListed>"
  const char* day;             // summary line: "<day> 2024-01-05, <shop> '305120'"
  const char* shop;
  const char* description;    // first line of --help
  const char* filesOption;    // the FILE arguments
  const char* summaryOption;  // --summary
  const char* jsonOption;     // --json
  const char* langOption;     // --lang
  const char* exitStatus;     // the exit statuses, for --help
  const char* checksPerFile;  // the heading of the check list
  const char* unknownFailure;
  const char* helpOption;  // -h, --help
  const char* usage;       // CLI11's labels of the --help text
  const char* positionals;
  const char* options;
  const char* required;
};
const ProgramTexts& TextsIn(Language language);

}  // namespace veldra::check
