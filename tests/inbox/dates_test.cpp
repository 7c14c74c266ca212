// The inbox's days: "YYYY-MM-DD" texts read into day numbers and written
// back, the window of missing days stepping over month and year ends.
#include "inbox/dates.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kdw::inbox {
namespace {

// Every accepted text also goes back through DayText, so the two functions are checked as
// inverses, down to the zero-padded year of 0001-01-01.
TEST(InboxDates, ReadsRealDaysOnly) {
  const struct {
    const char* text;
    std::optional<long> number;  // days since 1970-01-01
  } cases[] = {
      {"1970-01-01", 0},
      {"2024-01-05", 19727},
      {"2024-02-29", 19782},
      {"2000-02-29", 11016},
      {"1969-12-31", -1},
      {"0001-01-01", -719162},
      {"9999-12-31", 2932896},
      {"2023-02-29", std::nullopt},
      {"1900-02-29", std::nullopt},
      {"2024-04-31", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"2024-00-10", std::nullopt},
      {"2024-01-00", std::nullopt},
      {"0000-01-01", std::nullopt},
      {"2024-1-05", std::nullopt},
      {"2024/01/05", std::nullopt},
      {"2024-01-0x", std::nullopt},
      {"2024-01-05 ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseDay(c.text), c.number);
    // A text that is refused has no number to write back, and reading an empty optional would be
    // undefined.
    if (c.number) {
      EXPECT_EQ(DayText(*c.number), c.text);
    }
  }
}

TEST(InboxDates, StepsOverMonthAndYearEnds) {
  const struct {
    const char* from;
    long days;
    const char* to;
  } cases[] = {
      {"2024-02-28", 1, "2024-02-29"}, {"2024-02-29", 1, "2024-03-01"},  {"2023-02-28", 1, "2023-03-01"},
      {"2023-12-31", 1, "2024-01-01"}, {"2024-01-01", -1, "2023-12-31"}, {"2024-03-01", -366, "2023-03-01"},
  };
  // Each start day is read, moved by `days` and written again. From 2024-03-01, 366 steps back
  // give 2023-03-01, because 2024-02-29 lies between them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    const std::optional<long> from = ParseDay(c.from);
    ASSERT_TRUE(from);
    EXPECT_EQ(DayText(*from + c.days), c.to);
  }
  // The same day given as year, month and day must yield the number ParseDay gives for
  // "2024-01-05" above.
  EXPECT_EQ(DayNumber(2024, 1, 5), 19727);
  // Today's value changes with the clock, so only its form is checked: ParseDay must accept it.
  EXPECT_EQ(ParseDay(LocalToday()).has_value(), true);
}

}  // namespace
}  // namespace kdw::inbox
