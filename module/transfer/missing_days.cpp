// The missing-days file: every line that names a day as YYYYMMDD asks for
// that day's export once more. The file is deleted once it has been read.
#include "transfer/missing_days.h"

#include <cstdio>
#include <cstring>

#include "binding/host_binding.h"
#include "binding/host_date.h"
#include "binding/host_file.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace kdwexport::transfer {

namespace {

// The first day that a request may name, as a host date text.
constexpr const char* kFirstRequestableDay = "01.01.01";

constexpr int kLineRoom = 260;
constexpr int kLineLimit = 259;

}  // namespace

void MissingDaysFileName(char* dest, std::size_t room) {
  char shop[8];
  settings::ReadShopCode(shop);
  std::snprintf(dest, room, "%6s_braki.kdw", shop);
}

bool RequestedDayFromLine(char* dayBuffer, const char* line) {
  if (std::strlen(line) < 8) return false;
  char text[11];
  std::snprintf(text, sizeof text, "%c%c-%c%c-%c%c%c%c", line[6], line[7], line[4], line[5], line[0], line[1], line[2],
                line[3]);
  // Cleared first, so that text the host cannot read as a day never leaves
  // an earlier request's day behind.
  dayBuffer[0] = 0;
  hostsvc::DateFromText(dayBuffer, text);
  if (hostsvc::CompareDates(dayBuffer, kFirstRequestableDay) < 0) return false;
  // The last day that a request may name is yesterday, the last day that
  // an export can cover.
  char last[binding::kHostDateRoom];
  binding::Yesterday(last);
  return hostsvc::CompareDates(last, dayBuffer) >= 0;
}

void ForEachRequestedDay(char* dayBuffer, const RequestedDayExport& exportDay) {
  char name[kMissingDaysNameRoom];
  MissingDaysFileName(name, sizeof name);
  binding::HostFileHandle file(name, "rt");
  if (!file) return;
  char line[kLineRoom];
  // The line-read service answers 0 at the end of the file and at a read
  // error alike: either ends the reading.
  while (hostsvc::ReadLine(file.get(), line, kLineLimit) != 0) {
    line[kLineLimit] = 0;
    hostsvc::CleanLine(line);
    if (RequestedDayFromLine(dayBuffer, line)) exportDay(dayBuffer);
  }
  file.Close();
  MissingDaysFileName(name, sizeof name);
  platform::DeleteFile(name);
}

}  // namespace kdwexport::transfer
