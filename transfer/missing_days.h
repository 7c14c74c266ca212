// The missing-days file: the chain's request to export days again.
#pragma once

#include <cstddef>

#include "settings/export_job.h"

namespace veldra::transfer {

// Room for the missing-days file name: a shop code of up to 7 characters,
// "_braki.kdw" and the terminator.
inline constexpr std::size_t kMissingDaysNameRoom = 32;

// "%6s_braki.kdw" filled with the shop code, into `room` bytes.
void MissingDaysFileName(char* dest, std::size_t room);

// Exports every day that the missing-days file requests, then deletes the
// file. `dayBuffer` (12 bytes) is overwritten with each requested day.
void ReexportRequestedDays(settings::ExportJob& job, char* dayBuffer);

// True when `line` requests a day in the accepted range; the day buffer then
// holds it. With eight characters or more the buffer is set even when false.
bool RequestedDayFromLine(char* dayBuffer, const char* line);

}  // namespace veldra::transfer
