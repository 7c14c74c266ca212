/*
 * Turns calendar days into day numbers and back by arithmetic on 400-year cycles, and reads the
 * clock for today and now. DayText undoes DayNumber, so a day is stepped by parsing it, adding to
 * its number and writing the sum as text. ParseDay lets only real days reach that arithmetic,
 * which checks nothing itself.
 */
#include "inbox/dates.h"

#include <cstdio>
#include <ctime>

namespace kdw::inbox {

namespace {

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` indexes the table, so it must be 1 to 12.
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

}  // namespace

long DayNumber(int year, int month, int day) {
  // Counted from 1 March so that the leap day ends the year.
  const int y = year - (month <= 2 ? 1 : 0);
  // Rounds down for negative years too, which keeps yearOfEra within 0 to 399: -1 gives era -1 and
  // yearOfEra 399.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yearOfEra = y - era * 400;
  const long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 400 years have 146097 days, and 719468 puts zero at 1970-01-01: era 4 and dayOfEra 135080 give
  // 584388 + 135080 - 719468 = 0.
  return era * 146097 + dayOfEra - 719468;
}

std::string DayText(long number) {
  const long z = number + 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long dayOfEra = z - era * 146097;
  // Takes out the leap days passed so far before dividing by 365. On the last day of an era,
  // (146096 - 100 + 4 - 1) / 365 is 399, where the plain division would give 400.
  const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long mp = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[48];
  std::snprintf(text, sizeof text, "%04ld-%02d-%02d", year, month, day);
  return text;
}

std::optional<long> ParseDay(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int parts[3] = {};
  const std::size_t starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
  for (int i = 0; i < 3; ++i) {
    for (std::size_t k = 0; k < lengths[i]; ++k) {
      const char c = text[starts[i] + k];
      if (c < '0' || c > '9') return std::nullopt;
      parts[i] = parts[i] * 10 + (c - '0');
    }
  }
  // The month is tested before DaysInMonth uses it as an index. 2024-02-29 passes, 2023-02-29 does
  // not.
  if (parts[0] < 1 || parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > DaysInMonth(parts[0], parts[1]))
    return std::nullopt;
  return DayNumber(parts[0], parts[1], parts[2]);
}

std::string LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return DayText(DayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  return text;
}

}  // namespace kdw::inbox
