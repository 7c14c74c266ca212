#include "export/daily_run.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "collect/collectors.h"
#include "export/section_writers.h"
#include "platform/platform.h"
#include "plugin/clean_up.h"
#include "plugin/host_binding.h"
#include "settings/settings.h"
#include "transfer/ftp_exchange.h"
#include "transfer/missing_days.h"

namespace veldra::exporting {
namespace {

constexpr int kNoticeStyle = 512;
constexpr unsigned kFinalNoticeMilliseconds = 2000;
constexpr char kOpenFailed[] = "Nie udalo sie otworzyc zbioru do eksportu danych";

// An export file while it is being written. It lies under a name that the
// upload mask does not match and gets its final name only once it is
// complete and closed, so a run that breaks off never leaves a partial file
// for the upload; an unfinished file is removed.
class PendingExportFile {
 public:
  explicit PendingExportFile(const char* finalName) : finalName_(finalName), partName_(finalName_ + ".part") {
    file_ = hostsvc::OpenFile(partName_.c_str(), "wt", 64, 0, -1);
  }
  ~PendingExportFile() noexcept(false) {
    if (file_ == nullptr) return;
    host::HostFile* file = std::exchange(file_, nullptr);
    // The unfinished file goes whatever happens to its close.
    plugin::CleanUp remove([this] { platform::DeleteFile(partName_.c_str()); });
    plugin::ReleaseFromDestructor([file] { hostsvc::CloseFile(file); });
  }
  PendingExportFile(const PendingExportFile&) = delete;
  PendingExportFile& operator=(const PendingExportFile&) = delete;

  host::HostFile* get() const { return file_; }

  // Closes the file and gives it its final name, replacing an earlier file
  // of that name.
  bool Complete() {
    {
      // Should the close fail, the unfinished file is still removed.
      plugin::CleanUp remove([this] { platform::DeleteFile(partName_.c_str()); });
      hostsvc::CloseFile(std::exchange(file_, nullptr));
      remove.Dismiss();
    }
    if (platform::ReplaceFile(partName_.c_str(), finalName_.c_str())) return true;
    platform::DeleteFile(partName_.c_str());
    return false;
  }

 private:
  std::string finalName_;
  std::string partName_;
  host::HostFile* file_ = nullptr;
};

void RunCollectors(settings::ExportJob& job, const char* reportDay) {
  collect::PrzegladajTzak(job, reportDay, 713);
  collect::PrzegladajTspr(job, reportDay, 811);
  collect::PrzegladajTspr(job, reportDay, 24);
  collect::PrzegladajKorekty(job, reportDay);
  collect::PrzegladajZwrotyDoParag(job, reportDay);
  if (job.zak.count > 0 || job.spr.count > 0) collect::ZbierzDaneTowMag(job, reportDay);
}

void RunWriters(host::HostFile* file, const settings::ExportJob& job, const char* reportDay, const char* generatedAt,
                const char* stem) {
  WriteInfoSection(file, job, reportDay, generatedAt, stem);
  WriteTowSection(file, job);
  WriteZakSection(file, job);
  WriteSprSection(file, job);
  WriteMagSection(file, job);
  WriteBizSection(file, job);
}

bool Succeeded(int status) { return (status & 0xFFFF) == 0; }

}  // namespace

char* BuildExportFileName(char* stem, const char* reportDay) {
  char shop[8] = {};
  settings::ReadShopCode(shop);
  int16_t year = 0, month = 0, day = 0;
  hostsvc::SplitDateTime(reportDay, host::kSplitDate, &year, &month, &day);
  char time[16] = {};
  hostsvc::CurrentTime(time, 0);
  int16_t hour = 0, minute = 0, second = 0;
  hostsvc::SplitDateTime(time, host::kSplitTime, &hour, &minute, &second);
  std::snprintf(stem, 260, "%4s_%6s_%6s_%04d%02d%02d_%02d%02d%02d", "QTRW", shop, "TW0001", year, month, day, hour,
                minute, second);
  return stem;
}

bool ExportDay(settings::ExportJob& job, const char* reportDay) {
  const platform::LocalTime now = platform::GetLocalTime();
  char generatedAt[20];
  std::snprintf(generatedAt, sizeof generatedAt, "%04d-%02d-%02d:%02d:%02d:%02d", now.year, now.month, now.day,
                now.hour, now.minute, now.second);
  char stem[260];
  BuildExportFileName(stem, reportDay);
  const std::string name = std::string(stem) + ".DAT";

  PendingExportFile file(name.c_str());
  if (file.get() == nullptr) {
    hostsvc::ShowMessage(kOpenFailed);
    return false;
  }
  RunCollectors(job, reportDay);
  RunWriters(file.get(), job, reportDay, generatedAt, stem);
  job.Clear();
  if (!file.Complete()) {
    hostsvc::ShowMessage(kOpenFailed);
    return false;
  }
  return true;
}

bool RunExport(settings::ExportJob& job, int unattended) {
  char lastDay[kHostDateRoom] = {};
  hostsvc::Today(lastDay);
  hostsvc::AddDays(lastDay, -1);

  char reportDay[kHostDateRoom] = {};
  const int status = hostsvc::Profile(host::kProfileRead, settings::kSettingsFile, "OstatniRaport", "DataRaportu", "%s",
                                      reportDay, static_cast<uint32_t>(sizeof reportDay));
  if (!Succeeded(status)) std::memcpy(reportDay, lastDay, sizeof reportDay);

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

  transfer::ReexportRequestedDays(job, reportDay);
  transfer::ExchangeWithServer(job, unattended);

  hostsvc::MessageBox("Uwaga", "Eksport zakonczono.", kNoticeStyle);
  platform::Pause(kFinalNoticeMilliseconds);
  hostsvc::CloseNotice();
  return true;
}

}  // namespace veldra::exporting
