#include "run/daily_run.h"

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

}  // namespace

bool RunExport(job::ExportJob& job, int unattended) {
  using binding::kHostDateRoom;
  using exporting::ExportDay;
  char lastDay[kHostDateRoom] = {};
  binding::Yesterday(lastDay);

  // Without a stored day the run starts with yesterday; nothing is written
  // at this point.
  char reportDay[kHostDateRoom] = {};
  if (!settings::ReadText("OstatniRaport", "DataRaportu", reportDay, sizeof reportDay))
    std::memcpy(reportDay, lastDay, sizeof reportDay);

  while (hostsvc::CompareDates(reportDay, lastDay) <= 0) {
    ExportDay(job, reportDay);
    settings::WriteText("OstatniRaport", "DataRaportu", reportDay);
    char exported[kHostDateRoom];
    std::memcpy(exported, reportDay, sizeof exported);
    hostsvc::AddDays(reportDay, 1);
    // A day that does not advance (a date the host cannot read) would be
    // exported for ever.
    if (hostsvc::CompareDates(reportDay, exported) <= 0) break;
  }

  transfer::ForEachRequestedDay(reportDay, [&job](const char* day) { return ExportDay(job, day); });
  transfer::ExchangeWithServer(job, unattended);

  hostsvc::MessageBox("Uwaga", "Eksport zakonczono.", host::kStyleNotice);
  platform::Pause(kFinalNoticeMilliseconds);
  hostsvc::CloseNotice();
  return true;
}

}  // namespace kdwexport::run
