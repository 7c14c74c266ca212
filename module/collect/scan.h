// How the collectors read the host's books: the host tables they use, and
// one scan over a host data file in the host's calling order (descriptor,
// mode, path, open, read next until the end, close), step by step or whole.
#pragma once

#include <cstddef>
#include <functional>

#include "collect/record.h"
#include "contract/host_services.h"
#include "contract/host_tables.h"
#include "job/export_job.h"

namespace kdwexport::collect {

// A host table that a collector reads: its number and the record length that
// the module's field positions are made for (contract/host_tables.h).
using HostTable = host::tables::TableInfo;

// The descriptor of `table`, or null when the host has none. A descriptor
// without a record buffer, or with records shorter than the module's field
// positions need, counts as none: reading it would run past the record.
host::TableDescriptor* ObtainTable(const HostTable& table);

// Shows a collector's disk error in the host's box: title "Błąd", style 1.
// `text` is Mazovia.
void ReportDiskError(const char* text);

// The host's comparison of the date in a record field with `day`: below 0,
// 0 (the same day) or above 0.
int CompareDateField(const Record& record, const host::tables::Field& field, const char* day);

// The data file that a scan reads and the host's codes for it.
struct ScanFile {
  int fileNumber;
  const char* extension;
  int letter;
  int scanCode;
};

// One scan over a host data file of a table. The scan is closed on every
// path once an open was tried: by Close, or at the latest when the object
// goes (also when an exception leaves the collector).
class TableScan {
 public:
  explicit TableScan(host::TableDescriptor* table) : table_(table) {}
  ~TableScan() noexcept(false);
  TableScan(const TableScan&) = delete;
  TableScan& operator=(const TableScan&) = delete;

  // Builds the path of data file `fileNumber` (name template "MMM") and
  // opens the scan; false when there is nothing to read.
  bool Open(int fileNumber, const char* extension, int letter, int scanCode);
  bool Open(const ScanFile& file) { return Open(file.fileNumber, file.extension, file.letter, file.scanCode); }
  // The same for the data file of one product in one warehouse.
  bool OpenProductFile(int product, int warehouse, const char* extension, int letter, int pathKind, int scanCode);
  // Reads the next record into the table's buffer; false at the end.
  bool Next();
  // After Next answered false: true when the records ended at the end of
  // the file, false when the host's read ended at a read error or short of
  // the records that the file held when it opened.
  bool ReadToTheEnd() const { return lastRead_ == 0; }
  // Closes the scan once; later calls do nothing.
  void Close();

  Record record() const { return Record(table_->record); }
  // The path of the data file last opened (or tried).
  const char* path() const { return path_; }

 private:
  bool OpenPath(int scanCode);

  host::TableDescriptor* table_;
  host::ScanContext context_{};
  char path_[host::tables::kPathRoom] = {};
  bool closePending_ = false;
  int lastRead_ = 0;
};

// After `scan` did not open: true when its file is not there, which is a
// table without records. A file that is there and did not open is recorded
// in `job` as the day's unreadable books. One look at the disk.
bool FileNotThere(job::ExportJob& job, const TableScan& scan);
// After `scan` read until Next answered false: a read that did not reach
// the end of the file records it in `job` as the day's unreadable books.
void NoteReadEnd(job::ExportJob& job, const TableScan& scan);

// The header or switch file u<number>.UNR, scanned with its number as the
// scan code.
ScanFile HeaderFile(int number);
// The positions of one document: the file that the header's `positionFile`
// field numbers, with the extension, letter code and scan code of its table.
ScanFile PositionFile(const Record& header, const host::tables::Field& positionFile, const char* extension, int letter,
                      int scanCode);

// A header of the report day: it has positions (a position-file number other
// than 0) and its `date` field is `day`, by the host's date comparison.
bool HeaderOfTheDay(const Record& header, const host::tables::Field& positionFile, const host::tables::Field& date,
                    const char* day);
// An amount that the host rounds to a number of hundredths other than 0.
bool RoundsToNonZero(double amount);

// What a scan does with each record read: true to read on, false to stop.
using RecordVisitor = std::function<bool(const Record&)>;
// A step made once the data file has opened, before its first record.
using OpenedStep = std::function<void()>;

// The whole scan of `file` in a table in the host's calling order, the
// close made on every path once the table was obtained. 0 when the table
// cannot be obtained (after `diskError`, Mazovia, was shown) or when `visit`
// stopped the scan; 1 otherwise, also when the file did not open. A file
// that is not there is a table without records; one that is there and
// cannot be opened or read to its end is recorded in `job` as the day's
// unreadable books, so that the day is not exported.
int ScanTable(job::ExportJob& job, const HostTable& table, int mode, const ScanFile& file, const char* diskError,
              const RecordVisitor& visit);
// The same with `onOpened` made right after a successful open.
int ScanTable(job::ExportJob& job, const HostTable& table, int mode, const ScanFile& file, const char* diskError,
              const OpenedStep& onOpened, const RecordVisitor& visit);
// The scan of a table of document headers: the same, and a file that is not
// there is counted in `job`, where a day without any of its header tables
// shows books that cannot be reached.
int ScanHeaderTable(job::ExportJob& job, const HostTable& table, int mode, const ScanFile& file, const char* diskError,
                    const RecordVisitor& visit);

}  // namespace kdwexport::collect
