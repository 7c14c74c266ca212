#include "run/daily_run.h"

#include <cstdio>
#include <cstring>

#include "binding/host_binding.h"
#include "binding/host_date.h"
#include "export/day_export.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "transfer/ftp_exchange.h"
#include "transfer/missing_days.h"

namespace kdwexport::run {
namespace {

constexpr unsigned kFinalNoticeMilliseconds = 2000;

// The final notice of a run that left a day not exported: that day was
// reported in its own message and is exported by the next run.
constexpr char kIncomplete[] =
    "Eksport niekompletny! Dni, ktorych nie udalo sie wyeksportowac, zostana wyeksportowane przy nastepnym eksporcie.";

// The notice of a run whose exchange left export files unsent.
constexpr char kFilesWaiting[] =
    "Nie wyslano plikow eksportu do KDW: %d. Czekaja w folderze eksportu i zostana wyslane przy nastepnym "
    "eksporcie.";

// The stored report day, when its text fits a host date. A value cut to the
// room would be a different text; whether the host reads it as a day shows
// when the day loop splits it for the file name.
bool ReadStoredReportDay(char (&day)[binding::kHostDateRoom]) {
  char stored[64] = {};
  if (!settings::ReadText("OstatniRaport", "DataRaportu", stored, sizeof stored)) return false;
  if (std::strlen(stored) >= sizeof day) return false;
  std::memcpy(day, stored, sizeof day);
  return true;
}

}  // namespace

bool RunExport(job::ExportJob& job, int unattended) {
  using binding::kHostDateRoom;
  using exporting::ExportDay;
  char lastDay[kHostDateRoom] = {};
  binding::Yesterday(lastDay);

  // Without a stored day the run starts with yesterday; nothing is written
  // at this point. A stored text that is no date counts as no stored day.
  char reportDay[kHostDateRoom] = {};
  bool fromStoredKey = ReadStoredReportDay(reportDay);
  if (!fromStoredKey) std::memcpy(reportDay, lastDay, sizeof reportDay);

  // A day that could not be exported is not recorded: the loop stops there
  // and the next run starts with that day.
  bool complete = true;
  while (hostsvc::CompareDates(reportDay, lastDay) <= 0) {
    bool noSuchDay = false;
    if (!ExportDay(job, reportDay, &noSuchDay)) {
      if (noSuchDay && fromStoredKey) {
        fromStoredKey = false;
        std::memcpy(reportDay, lastDay, sizeof reportDay);
        continue;
      }
      complete = false;
      break;
    }
    fromStoredKey = false;
    settings::WriteText("OstatniRaport", "DataRaportu", reportDay);
    char exported[kHostDateRoom];
    std::memcpy(exported, reportDay, sizeof exported);
    hostsvc::AddDays(reportDay, 1);
    // A day that does not advance (a date the host cannot read) would be
    // exported for ever.
    if (hostsvc::CompareDates(reportDay, exported) <= 0) break;
  }

  // Requests that could not be met stay requested: in the missing-days
  // file, and in the chain's new file that the exchange fetches over it.
  transfer::RequestedDays stillRequested;
  const bool requestsMet = transfer::ForEachRequestedDay(
      reportDay, [&job](const char* day) { return ExportDay(job, day); }, &stillRequested);
  const bool allSent = transfer::ExchangeWithServer(job, unattended, stillRequested);

  hostsvc::MessageBox("Uwaga", complete && requestsMet ? "Eksport zakonczono." : kIncomplete, host::kStyleNotice);
  platform::Pause(kFinalNoticeMilliseconds);
  hostsvc::CloseNotice();
  // Files that the exchange could not deliver wait here for the next run;
  // the shop is told how many, after the run's own notice.
  if (!allSent) {
    const int waiting = transfer::CountPendingFiles();
    if (waiting > 0) {
      char text[200];
      std::snprintf(text, sizeof text, kFilesWaiting, waiting);
      hostsvc::ShowMessage(text);
    }
  }
  return true;
}

}  // namespace kdwexport::run
