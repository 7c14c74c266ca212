// The system's Abort/Retry/Ignore box where the system has none, on a
// terminal: one prompt and one reading of the answers, for the module's
// POSIX platform layer and for the stand-in host. Each brings its own way to
// write to the terminal and to read a line from it.
#pragma once

#include <string>
#include <string_view>

#include "contract/host_services.h"

namespace veldra::host {

inline constexpr const char* kAbortRetryIgnorePrompt = "[A]bort, [R]etry, [I]gnore? ";

// The answer of a typed line: its first character after blanks, a, r or i in
// either case; 0 when the line answers nothing.
inline int AnswerOfLine(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  if (line.empty()) return 0;
  switch (line.front()) {
    case 'a':
    case 'A':
      return kAnswerAbort;
    case 'r':
    case 'R':
      return kAnswerRetry;
    case 'i':
    case 'I':
      return kAnswerIgnore;
    default:
      return 0;
  }
}

// Asks until a line answers. `write(text)` shows a text on the terminal;
// `readLine(line)` reads one line into a std::string and is false at the end
// of the input, which answers Abort.
template <typename Write, typename ReadLine>
int AskAbortRetryIgnore(Write&& write, ReadLine&& readLine) {
  std::string line;
  while (true) {
    write(kAbortRetryIgnorePrompt);
    if (!readLine(line)) return kAnswerAbort;
    if (const int answer = AnswerOfLine(line); answer != 0) return answer;
  }
}

}  // namespace veldra::host
