// The missing-days file: the chain's request to export days again.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kdwexport::transfer {

// Room for the missing-days file name: a shop code of up to 7 characters,
// "_braki.kdw" and the terminator.
inline constexpr std::size_t kMissingDaysNameRoom = 32;

// "%6s_braki.kdw" filled with the shop code, into `room` bytes.
void MissingDaysFileName(char* dest, std::size_t room);

// What the run does with one requested day: true when the day was exported.
using RequestedDayExport = std::function<bool(const char* day)>;

// Days as the missing-days file names them: YYYYMMDD.
using RequestedDays = std::vector<std::string>;

// Hands every day that the missing-days file requests to `exportDay`, in
// the file's order and each day once however often it is named, then deletes
// the file. `dayBuffer` (12 bytes) is overwritten with each requested day.
// A day that was not exported, and a day that by the computer's date has
// not yet ended (told once), stay requested: the file is then kept,
// holding only such days, they are added to `stillRequested` when given,
// and the result is false.
bool ForEachRequestedDay(char* dayBuffer, const RequestedDayExport& exportDay, RequestedDays* stillRequested = nullptr);

// The missing-days file (the chain's new one once it was fetched) requests
// the days it names and `days` as well, each day once (its own days first,
// in its order); without a file, one is made. False when the file could not
// be written: it then stays as it was.
bool AddRequestedDays(const RequestedDays& days);

// True when `line` requests a day in the accepted range; the day buffer then
// holds it. With eight characters or more the buffer is set even when false.
bool RequestedDayFromLine(char* dayBuffer, const char* line);

}  // namespace kdwexport::transfer
