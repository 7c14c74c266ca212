// The one calendar of the stand-in host and its tools: days of the
// proleptic Gregorian calendar from 1 January of year 1 to 31 December 9999,
// with std::chrono doing the arithmetic, and the two texts of a day that the
// books and the command lines use ("DD.MM.YYYY" and "YYYY-MM-DD").
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace veldra::calendar {

using Day = std::chrono::year_month_day;

inline constexpr int kFirstYear = 1;
inline constexpr int kLastYear = 9999;

inline int YearOf(const Day& day) { return static_cast<int>(day.year()); }
inline int MonthOf(const Day& day) { return static_cast<int>(static_cast<unsigned>(day.month())); }
inline int DayOfMonth(const Day& day) { return static_cast<int>(static_cast<unsigned>(day.day())); }

// The day of these numbers; nullopt when there is no such day.
inline std::optional<Day> DayOf(int year, int month, int day) {
  if (year < kFirstYear || year > kLastYear || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  const Day made{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                 std::chrono::day{static_cast<unsigned>(day)}};
  if (day > 28 && !made.ok()) return std::nullopt;  // every month has the first 28 days
  return made;
}

inline bool IsDay(int year, int month, int day) { return DayOf(year, month, day).has_value(); }

// Days since 1 January 1970 (negative before), and back.
inline long DayNumber(const Day& day) { return std::chrono::sys_days{day}.time_since_epoch().count(); }
inline Day DayOfNumber(long number) { return Day{std::chrono::sys_days{std::chrono::days{number}}}; }

// The day `days` later (earlier when negative); nullopt outside the years 1 to 9999.
inline std::optional<Day> AddDays(const Day& day, long days) {
  const Day moved = DayOfNumber(DayNumber(day) + days);
  if (YearOf(moved) < kFirstYear || YearOf(moved) > kLastYear) return std::nullopt;
  return moved;
}

// 0 for Sunday up to 6 for Saturday, as the system's local time counts.
inline int Weekday(const Day& day) {
  return static_cast<int>(std::chrono::weekday{std::chrono::sys_days{day}}.c_encoding());
}

// YYYYMMDD as one number: ordered as the days are.
inline int32_t SortNumber(const Day& day) { return YearOf(day) * 10000 + MonthOf(day) * 100 + DayOfMonth(day); }

// The same for a day given by its numbers, 0 when there is no such day (so
// below every day). Made for comparing many dates: no day is built for the
// first 28 days of a month, which every month has.
inline int32_t SortNumberOrZero(int year, int month, int day) {
  if (year < kFirstYear || year > kLastYear || month < 1 || month > 12 || day < 1 || day > 31) return 0;
  if (day > 28 && !DayOf(year, month, day)) return 0;
  return year * 10000 + month * 100 + day;
}

// "DD.MM.YYYY".
inline std::string HostText(const Day& day) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", DayOfMonth(day), MonthOf(day), YearOf(day));
  return text;
}

// "YYYY-MM-DD".
inline std::string IsoText(const Day& day) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", YearOf(day), MonthOf(day), DayOfMonth(day));
  return text;
}

}  // namespace veldra::calendar
