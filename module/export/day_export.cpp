// One report day: its collectors, its writers and its export file.
#include "export/day_export.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "binding/clean_up.h"
#include "binding/host_binding.h"
#include "binding/host_file.h"
#include "collect/collectors.h"
#include "contract/host_tables.h"
#include "export/section_writers.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace kdwexport::exporting {
namespace {

constexpr char kOpenFailed[] = "Nie udalo sie otworzyc zbioru do eksportu danych";

// An export file while it is being written. It lies under a name that the
// upload mask does not match and gets its final name only once it is
// complete and closed, so a run that breaks off never leaves a partial file
// for the upload; an unfinished file is removed.
class PendingExportFile {
 public:
  explicit PendingExportFile(const std::string& finalName)
      : finalName_(finalName), partName_(finalName + ".part"), file_(partName_.c_str(), "wt") {}
  ~PendingExportFile() noexcept(false) {
    if (completed_ || !opened_) return;
    // The unfinished file goes, whatever happens to its close.
    binding::CleanUp remove([this] { platform::DeleteFile(partName_.c_str()); });
    binding::ReleaseFromDestructor([this] { file_.Close(); });
  }
  PendingExportFile(const PendingExportFile&) = delete;
  PendingExportFile& operator=(const PendingExportFile&) = delete;

  host::HostFile* get() const { return file_.get(); }

  // Closes the file and gives it its final name, replacing an earlier file
  // of that name.
  bool Complete() {
    file_.Close();
    completed_ = true;
    if (platform::ReplaceFile(partName_.c_str(), finalName_.c_str())) return true;
    platform::DeleteFile(partName_.c_str());
    return false;
  }

 private:
  std::string finalName_;
  std::string partName_;
  binding::HostFileHandle file_;
  bool opened_ = file_.get() != nullptr;
  bool completed_ = false;
};

void RunCollectors(job::ExportJob& job, const char* reportDay) {
  collect::PrzegladajTzak(job, reportDay, host::tables::kPurchaseHeaders);
  collect::PrzegladajTspr(job, reportDay, host::tables::kInvoiceHeaders);
  collect::PrzegladajTspr(job, reportDay, host::tables::kReceiptHeaders);
  collect::PrzegladajKorekty(job, reportDay);
  collect::PrzegladajZwrotyDoParag(job, reportDay);
  if (job.zak.count > 0 || job.spr.count > 0) collect::ZbierzDaneTowMag(job, reportDay);
}

void RunWriters(host::HostFile* file, const job::ExportJob& job, const char* reportDay, const char* generatedAt,
                const char* stem) {
  WriteInfoSection(file, job, reportDay, generatedAt, stem);
  WriteTowSection(file, job);
  WriteZakSection(file, job);
  WriteSprSection(file, job);
  WriteMagSection(file, job);
  WriteBizSection(file, job);
}

}  // namespace

char* BuildExportFileName(char* stem, const char* reportDay) {
  char shop[8] = {};
  settings::ReadShopCode(shop);
  int16_t year = 0, month = 0, day = 0;
  hostsvc::SplitDateTime(reportDay, host::kSplitDate, &year, &month, &day);
  char time[host::kTimeRoom] = {};
  hostsvc::CurrentTime(time, host::kCurrentTimeFlags);
  int16_t hour = 0, minute = 0, second = 0;
  hostsvc::SplitDateTime(time, host::kSplitTime, &hour, &minute, &second);
  std::snprintf(stem, 260, "%4s_%6s_%6s_%04d%02d%02d_%02d%02d%02d", "QTRW", shop, "TW0001", year, month, day, hour,
                minute, second);
  return stem;
}

bool ExportDay(job::ExportJob& job, const char* reportDay) {
  char generatedAt[20];
  FormatTimestamp(generatedAt, platform::GetLocalTime());
  char stem[260];
  BuildExportFileName(stem, reportDay);
  const std::string name = std::string(stem) + ".DAT";

  PendingExportFile file(name);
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

}  // namespace kdwexport::exporting
