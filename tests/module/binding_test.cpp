// Lazy binding of host services: lookup on first use, the missing-entry box
// and its answers, the fallback chosen by the ordinal's last digits.
#include <gtest/gtest.h>

#include <filesystem>

#include "binding/host_binding.h"
#include "tests/support/case_name.h"
#include "tests/support/module_fixture.h"

namespace kdwexport {
namespace {

using binding::FallbackIndex;

struct FallbackCase {
  const char* identifier;  // an ordinal in digits, or a name
  // The index of the fallback, or -1 when none fits.
  int expected;
};

class FallbackChoice : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(FallbackChoice, FollowsTheLastDigitsOrTheNumberAfterTheLastAt) {
  const FallbackCase& c = GetParam();
  const std::string text = c.identifier;
  const bool isOrdinal = !text.empty() && std::all_of(text.begin(), text.end(), ::isdigit);
  // One integer type carries both kinds of identifier: an ordinal as its value, a name as the
  // address of its characters. The names here are literals, so the address stays good during the
  // call.
  const binding::EntryIdentifier id =
      isOrdinal ? std::stoul(text) : reinterpret_cast<binding::EntryIdentifier>(c.identifier);
  EXPECT_EQ(FallbackIndex(id), c.expected) << c.identifier;
}

// The last two digits divided by four give the index: 30204 ends in 04 and gives 1, 52256 ends in
// 56 and gives 14. 64, 81 and 58 are above 56 and give -1, yet 41399, ending in 99, is expected to
// give 0.
INSTANTIATE_TEST_SUITE_P(Ordinals, FallbackChoice,
                         ::testing::Values(FallbackCase{"32300", 0}, FallbackCase{"30204", 1},
                                           FallbackCase{"52256", 14}, FallbackCase{"41399", 0},
                                           FallbackCase{"52064", -1}, FallbackCase{"52081", -1},
                                           FallbackCase{"52156", 14}, FallbackCase{"52158", -1}),
                         [](const auto& info) {
                           return "Ordinal" + ::veldra::testing::CaseName(info.param.identifier);
                         });
// For names the number after the last @ is divided by four: @12 gives 3, and _A@4@8 gives 2
// because the 8 counts, not the 4. 60 is past the limit and gives -1, while a name with no @, or
// with no digit right after it, gives 0.
INSTANTIATE_TEST_SUITE_P(Names, FallbackChoice,
                         ::testing::Values(FallbackCase{"_Service@12", 3}, FallbackCase{"_Service@56", 14},
                                           FallbackCase{"_Service@60", -1}, FallbackCase{"_A@4@8", 2},
                                           FallbackCase{"_Service@x12", 0}, FallbackCase{"Service", 0}),
                         [](const auto& info) { return ::veldra::testing::CaseName(info.param.identifier); });

class Binding : public testing::ModuleTest {};

TEST_F(Binding, APresentServiceIsBoundWithoutABox) {
  Reconfigure();
  EXPECT_EQ(hostsvc::InterfaceNumber(), 112);
  EXPECT_TRUE(MessagesOfKind("system").empty());
}

TEST_F(Binding, IgnoreGivesAFallbackThatReturnsZeroAndSilencesLaterMisses) {
  options_.without = {32300, 30204};
  // A single answer is enough for two missing entries, because the first ignore also settles the
  // second miss.
  options_.answers = {"ignore"};
  Reconfigure();
  EXPECT_EQ(hostsvc::ModeWord(), 0u);
  EXPECT_EQ(hostsvc::ModeWord(), 0u);  // bound once: no second box
  char today[12] = "unchanged";
  EXPECT_EQ(hostsvc::Today(today), nullptr);  // ignore-all: no box for the second miss either
  // The fallback returns zero without touching its arguments, so the caller's buffer keeps its old
  // content.
  EXPECT_STREQ(today, "unchanged");
  EXPECT_EQ(MessagesOfKind("system").size(), 1u);
  EXPECT_TRUE(binding::IgnoreAllMissing());
}

TEST_F(Binding, RetryShowsTheSameBoxAgainUntilIgnore) {
  options_.without = {32300};
  // Each box takes the next answer: two retries bring the box back twice, and the ignore ends the
  // third.
  options_.answers = {"retry", "retry", "ignore"};
  Reconfigure();
  EXPECT_EQ(hostsvc::ModeWord(), 0u);
  const auto boxes = MessagesOfKind("system");
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, boxes[2].text);
  EXPECT_EQ(boxes[0].title, boxes[2].title);
}

TEST_F(Binding, AbortLeavesTheEntryEmptyAndEveryCallRaises) {
  options_.without = {32300};
  options_.answers = {"abort"};
  Reconfigure();
  EXPECT_THROW(hostsvc::ModeWord(), binding::MissingHostService);
  // The abort is remembered: the second call raises again without asking, which is why one box is
  // counted below.
  EXPECT_THROW(hostsvc::ModeWord(), binding::MissingHostService);
  EXPECT_EQ(MessagesOfKind("system").size(), 1u);
  // Only ignore sets the flag that silences later misses; abort leaves it alone.
  EXPECT_FALSE(binding::IgnoreAllMissing());
}

TEST_F(Binding, IgnoreOnAnEntryWithoutFittingFallbackStillLeavesItEmpty) {
  options_.without = {52064};  // 64 is above 56
  options_.answers = {"ignore"};
  Reconfigure();
  // FallbackIndex gives -1 for this ordinal, so ignore has nothing to bind and the call raises as
  // after an abort.
  EXPECT_THROW(hostsvc::CloseNotice(), binding::MissingHostService);
}

TEST_F(Binding, TheBoxNamesModuleOrdinalAndPluginWithoutMarkupBytes) {
  options_.without = {30204};
  options_.answers = {"ignore"};
  Reconfigure();
  char today[12] = {};
  hostsvc::Today(today);
  const auto boxes = MessagesOfKind("system");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "POWAŻNY BŁĄD WTYCZKI");
  const std::string& text = boxes[0].text;
  // The bytes 1 and 2 must be gone from the text by the time the box is shown.
  EXPECT_EQ(text.find('\x01'), std::string::npos);
  EXPECT_EQ(text.find('\x02'), std::string::npos);
  EXPECT_NE(text.find("\nbrak wpisu  30204 \nWywołano z wtyczki  Eksport do KDW Korvalen ."), std::string::npos)
      << text;
  // The module's full path as the system reported it at the attach.
  const std::string path = binding::Module().ownPath;
  EXPECT_TRUE(std::filesystem::path(path).is_absolute()) << path;
  // rfind from position 0 can match only at the very start, so this checks a prefix: the module's
  // path opens the text.
  EXPECT_EQ(text.rfind("W module  " + path + " \nbrak wpisu", 0), 0u) << text;
  EXPECT_NE(text.find("Konieczna jest aktualizacja programu!"), std::string::npos);
}

// The module's path is the system's, in the Windows code page: the box shows
// it as it is, Polish letters included, while the module's own texts are
// turned from Mazovia.
TEST_F(Binding, TheBoxShowsAModulePathWithPolishLettersAsItIs) {
  // The path lives in the module's shared state, so this test keeps the real one to put back.
  const std::string kept = binding::Module().ownPath;
  // "C:\Programy\Księgowość\kdwexport.dll" in Windows-1250.
  std::snprintf(binding::Module().ownPath, sizeof binding::Module().ownPath, "%s",
                "C:\\Programy\\Ksi\xEAgowo\x9C\xE6\\kdwexport.dll");
  options_.without = {30204};
  options_.answers = {"ignore"};
  Reconfigure();
  char today[12] = {};
  hostsvc::Today(today);
  // Restored before the assertions, since a failing ASSERT leaves the test at once and later tests
  // would see the false path.
  std::snprintf(binding::Module().ownPath, sizeof binding::Module().ownPath, "%s", kept.c_str());
  const auto boxes = MessagesOfKind("system");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.rfind("W module  C:\\Programy\\Księgowość\\kdwexport.dll \nbrak wpisu  30204 \nWywołano z "
                                "wtyczki  Eksport do KDW Korvalen .",
                                0),
            0u)
      << boxes[0].text;
}

TEST_F(Binding, AMissingCodePageConversionIsReportedWithoutRecursion) {
  // The missing entry is the code page conversion itself. A box that needed it for its own text
  // would miss it again and open another box; the single message counted below shows that this
  // does not happen.
  options_.without = {52158};
  options_.answers = {"abort"};
  Reconfigure();
  char text[] = "x";
  EXPECT_THROW(hostsvc::ConvertCodePage(text, text, 1, 3), binding::MissingHostService);
  EXPECT_EQ(MessagesOfKind("system").size(), 1u);
}

TEST_F(Binding, ProbeLooksTheEntryUpAnew) {
  options_.without = {32300};
  // Two answers, because each probe looks the entry up again and opens its own box, unlike a
  // repeated call after an abort.
  options_.answers = {"abort", "abort"};
  Reconfigure();
  EXPECT_EQ(hostsvc::ModeWord.Probe(), -1);
  EXPECT_EQ(hostsvc::ModeWord.Probe(), -1);
  EXPECT_EQ(MessagesOfKind("system").size(), 2u);
  // 0 stands for an entry that is there, -1 for a missing one.
  EXPECT_EQ(hostsvc::InterfaceNumber.Probe(), 0);
}

}  // namespace
}  // namespace kdwexport
