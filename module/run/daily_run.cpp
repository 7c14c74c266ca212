#include "run/daily_run.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "binding/host_binding.h"
#include "binding/host_date.h"
#include "export/day_export.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "transfer/ftp_exchange.h"
#include "transfer/missing_days.h"

namespace kdwexport::run {
namespace {

using binding::kHostDateRoom;
using exporting::DayOutcome;

constexpr unsigned kFinalNoticeMilliseconds = 2000;

// The final notice of a run that left a day not exported: that day was
// reported in its own message and is exported by the next run.
constexpr char kIncomplete[] =
    "Eksport niekompletny! Dni, ktorych nie udalo sie wyeksportowac, zostana wyeksportowane przy nastepnym eksporcie.";

// The notice of a run whose exchange left export files unsent.
constexpr char kFilesWaiting[] =
    "Nie wyslano plikow eksportu do KDW: %d. Czekaja w folderze eksportu i zostana wyslane przy nastepnym "
    "eksporcie.";

// The notice of a run that could not list the export folder after an
// exchange that did not deliver every file.
constexpr char kFolderNotListed[] =
    "Nie udalo sie odczytac zawartosci folderu eksportu, wiec nie wiadomo, ile plikow eksportu czeka na wyslanie "
    "do KDW. Czekajace pliki zostana wyslane przy nastepnym eksporcie.";

// The days that stay requested in the missing-days file because this run
// could not export them.
constexpr char kDaysWaiting[] =
    "Dni czekajace na eksport do KDW: %s. Eksport tych dni bedzie ponawiany przy kazdym nastepnym eksporcie.";
// Days named in that message; the rest are counted.
constexpr std::size_t kDaysNamed = 10;

// A stored last-report day after yesterday: the computer's clock is, or
// was, wrong.
constexpr char kStoredDayAhead[] =
    "Ostatni wyeksportowany dzien zapisany w KDW.ini (DataRaportu=%s) jest pozniejszy niz wczoraj, a dzisiaj "
    "wedlug komputera jest %s. Sprawdz date i zegar komputera; dni do wczoraj nie zostaly wyeksportowane.";

// The stored report day, when its text fits a host date. A value cut to the
// room would be a different text; whether the host reads it as a day shows
// when the day loop splits it for the file name.
bool ReadStoredReportDay(char (&day)[kHostDateRoom]) {
  char stored[64] = {};
  if (!settings::ReadText("OstatniRaport", "DataRaportu", stored, sizeof stored)) return false;
  if (std::strlen(stored) >= sizeof day) return false;
  std::memcpy(day, stored, sizeof day);
  return true;
}

// A host date as the missing-days file names it (YYYYMMDD).
std::string RequestOf(const char* day);

// Names a stored day after yesterday beside the computer's date; a text that
// is no day is passed over.
void TellStoredDayAhead(const char* storedDay) {
  if (RequestOf(storedDay) == "00000000") return;
  char today[kHostDateRoom] = {};
  hostsvc::Today(today);
  char text[400];
  std::snprintf(text, sizeof text, kStoredDayAhead, storedDay, today);
  hostsvc::ShowMessage(text);
}

// A host date as the missing-days file names it (YYYYMMDD).
std::string RequestOf(const char* day) {
  int16_t year = 0, month = 0, dayOfMonth = 0;
  hostsvc::SplitDateTime(day, host::kSplitDate, &year, &month, &dayOfMonth);
  char text[24];
  std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, dayOfMonth);
  return text;
}

// A request (YYYYMMDD) as the shop reads a day: DD.MM.YYYY.
std::string ShownDay(const std::string& request) {
  if (request.size() < 8) return request;
  return request.substr(6, 2) + "." + request.substr(4, 2) + "." + request.substr(0, 4);
}

// What the run learnt on its way, for its end.
struct RunState {
  bool complete = true;  // every day the run meant to export was exported
  bool stopped = false;  // KDW.ini could not be read: nothing more is done
  // Days held back by the day loop (host date texts): they are requested
  // in the missing-days file already and are not tried again in this run.
  std::set<std::string> held;
};

// The day loop: every day from the stored one up to yesterday. A day that
// could not be read is held back in the missing-days file and the loop goes
// on; a day that could not be written, books that cannot be reached and an
// unreadable KDW.ini stop the loop, and the day is not recorded.
void ExportReportDays(job::ExportJob& job, char (&reportDay)[kHostDateRoom], RunState& state) {
  char lastDay[kHostDateRoom] = {};
  binding::Yesterday(lastDay);

  // Without a stored day the run starts with yesterday; nothing is written
  // at this point. A stored text that is no date counts as no stored day.
  bool fromStoredKey = ReadStoredReportDay(reportDay);
  if (settings::FileUnreadable()) {
    state.stopped = true;
    return;
  }
  if (!fromStoredKey) std::memcpy(reportDay, lastDay, sizeof reportDay);

  for (bool first = true;; first = false) {
    if (hostsvc::CompareDates(reportDay, lastDay) > 0) {
      // A stored day after yesterday: the loop has nothing to export.
      if (first && fromStoredKey) TellStoredDayAhead(reportDay);
      return;
    }
    DayOutcome outcome = DayOutcome::kExported;
    exporting::ExportDay(job, reportDay, &outcome);
    if (outcome == DayOutcome::kNoSuchDay && fromStoredKey) {
      fromStoredKey = false;
      std::memcpy(reportDay, lastDay, sizeof reportDay);
      continue;
    }
    if (outcome == DayOutcome::kSettingsUnreadable) {
      state.stopped = true;
      return;
    }
    if (outcome == DayOutcome::kBooksUnreadable) {
      // The day waits in the missing-days file before the stored day moves
      // past it; when it cannot be put there, the loop stops at it.
      state.complete = false;
      if (!transfer::AddRequestedDays({RequestOf(reportDay)})) return;
      state.held.insert(reportDay);
    } else if (outcome != DayOutcome::kExported) {
      state.complete = false;
      return;
    }
    fromStoredKey = false;
    settings::WriteText("OstatniRaport", "DataRaportu", reportDay);
    char exported[kHostDateRoom];
    std::memcpy(exported, reportDay, sizeof exported);
    hostsvc::AddDays(reportDay, 1);
    // A day that does not advance (a date the host cannot read) would be
    // exported for ever.
    if (hostsvc::CompareDates(reportDay, exported) <= 0) return;
  }
}

void ShowDaysWaiting(const transfer::RequestedDays& days) {
  if (days.empty()) return;
  std::string named;
  for (std::size_t i = 0; i < days.size() && i < kDaysNamed; ++i) named += (i > 0 ? ", " : "") + ShownDay(days[i]);
  if (days.size() > kDaysNamed) named += " i " + std::to_string(days.size() - kDaysNamed) + " innych";
  char text[600];
  std::snprintf(text, sizeof text, kDaysWaiting, named.c_str());
  hostsvc::ShowMessage(text);
}

}  // namespace

bool RunExport(job::ExportJob& job, int unattended) {
  RunState state;
  char reportDay[kHostDateRoom] = {};
  // The job's settings came from KDW.ini first.
  state.stopped = settings::FileUnreadable();
  if (!state.stopped) ExportReportDays(job, reportDay, state);

  // Requests that could not be met stay requested: in the missing-days
  // file, and in the chain's new file that the exchange fetches over it.
  transfer::RequestedDays stillRequested;
  bool allSent = true;
  if (!state.stopped) {
    const bool requestsMet = transfer::ForEachRequestedDay(
        reportDay,
        [&job, &state](const char* day) { return state.held.count(day) == 0 && exporting::ExportDay(job, day); },
        &stillRequested);
    state.complete = state.complete && requestsMet;
    state.stopped = settings::FileUnreadable();
  }
  if (!state.stopped) allSent = transfer::ExchangeWithServer(job, unattended, stillRequested);
  const bool finished = state.complete && !state.stopped && !settings::FileUnreadable();

  hostsvc::MessageBox("Uwaga", finished ? "Eksport zakonczono." : kIncomplete, host::kStyleNotice);
  platform::Pause(kFinalNoticeMilliseconds);
  hostsvc::CloseNotice();
  // Files that the exchange could not deliver wait here for the next run;
  // the shop is told how many, after the run's own notice.
  if (!allSent) {
    const int waiting = transfer::CountPendingFiles();
    if (waiting < 0) hostsvc::ShowMessage(kFolderNotListed);
    if (waiting > 0) {
      char text[200];
      std::snprintf(text, sizeof text, kFilesWaiting, waiting);
      hostsvc::ShowMessage(text);
    }
  }
  ShowDaysWaiting(stillRequested);
  if (!state.stopped) settings::TellDefaultShopCodes();
  return true;
}

}  // namespace kdwexport::run
