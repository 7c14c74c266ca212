/*
 * Converts between calendar days as texts and counts of days since 1970-01-01, so that the next
 * day is simply the count plus one. ParseDay and DayNumber lead to the count, DayText leads back,
 * and the two clock functions give the present as text.
 */
#include "inbox/dates.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kdw::inbox {

namespace chrono = std::chrono;

// Takes its parts unchecked; a day that comes as text goes through ParseDay instead. 1970-02-01
// gives 31.
long DayNumber(int year, int month, int day) {
  const chrono::year_month_day made{chrono::year{year}, chrono::month{static_cast<unsigned>(month)},
                                    chrono::day{static_cast<unsigned>(day)}};
  return chrono::sys_days{made}.time_since_epoch().count();
}

std::string DayText(long number) {
  const chrono::year_month_day day{chrono::sys_days{chrono::days{number}}};
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()));
  return text;
}

std::optional<long> ParseDay(std::string_view text) {
  // The length is tested first, so the fixed positions below lie inside the text.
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
  const chrono::year_month_day day{chrono::year{parts[0]}, chrono::month{static_cast<unsigned>(parts[1])},
                                   chrono::day{static_cast<unsigned>(parts[2])}};
  // ok() knows the months' lengths and leap years: 2024-02-29 passes, 2023-02-29 does not.
  if (parts[0] < 1 || !day.ok()) return std::nullopt;
  return chrono::sys_days{day}.time_since_epoch().count();
}

std::string LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // std::tm counts years from 1900 and months from 0.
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
