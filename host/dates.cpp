// Dates: the host date text is "DD.MM.YYYY" (10 characters and a
// terminator); "DD.MM.YY" is read as 20YY. The clock text is "HH:MM:SS".
// Today and the clock are the system's, or those fixed by HostOptions::now.
//
// Order of dates: a text that is empty or no valid day comes before every
// valid day, and all such texts are equal among themselves; so an invalid
// date never compares equal to a valid one.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "host/calendar/calendar.h"
#include "host/fault_injection.h"
#include "host/host_internal.h"
#include "host/service_registry.h"
#include "host/system/system.h"

namespace veldra::hostlib {

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr std::size_t kDateRoom = 12;
constexpr std::size_t kTimeRoom = 16;

using calendar::Day;

// Reads a run of 1..maxDigits digits; false when there is none.
bool ReadNumber(std::string_view& text, int maxDigits, int& number, int& digits) {
  number = 0;
  digits = 0;
  while (!text.empty() && std::isdigit(static_cast<unsigned char>(text.front())) && digits < maxDigits) {
    number = number * 10 + (text.front() - '0');
    text.remove_prefix(1);
    ++digits;
  }
  return digits > 0;
}

bool ReadSeparator(std::string_view& text, char separator) {
  if (text.empty() || text.front() != separator) return false;
  text.remove_prefix(1);
  return true;
}

// "D.M.YYYY" or "D.M.YY" with one- or two-digit day and month; `separator`
// is '.' for host dates and '-' for day-month-year texts.
std::optional<Day> ParseDay(const char* text, char separator, bool twoDigitYear) {
  if (!text) return std::nullopt;
  std::string_view rest = detail::TrimBlanks(text);
  int day = 0, month = 0, year = 0, digits = 0;
  if (!ReadNumber(rest, 2, day, digits) || !ReadSeparator(rest, separator)) return std::nullopt;
  if (!ReadNumber(rest, 2, month, digits) || !ReadSeparator(rest, separator)) return std::nullopt;
  if (!ReadNumber(rest, 4, year, digits) || !rest.empty()) return std::nullopt;
  if (digits == 2 && twoDigitYear)
    year += 2000;
  else if (digits != 4)
    return std::nullopt;
  return calendar::DayOf(year, month, day);
}

std::optional<Day> ParseHostDate(const char* text) { return ParseDay(text, '.', true); }

// A host date as YYYYMMDD, ordered as the days are; 0 for a text that is no
// valid day, which puts it before every day.
int32_t SortNumberOf(const char* text) {
  const auto day = ParseHostDate(text);
  return day ? calendar::SortNumber(*day) : 0;
}

bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

// The number of "DD.MM.YYYY" and nothing more, the form that the books hold;
// -1 for every other text. The characters are looked at in order and the
// first one out of place ends the look, so a shorter text is never read past
// its terminator.
int32_t FullFormNumber(const char* t) {
  if (!IsDigit(t[0]) || !IsDigit(t[1]) || t[2] != '.' || !IsDigit(t[3]) || !IsDigit(t[4]) || t[5] != '.' ||
      !IsDigit(t[6]) || !IsDigit(t[7]) || !IsDigit(t[8]) || !IsDigit(t[9]) || t[10] != '\0')
    return -1;
  const auto digit = [t](int at) { return t[at] - '0'; };
  return calendar::SortNumberOrZero(digit(6) * 1000 + digit(7) * 100 + digit(8) * 10 + digit(9),
                                    digit(3) * 10 + digit(4), digit(0) * 10 + digit(1));
}

// The export compares a date field of every record it reads with its fixed
// report day: the date of the record is read directly, and the report day
// is read once and then only recognised as the same text.
int32_t SortNumberOfDate(const char* text) {
  if (!text) return 0;
  const int32_t number = FullFormNumber(text);
  return number >= 0 ? number : SortNumberOf(text);
}

struct LastDate {
  char text[11] = {};  // with its terminator
  int32_t number = 0;
  bool known = false;
};

// Compared in order up to the terminator, so never read past it: the last
// text is "DD.MM.YYYY", whose terminator is its eleventh character. Written
// out, since the export asks this of every record it reads.
bool SameAsLast(const char* text, const LastDate& last) {
  static_assert(sizeof last.text == 11);
  const char* l = last.text;
  return last.known && text[0] == l[0] && text[1] == l[1] && text[2] == l[2] && text[3] == l[3] && text[4] == l[4] &&
         text[5] == l[5] && text[6] == l[6] && text[7] == l[7] && text[8] == l[8] && text[9] == l[9] &&
         text[10] == l[10];
}

int32_t SortNumberOfReportDay(const char* text, LastDate& last) {
  if (!text) return 0;
  if (SameAsLast(text, last)) return last.number;
  const int32_t number = SortNumberOfDate(text);
  if (FullFormNumber(text) >= 0) {
    std::memcpy(last.text, text, sizeof last.text);
    last.number = number;
    last.known = true;
  }
  return number;
}

// Formats into `out`, which has `room` bytes; the fields are in range, so the
// text always fits.
template <typename... Values>
void FormatInto(char* out, std::size_t room, const char* format, Values... values) {
  char text[64];
  std::snprintf(text, sizeof text, format, values...);
  std::strncpy(out, text, room - 1);
  out[room - 1] = '\0';
}

void WriteHostDate(const Day& d, char* date) {
  FormatInto(date, kDateRoom, "%02d.%02d.%04d", calendar::DayOfMonth(d), calendar::MonthOf(d), calendar::YearOf(d));
}

// The day of the clock as it stands, also when it is no valid day.
Day DayOfClock(const Clock& clock) {
  return Day{std::chrono::year{clock.year}, std::chrono::month{static_cast<unsigned>(clock.month)},
             std::chrono::day{static_cast<unsigned>(clock.day)}};
}

Clock Now() {
  const HostOptions& options = detail::State().options;
  if (options.now) return *options.now;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  system::LocalTimeOf(now, local);
  return Clock{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

void Store(int16_t* to, int value) {
  if (to) *to = static_cast<int16_t>(value);
}

bool SplitTime(const char* text, int16_t* a, int16_t* b, int16_t* c) {
  if (!text) return false;
  std::string_view rest = detail::TrimBlanks(text);
  int hour = 0, minute = 0, second = 0, digits = 0;
  if (!ReadNumber(rest, 2, hour, digits) || !ReadSeparator(rest, ':') || !ReadNumber(rest, 2, minute, digits))
    return false;
  if (!rest.empty() && (!ReadSeparator(rest, ':') || !ReadNumber(rest, 2, second, digits) || !rest.empty()))
    return false;
  if (hour > 23 || minute > 59 || second > 59) return false;
  Store(a, hour), Store(b, minute), Store(c, second);
  return true;
}

bool SplitDate(const char* text, int16_t* a, int16_t* b, int16_t* c) {
  const auto day = ParseHostDate(text);
  if (!day) return false;
  Store(a, calendar::YearOf(*day)), Store(b, calendar::MonthOf(*day)), Store(c, calendar::DayOfMonth(*day));
  return true;
}

// ---------------------------------------------------------------------------
// The services
// ---------------------------------------------------------------------------

uint32_t VELDRA_STDCALL BuildDateNumber(const char* text) {
  return text ? BuildDateNumberOf(text) : detail::State().options.buildDate;
}

char* VELDRA_STDCALL Today(char* date) {
  if (!date) return date;
  const Clock now = Now();
  WriteHostDate(DayOfClock(now), date);
  return date;
}

char* VELDRA_STDCALL CurrentTime(char* time, int /*flags*/) {
  if (!time) return time;
  const Clock now = Now();
  FormatInto(time, kTimeRoom, "%02d:%02d:%02d", now.hour, now.minute, now.second);
  return time;
}

// 0 when split; otherwise non-zero, and the three numbers are 0.
int VELDRA_STDCALL SplitDateTime(const char* text, int mode, int16_t* a, int16_t* b, int16_t* c) {
  const bool split = mode == host::kSplitDate   ? SplitDate(text, a, b, c)
                     : mode == host::kSplitTime ? SplitTime(text, a, b, c)
                                                : false;
  if (split) return kDone;
  Store(a, 0), Store(b, 0), Store(c, 0);
  return kFailed;
}

int VELDRA_STDCALL CompareDates(const char* a, const char* b) {
  faults::RaiseIfPlanned(faults::RaisingService::kDateCompare);
  static LastDate reportDay;
  const int32_t first = SortNumberOfDate(a);
  const int32_t second = SortNumberOfReportDay(b, reportDay);
  return first < second ? -1 : first > second ? 1 : 0;
}

// A date that is no valid day, or a result outside the years 1 to 9999,
// leaves the text as it was.
char* VELDRA_STDCALL AddDays(char* date, int days) {
  const auto day = ParseHostDate(date);
  if (!day) return date;
  const auto moved = calendar::AddDays(*day, days);
  if (!moved) return date;
  WriteHostDate(*moved, date);
  return date;
}

// "DD-MM-YYYY" to a host date, 0 when valid; otherwise the date is left
// empty (which compares before every valid day) and the result is non-zero.
int VELDRA_STDCALL DateFromText(char* date, const char* text) {
  if (!date) return kFailed;
  const auto day = ParseDay(text, '-', false);
  if (!day) {
    date[0] = '\0';
    return kFailed;
  }
  WriteHostDate(*day, date);
  return kDone;
}

VELDRA_PROVIDE_SERVICE(BuildDateNumber, &BuildDateNumber);
VELDRA_PROVIDE_SERVICE(Today, &Today);
VELDRA_PROVIDE_SERVICE(CurrentTime, &CurrentTime);
VELDRA_PROVIDE_SERVICE(SplitDateTime, &SplitDateTime);
VELDRA_PROVIDE_SERVICE(CompareDates, &CompareDates);
VELDRA_PROVIDE_SERVICE(AddDays, &AddDays);
VELDRA_PROVIDE_SERVICE(DateFromText, &DateFromText);

}  // namespace

uint32_t BuildDateNumberOf(const char* text) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (!text) return 0;
  char month[4] = {};
  int day = 0, year = 0, consumed = 0;
  if (std::sscanf(text, "%3s %d %d%n", month, &day, &year, &consumed) != 3) return 0;
  if (text[consumed] != '\0' && !std::isspace(static_cast<unsigned char>(text[consumed]))) return 0;
  for (int m = 0; m < 12; ++m) {
    if (!detail::EqualsIgnoringCase(month, kMonths[m])) continue;
    const auto d = calendar::DayOf(year, m + 1, day);
    if (!d) return 0;
    return static_cast<uint32_t>(calendar::SortNumber(*d));
  }
  return 0;
}

}  // namespace veldra::hostlib
