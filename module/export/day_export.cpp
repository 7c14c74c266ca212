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

constexpr char kNotWritten[] = "Nie udalo sie zapisac zbioru do eksportu danych %s";
constexpr char kBooksUnreadable[] = "Nie udalo sie odczytac zbioru %s\nDane dnia %s nie zostaly wyeksportowane.";

// An export file while it is being written. It lies under a name that the
// upload mask does not match and gets its final name only once every write
// and its close succeeded and its bytes are on the disk, so a full disk, a
// run that breaks off or a power cut after the run never leaves a partial
// file for the upload; an unfinished file is removed.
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

  // Closes the file and, when `written` and the close succeeded, puts it on
  // the disk and gives it its final name, replacing an earlier file of that
  // name; the day is recorded as exported only after this. Otherwise the
  // file is removed; false then.
  bool Complete(bool written) {
    const bool closed = file_.Close();
    completed_ = true;
    if (written && closed && platform::ReplaceFileOnDisk(partName_.c_str(), finalName_.c_str())) return true;
    platform::DeleteFile(partName_.c_str());
    return false;
  }

 private:
  std::string finalName_;
  std::string partName_;
  // Removed by the boundary should the run be left before this goes.
  binding::UnfinishedFileNote unfinished_{partName_};
  binding::HostFileHandle file_;
  bool opened_ = file_.get() != nullptr;
  bool completed_ = false;
};

// Shows `format` filled with the texts in the host's one-text message.
void ShowMessageOf(const char* format, const char* first, const char* second = "") {
  char text[600];
  std::snprintf(text, sizeof text, format, first, second);
  hostsvc::ShowMessage(text);
}

void RunCollectors(job::ExportJob& job, const char* reportDay) {
  collect::PrzegladajTzak(job, reportDay, host::tables::kPurchaseHeaders);
  collect::PrzegladajTspr(job, reportDay, host::tables::kInvoiceHeaders);
  collect::PrzegladajTspr(job, reportDay, host::tables::kReceiptHeaders);
  collect::PrzegladajKorekty(job, reportDay);
  collect::PrzegladajZwrotyDoParag(job, reportDay);
  if (job.zak.count > 0 || job.spr.count > 0) collect::ZbierzDaneTowMag(job, reportDay);
}

// The books file that keeps the collected day from being exported, or null.
const char* UnreadableBooks(const job::ExportJob& job) {
  if (job.unreadableBooks[0] != 0) return job.unreadableBooks;
  if (job.missingHeaderTables >= collect::kHeaderTableCount) return job.firstMissingHeaderTable;
  return nullptr;
}

// True when every line reached the file.
bool RunWriters(host::HostFile* file, const job::ExportJob& job, const char* reportDay, const char* generatedAt,
                const char* stem) {
  bool written = WriteInfoSection(file, job, reportDay, generatedAt, stem);
  written = WriteTowSection(file, job) && written;
  written = WriteZakSection(file, job) && written;
  written = WriteSprSection(file, job) && written;
  written = WriteMagSection(file, job) && written;
  written = WriteBizSection(file, job) && written;
  return written;
}

}  // namespace

namespace {

// The stem of BuildExportFileName; `year` receives the report day's year as
// the host's split service reads it (0: the text is no date).
char* BuildStem(char* stem, const char* reportDay, int16_t& year) {
  char shop[8] = {};
  settings::ReadShopCode(shop);
  int16_t month = 0, day = 0;
  year = 0;
  hostsvc::SplitDateTime(reportDay, host::kSplitDate, &year, &month, &day);
  char time[host::kTimeRoom] = {};
  hostsvc::CurrentTime(time, host::kCurrentTimeFlags);
  int16_t hour = 0, minute = 0, second = 0;
  hostsvc::SplitDateTime(time, host::kSplitTime, &hour, &minute, &second);
  std::snprintf(stem, 260, "%4s_%6s_%6s_%04d%02d%02d_%02d%02d%02d", "QTRW", shop, "TW0001", year, month, day, hour,
                minute, second);
  return stem;
}

}  // namespace

char* BuildExportFileName(char* stem, const char* reportDay) {
  int16_t year = 0;
  return BuildStem(stem, reportDay, year);
}

namespace {

DayOutcome ExportDayFile(job::ExportJob& job, const char* reportDay) {
  char generatedAt[20];
  FormatTimestamp(generatedAt, platform::GetLocalTime());
  char stem[260];
  int16_t year = 0;
  BuildStem(stem, reportDay, year);
  // A shop code that KDW.ini could not give would name the file with the
  // default one: no file is made.
  if (settings::FileUnreadable()) return DayOutcome::kSettingsUnreadable;
  // A text that the host cannot read as a day would name a file of no day
  // (..._00000000_...) with DATA_DANYCH 0000-00-00: nothing is written.
  if (year == 0) return DayOutcome::kNoSuchDay;
  const std::string name = std::string(stem) + ".DAT";

  PendingExportFile file(name);
  if (file.get() == nullptr) {
    hostsvc::ShowMessage(kOpenFailed);
    return DayOutcome::kFileNotWritten;
  }
  RunCollectors(job, reportDay);
  // A day whose books could not be read would be sent as a day without
  // those documents: it gets no file, and a later run tries it again. So
  // does a day whose books cannot be reached, where none of the header
  // tables is there.
  if (const char* unreadableBooks = UnreadableBooks(job)) {
    const std::string unreadable = unreadableBooks;
    const bool reached = job.missingHeaderTables < collect::kHeaderTableCount;
    job.Clear();
    file.Complete(false);
    ShowMessageOf(kBooksUnreadable, unreadable.c_str(), reportDay);
    return reached ? DayOutcome::kBooksUnreadable : DayOutcome::kBooksUnreachable;
  }
  const bool written = RunWriters(file.get(), job, reportDay, generatedAt, stem);
  job.Clear();
  // The INFO line's shop code and system name come from KDW.ini as well.
  if (settings::FileUnreadable()) {
    file.Complete(false);
    return DayOutcome::kSettingsUnreadable;
  }
  if (!file.Complete(written)) {
    ShowMessageOf(kNotWritten, name.c_str());
    return DayOutcome::kFileNotWritten;
  }
  return DayOutcome::kExported;
}

}  // namespace

bool ExportDay(job::ExportJob& job, const char* reportDay, DayOutcome* outcome) {
  const DayOutcome result = ExportDayFile(job, reportDay);
  if (outcome != nullptr) *outcome = result;
  return result == DayOutcome::kExported;
}

}  // namespace kdwexport::exporting
