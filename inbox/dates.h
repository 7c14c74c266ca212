// Calendar days as "YYYY-MM-DD" texts and the day numbers that step them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kdw::inbox {

// Days since 1970-01-01 of a proleptic Gregorian day.
long DayNumber(int year, int month, int day);

// The day of a day number, "YYYY-MM-DD".
std::string DayText(long number);

// The day number of "YYYY-MM-DD", when it is a real day.
std::optional<long> ParseDay(std::string_view text);

// Today in the machine's local time, "YYYY-MM-DD".
std::string LocalToday();

// Now in UTC, "YYYY-MM-DD HH:MM:SS".
std::string UtcNow();

}  // namespace kdw::inbox
