// The date services over the host date text "DD.MM.YYYY".
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host_test_support.h"

namespace veldra::testing {
namespace {

// Runs the date services through value tables and checks the text or numbers that come back. The
// fixture configures the host before each test with a clock that stands still, so answers about
// today are known in advance. A test that needs another host state configures it again in its own
// body. The services are called by ordinal through HOST_SERVICE, on small character buffers owned
// by the test.
class Dates : public ::testing::Test {
 protected:
  void SetUp() override {
    hostlib::HostOptions options = QuietOptions();
    // The month, day, hour, minute and second are single digits, so a missing leading zero would
    // show, and day 1 and month 3 differ, so a swapped order would show too.
    options.now = hostlib::Clock{2024, 3, 1, 7, 5, 9};
    hostlib::Configure(options);
  }
};

TEST_F(Dates, TodayAndTheClockFollowTheFixedTime) {
  char date[12] = {};
  char time[16] = {};
  EXPECT_STREQ(HOST_SERVICE(Today)(date), "01.03.2024");
  EXPECT_STREQ(HOST_SERVICE(CurrentTime)(time, 0), "07:05:09");
}

TEST_F(Dates, TheRealClockGivesAValidDay) {
  // Replaces the fixed clock of SetUp, as these options set no time.
  hostlib::Configure(QuietOptions());
  char date[12] = {};
  int16_t y = 0, m = 0, d = 0;
  // The text Today returns goes straight into SplitDateTime, whose 0 means that it is a real
  // calendar day. Only a lower bound on the year can be checked, since the day changes from run to
  // run.
  EXPECT_EQ(HOST_SERVICE(SplitDateTime)(HOST_SERVICE(Today)(date), host::kSplitDate, &y, &m, &d), 0);
  EXPECT_GE(y, 2024);
}

TEST_F(Dates, SplitsDatesAndTimes) {
  // The outputs come largest unit first, although the date text starts with the day: "05.01.2024"
  // gives 2024, 1, 5, and "21:30:00" gives 21, 30, 0. A two-digit year means 20xx, but three
  // digits are refused.
  struct Case {
    const char* text;
    int mode;
    bool split;
    int a, b, c;
  } cases[] = {
      {"05.01.2024", host::kSplitDate, true, 2024, 1, 5},
      {"05.01.24", host::kSplitDate, true, 2024, 1, 5},
      {"29.02.2024", host::kSplitDate, true, 2024, 2, 29},
      {"29.02.2023", host::kSplitDate, false, 0, 0, 0},
      {"31.04.2024", host::kSplitDate, false, 0, 0, 0},
      {"05.13.2024", host::kSplitDate, false, 0, 0, 0},
      {"05-01-2024", host::kSplitDate, false, 0, 0, 0},
      {"05.01.202", host::kSplitDate, false, 0, 0, 0},
      {"", host::kSplitDate, false, 0, 0, 0},
      {"21:30:00", host::kSplitTime, true, 21, 30, 0},
      {"00:00:59", host::kSplitTime, true, 0, 0, 59},
      {"24:00:00", host::kSplitTime, false, 0, 0, 0},
      {"12:60:00", host::kSplitTime, false, 0, 0, 0},
      {"21:30:00", 7, false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // Starting at -1 shows that a refused text sets the outputs to 0 and does not merely leave
    // them alone. The third is called d because c is the case.
    int16_t a = -1, b = -1, d = -1;
    EXPECT_EQ(HOST_SERVICE(SplitDateTime)(c.text, c.mode, &a, &b, &d) == 0, c.split) << c.text;
    EXPECT_EQ(a, c.a) << c.text;
    EXPECT_EQ(b, c.b) << c.text;
    EXPECT_EQ(d, c.c) << c.text;
  }
}

// Reduces a comparison result to -1, 0 or 1, so that the tests depend on its sign and not on its
// size: -3 gives 0 - 1 = -1.
int Sign(int n) { return (n > 0) - (n < 0); }

TEST_F(Dates, ComparesDaysAndPutsInvalidDatesFirst) {
  // A text that is no valid day sorts before a valid one and equals another invalid one, so
  // "31.04.2024" equals "". Surrounding blanks and a one-digit day or month are accepted, while a
  // trailing letter makes the text invalid. Year 0 is invalid, year 1 is the lowest valid one
  // here.
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"05.01.2024", "05.01.2024", 0},
      {"05.01.2024", "06.01.2024", -1},
      {"01.02.2024", "31.01.2024", 1},
      {"31.12.2023", "01.01.2024", -1},
      {"05.01.24", "05.01.2024", 0},
      {"", "05.01.2024", -1},
      {"05.01.2024", "", 1},
      {"32.01.2024", "05.01.2024", -1},
      {"", "", 0},
      {"garbage", "", 0},
      {"01.01.01", "01.01.2001", 0},
      {"19.12.31", "19.12.2031", 0},
      {"05.01.2024", "05.01.24", 0},
      {"05.01.2024 ", "05.01.2024", 0},
      {" 5.1.2024", "05.01.2024", 0},
      {"05.01.2024x", "05.01.2024", -1},
      {"00.01.2024", "01.01.2024", -1},
      {"29.02.2023", "01.01.2000", -1},
      {"29.02.2024", "28.02.2024", 1},
      {"31.04.2024", "", 0},
      {"01.01.0000", "", 0},
      {"31.12.9999", "01.01.0001", 1},
      {"05.1a.2024", "05.01.2024", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(Sign(HOST_SERVICE(CompareDates)(c.a, c.b)), c.sign) << c.a << " " << c.b;
  // A null pointer ranks like an invalid date.
  EXPECT_EQ(Sign(HOST_SERVICE(CompareDates)(nullptr, "05.01.2024")), -1);
}

// The export hands the same two buffers to every comparison, rewritten in
// between: each call compares what the buffers hold at that moment.
TEST_F(Dates, ComparesWhatTheBuffersHoldAtEachCall) {
  // The rows depend on their order: "06.01.2" follows a match and is followed by one, so an answer
  // kept from the previous call would fail the next row.
  struct Case {
    const char* record;
    const char* day;
    int sign;
  } cases[] = {
      {"05.01.2024", "05.01.2024", 0},
      {"04.01.2024", "05.01.2024", -1},
      {"06.01.2024", "05.01.2024", 1},
      {"06.01.2024", "06.01.2024", 0},
      {"06.01.2024", "07.01.2024", -1},
      {"06.01.2024", "06.01.24", 0},
      {"06.01.2024", "06.01.2", 1},
      {"06.01.2024", "06.01.2024", 0},
      {"", "06.01.2024", -1},
      {"06.01.2024", "", 1},
      {"", "", 0},
      {"06.01.2024", "06.01.2024", 0},
  };
  // Declared outside the loop, so the addresses stay the same while the contents change. Buffers
  // made anew for each row might not show a result remembered by address.
  char record[12] = {};
  char day[12] = {};
  for (const auto& c : cases) {
    std::snprintf(record, sizeof record, "%s", c.record);
    std::snprintf(day, sizeof day, "%s", c.day);
    EXPECT_EQ(Sign(HOST_SERVICE(CompareDates)(record, day)), c.sign) << c.record << " " << c.day;
  }
}

TEST_F(Dates, AddsDaysAcrossMonthsYearsAndLeapDays) {
  // The century rows separate 2100, which has no leap day, from 2000, which has one. From
  // 15.06.2024 back to 15.06.2014 is 3653 days with the leap days of 2016, 2020 and 2024, so 3650
  // days back ends on 18.06.2014. An invalid date, or a step past 31.12.9999, returns the text as
  // it was.
  struct Case {
    const char* date;
    int days;
    const char* result;
  } cases[] = {
      {"31.01.2024", 1, "01.02.2024"},
      {"28.02.2024", 1, "29.02.2024"},
      {"29.02.2024", 1, "01.03.2024"},
      {"28.02.2023", 1, "01.03.2023"},
      {"31.12.2023", 1, "01.01.2024"},
      {"01.01.2024", -1, "31.12.2023"},
      {"01.03.2024", -1, "29.02.2024"},
      {"01.03.2100", -1, "28.02.2100"},
      {"01.03.2000", -1, "29.02.2000"},
      {"01.01.2024", 366, "01.01.2025"},
      {"05.01.24", 0, "05.01.2024"},
      {"15.06.2024", -3650, "18.06.2014"},
      {"", 1, ""},
      {"30.02.2024", 1, "30.02.2024"},
      {"31.12.9999", 1, "31.12.9999"},
  };
  for (const auto& c : cases) {
    // Room for ten characters and the terminator, since the answer can be longer than the input:
    // "05.01.24" with 0 days becomes "05.01.2024".
    char date[12] = {};
    std::snprintf(date, sizeof date, "%s", c.date);
    EXPECT_STREQ(HOST_SERVICE(AddDays)(date, c.days), c.result) << c.date << " " << c.days;
  }
}

TEST_F(Dates, TakesADayFromADayMonthYearText) {
  struct Case {
    const char* text;
    bool valid;
    const char* date;
  } cases[] = {
      {"05-01-2017", true, "05.01.2017"}, {"29-02-2024", true, "29.02.2024"},
      {"29-02-2023", false, ""},          {"32-01-2017", false, ""},
      {"2017-01-05", false, ""},          {"05-01-17", false, ""},
      {"ab-cd-efgh", false, ""},          {"", false, ""},
  };
  for (const auto& c : cases) {
    // Starts with a valid date, so a refused text must empty the buffer. Otherwise the old day
    // would pass for the requested one.
    char date[12] = "01.01.2000";
    EXPECT_EQ(HOST_SERVICE(DateFromText)(date, c.text) == 0, c.valid) << c.text;
    EXPECT_STREQ(date, c.date) << c.text;
  }
}

TEST_F(Dates, AnInvalidRequestedDayFallsOutsideEveryRange) {
  char date[12] = {};
  HOST_SERVICE(DateFromText)(date, "99-99-2017");
  // The refused text left the buffer empty, and an empty date sorts before even 01.01.2001, which
  // "01.01.01" means.
  EXPECT_LT(HOST_SERVICE(CompareDates)(date, "01.01.01"), 0);
}

TEST_F(Dates, BuildDateNumbers) {
  // The number is year * 10000 + month * 100 + day: 2017, 7 and 14 give 20170714. The next row has
  // a day padded with a blank, as the compiler's __DATE__ writes it.
  EXPECT_EQ(HOST_SERVICE(BuildDateNumber)("Jul 14 2017"), 20170714u);
  EXPECT_EQ(HOST_SERVICE(BuildDateNumber)("Jan  4 2024"), 20240104u);
  // An unknown month name and a day the month does not have both give 0.
  EXPECT_EQ(HOST_SERVICE(BuildDateNumber)("Foo 14 2017"), 0u);
  EXPECT_EQ(HOST_SERVICE(BuildDateNumber)("Feb 30 2017"), 0u);
  EXPECT_EQ(HOST_SERVICE(BuildDateNumber)(nullptr), hostlib::Options().buildDate);
  hostlib::HostOptions options = QuietOptions();
  // A second value shows that the answer for null follows the options in force at the call.
  options.buildDate = 20170713;
  hostlib::Configure(options);
  EXPECT_EQ(HOST_SERVICE(BuildDateNumber)(nullptr), 20170713u);
}

}  // namespace
}  // namespace veldra::testing
