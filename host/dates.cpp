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
#include "host/host_internal.h"
#include "host/service_registry.h"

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

// The export compares a date field of every record it reads with its fixed
// report day, and records of one day follow each other. So each argument of
// the comparison remembers the last text of the books' own form
// ("DD.MM.YYYY", 10 characters) that it read and its number, and reads a
// text only when it differs.
struct LastDate {
  char text[10] = {};
  int32_t number = 0;
  bool known = false;
};

// The texts are looked at character by character, stopping at the first
// difference, so a shorter text is never read past its terminator.
bool SameAsLast(const char* text, const LastDate& last) {
  if (!last.known) return false;
  for (std::size_t i = 0; i < sizeof last.text; ++i)
    if (text[i] != last.text[i]) return false;
  return text[sizeof last.text] == '\0';
}

// "DD.MM.YYYY" and nothing more; stops at the first character out of place.
bool IsFullForm(const char* text) {
  for (int i = 0; i < 10; ++i) {
    const char c = text[i];
    if (i == 2 || i == 5 ? c != '.' : (c < '0' || c > '9')) return false;
  }
  return text[10] == '\0';
}

int DigitsAt(const char* text, int count) {
  int number = 0;
  for (int i = 0; i < count; ++i) number = number * 10 + (text[i] - '0');
  return number;
}

int32_t SortNumberOf(const char* text, LastDate& last) {
  if (!text) return 0;
  if (SameAsLast(text, last)) return last.number;
  if (!IsFullForm(text)) return SortNumberOf(text);
  std::memcpy(last.text, text, sizeof last.text);
  last.number = calendar::SortNumberOrZero(DigitsAt(text + 6, 4), DigitsAt(text + 3, 2), DigitsAt(text, 2));
  last.known = true;
  return last.number;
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
  localtime_r(&now, &local);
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
  static LastDate lastFirst, lastSecond;
  const int32_t first = SortNumberOf(a, lastFirst);
  const int32_t second = SortNumberOf(b, lastSecond);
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
