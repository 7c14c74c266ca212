// The Abort/Retry/Ignore box on a terminal, as the module's platform layer
// and the host ask it: fed typed lines, it answers by the first line that
// answers, and Abort when the input ends.
#include "contract/terminal_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veldra::testing {
namespace {

struct TypedCase {
  const char* name;
  std::vector<std::string> lines;
  int answer;
  int prompts;  // how often the prompt was shown
};

class TerminalBox : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TerminalBox, AnswersByTheFirstLineThatAnswers) {
  const TypedCase& c = GetParam();
  std::string shown;
  std::size_t next = 0;
  const int answer = host::AskAbortRetryIgnore([&shown](const char* text) { shown += text; },
                                               [&](std::string& line) {
                                                 if (next == c.lines.size()) return false;
                                                 line = c.lines[next++];
                                                 return true;
                                               });
  EXPECT_EQ(answer, c.answer);
  std::string prompts;
  for (int i = 0; i < c.prompts; ++i) prompts += "[A]bort, [R]etry, [I]gnore? ";
  EXPECT_EQ(shown, prompts);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TerminalBox,
    ::testing::Values(TypedCase{"Abort", {"a\n"}, host::kAnswerAbort, 1},
                      TypedCase{"RetryInCapitals", {"RETRY\n"}, host::kAnswerRetry, 1},
                      TypedCase{"IgnoreAfterBlanks", {" \ti\n"}, host::kAnswerIgnore, 1},
                      TypedCase{"EmptyAndStrangeLinesAskAgain", {"\n", "x\n", "  \n", "r"}, host::kAnswerRetry, 4},
                      TypedCase{"EndOfInputIsAbort", {"?\n"}, host::kAnswerAbort, 2},
                      TypedCase{"NoInputIsAbort", {}, host::kAnswerAbort, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veldra::testing
