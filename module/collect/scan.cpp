/*
 * Runs scans over host data files, from table descriptor to closed scan, and sorts the ways a scan
 * can end. The three public scan functions pass through one private Scan, which drives a TableScan
 * and hands each record to the caller's visitor. TableScan keeps the path and the last read status
 * after closing, so the scan can be closed first and the checks for a missing file or a broken
 * read made afterwards.
 */
#include "collect/scan.h"

#include "binding/clean_up.h"
#include "binding/host_binding.h"
#include "binding/mazovia.h"
#include "platform/platform.h"

namespace kdwexport::collect {

host::TableDescriptor* ObtainTable(const HostTable& table) {
  host::TableDescriptor* descriptor = hostsvc::GetTableDescriptor(table.number);
  if (descriptor == nullptr || descriptor->record == nullptr) return nullptr;
  if (descriptor->recordLength < table.recordLength) return nullptr;
  return descriptor;
}

void ReportDiskError(const char* text) { hostsvc::MessageBox(MZ("Błąd"), text, host::kStyleError); }

int CompareDateField(const Record& record, const host::tables::Field& field, const char* day) {
  HostDate room;
  return hostsvc::CompareDates(record.DateText(field, room), day);
}

ScanFile HeaderFile(int number) {
  return ScanFile{number, host::tables::kHeaderExtension, host::tables::kHeaderLetter, number};
}

ScanFile PositionFile(const Record& header, const host::tables::Field& positionFile, const char* extension, int letter,
                      int scanCode) {
  return ScanFile{header.Int32(positionFile), extension, letter, scanCode};
}

bool HeaderOfTheDay(const Record& header, const host::tables::Field& positionFile, const host::tables::Field& date,
                    const char* day) {
  // The position-file test comes first, so a header without positions never has its date compared.
  return header.UInt32(positionFile) != 0 && CompareDateField(header, date, day) == 0;
}

bool RoundsToNonZero(double amount) { return hostsvc::RoundAmount(amount, host::kRoundToHundredths) != 0.0; }

TableScan::~TableScan() noexcept(false) {
  binding::ReleaseFromDestructor([this] { Close(); });
}

bool TableScan::Open(int fileNumber, const char* extension, int letter, int scanCode) {
  hostsvc::DataFilePath(path_, fileNumber, host::tables::kNameTemplate, extension, letter);
  return OpenPath(scanCode);
}

bool TableScan::OpenProductFile(int product, int warehouse, const char* extension, int letter, int pathKind,
                                int scanCode) {
  hostsvc::ProductDataFilePath(product, warehouse, path_, host::tables::kNameTemplate, extension, letter, pathKind);
  return OpenPath(scanCode);
}

bool TableScan::OpenPath(int scanCode) {
  // The context is reused, so an earlier scan must be closed before the open overwrites it.
  Close();
  // Ends the text inside the buffer whatever the path service wrote, since path() is later read as
  // a terminated string.
  path_[sizeof path_ - 1] = 0;
  // Set before the open is tried, because the host wants CloseScan even for a scan that did not
  // open.
  closePending_ = true;
  lastRead_ = 0;
  return host::StatusWord(hostsvc::OpenScan(&context_, table_, scanCode, path_, 0, 0)) != 0;
}

bool TableScan::Next() {
  // Only the low 16 bits count: a read error of -1 becomes 65535, which is neither 1 (a record)
  // nor 0 (the end), so Next answers false and ReadToTheEnd does too.
  lastRead_ = host::StatusWord(hostsvc::ReadNext(&context_));
  return lastRead_ == 1;
}

void TableScan::Close() {
  if (!closePending_) return;
  // Cleared before the host call, so that an exception from CloseScan cannot lead the destructor
  // to close a second time.
  closePending_ = false;
  hostsvc::CloseScan(&context_);
}

bool FileNotThere(job::ExportJob& job, const TableScan& scan) {
  if (platform::NothingAtPath(scan.path())) return true;
  job.NoteUnreadableBooks(scan.path());
  return false;
}

void NoteReadEnd(job::ExportJob& job, const TableScan& scan) {
  if (!scan.ReadToTheEnd()) job.NoteUnreadableBooks(scan.path());
}

namespace {

int Scan(job::ExportJob& job, const HostTable& table, int mode, const ScanFile& file, const char* diskError,
         const OpenedStep& onOpened, bool headerTable, const RecordVisitor& visit) {
  host::TableDescriptor* descriptor = ObtainTable(table);
  if (descriptor == nullptr) {
    ReportDiskError(diskError);
    return 0;
  }
  hostsvc::SetTableMode(descriptor, mode);
  TableScan scan(descriptor);
  if (!scan.Open(file)) {
    scan.Close();
    // A file that is there is recorded as the day's unreadable books; a
    // header table counts towards books that cannot be reached at all
    // either way.
    FileNotThere(job, scan);
    if (headerTable) job.NoteMissingHeaderTable(scan.path());
    return 1;
  }
  // An empty step, as two of the callers pass, tests false and is skipped.
  if (onOpened) onOpened();
  while (scan.Next()) {
    if (!visit(scan.record())) {
      // A stopped scan skips NoteReadEnd: the last status is still 1, which would be recorded as
      // unreadable books.
      scan.Close();
      return 0;
    }
  }
  scan.Close();
  NoteReadEnd(job, scan);
  return 1;
}

}  // namespace

int ScanTable(job::ExportJob& job, const HostTable& table, int mode, const ScanFile& file, const char* diskError,
              const RecordVisitor& visit) {
  return Scan(job, table, mode, file, diskError, OpenedStep{}, false, visit);
}

int ScanTable(job::ExportJob& job, const HostTable& table, int mode, const ScanFile& file, const char* diskError,
              const OpenedStep& onOpened, const RecordVisitor& visit) {
  return Scan(job, table, mode, file, diskError, onOpened, false, visit);
}

int ScanHeaderTable(job::ExportJob& job, const HostTable& table, int mode, const ScanFile& file, const char* diskError,
                    const RecordVisitor& visit) {
  // The true flag matters only when the open fails.
  return Scan(job, table, mode, file, diskError, OpenedStep{}, true, visit);
}

}  // namespace kdwexport::collect
