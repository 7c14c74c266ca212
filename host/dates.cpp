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
#include <string_view>

#include "host/host_internal.h"
#include "host/service_registry.h"
#include "host/system/system.h"

namespace veldra::hostlib {

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr std::size_t kDateRoom = 12;
constexpr std::size_t kTimeRoom = 16;

struct Day {
  int year, month, day;
};

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

bool IsValid(const Day& d) {
  return d.year >= 1 && d.year <= 9999 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
         d.day <= DaysInMonth(d.year, d.month);
}

// Days since 1 March of year 0 (proleptic Gregorian calendar).
long SerialOf(const Day& d) {
  const int y = d.month <= 2 ? d.year - 1 : d.year;
  const int era = y / 400;
  const int yearOfEra = y - era * 400;
  const int monthFromMarch = (d.month + 9) % 12;
  const int dayOfYear = (153 * monthFromMarch + 2) / 5 + d.day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return static_cast<long>(era) * 146097 + dayOfEra;
}

Day DayOf(long serial) {
  const long era = serial / 146097;
  const long dayOfEra = serial - era * 146097;
  const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long monthFromMarch = (5 * dayOfYear + 2) / 153;
  Day d{};
  d.day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  d.month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  d.year = static_cast<int>(yearOfEra + era * 400 + (d.month <= 2 ? 1 : 0));
  return d;
}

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
  Day d{};
  int digits = 0;
  if (!ReadNumber(rest, 2, d.day, digits) || !ReadSeparator(rest, separator)) return std::nullopt;
  if (!ReadNumber(rest, 2, d.month, digits) || !ReadSeparator(rest, separator)) return std::nullopt;
  if (!ReadNumber(rest, 4, d.year, digits) || !rest.empty()) return std::nullopt;
  if (digits == 2 && twoDigitYear)
    d.year += 2000;
  else if (digits != 4)
    return std::nullopt;
  if (!IsValid(d)) return std::nullopt;
  return d;
}

std::optional<Day> ParseHostDate(const char* text) { return ParseDay(text, '.', true); }

// Formats into `out`, which has `room` bytes; the fields are in range, so the
// text always fits.
template <typename... Values>
void FormatInto(char* out, std::size_t room, const char* format, Values... values) {
  char text[64];
  std::snprintf(text, sizeof text, format, values...);
  std::strncpy(out, text, room - 1);
  out[room - 1] = '\0';
}

void WriteHostDate(const Day& d, char* date) { FormatInto(date, kDateRoom, "%02d.%02d.%04d", d.day, d.month, d.year); }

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
  Store(a, day->year), Store(b, day->month), Store(c, day->day);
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
  WriteHostDate(Day{now.year, now.month, now.day}, date);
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
  const auto first = ParseHostDate(a);
  const auto second = ParseHostDate(b);
  if (!first || !second) return (first ? 1 : 0) - (second ? 1 : 0);
  const long difference = SerialOf(*first) - SerialOf(*second);
  return difference < 0 ? -1 : difference > 0 ? 1 : 0;
}

// A date that is no valid day, or a result outside the years 1 to 9999,
// leaves the text as it was.
char* VELDRA_STDCALL AddDays(char* date, int days) {
  const auto day = ParseHostDate(date);
  if (!day) return date;
  const long serial = SerialOf(*day) + days;
  if (serial < SerialOf(Day{1, 1, 1}) || serial > SerialOf(Day{9999, 12, 31})) return date;
  WriteHostDate(DayOf(serial), date);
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
    const Day d{year, m + 1, day};
    if (!IsValid(d)) return 0;
    return static_cast<uint32_t>(year * 10000 + (m + 1) * 100 + day);
  }
  return 0;
}

}  // namespace veldra::hostlib
