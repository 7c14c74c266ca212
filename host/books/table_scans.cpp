// Tables: scans over a table file (52278 open, 52279 read next, 52281 close).
//
// The caller owns a 188-byte scan context; the open writes into it a mark
// and the address of the scan's state, which lives on the heap. The host
// keeps the list of its open scans and only trusts a context whose address
// is on that list, so a close or read with a context that never opened (or
// was closed already) does nothing. Any number of scans may be open at once,
// the collectors nest up to three.
//
// A record read from a file is not copied: the descriptor's record pointer
// is set to the record in the scan's read buffer, which stays as it is until
// the next read of that scan. (Copying every record the export reads costs
// as much as all the module's work on it.) The close copies the current
// record into the table's own buffer and points the descriptor back there,
// so the record outlives its scan as a copied one would. Records that the
// host holds in memory (product cards) are shared by all scans and lookups
// and are copied as before, as are the records of a table whose length
// HostOptions::recordLengths changed, so that the bytes behind a shorter
// record are the table buffer's, not the next record's.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "contract/host_tables.h"
#include "host/books/table_store.h"
#include "host/service_registry.h"

namespace veldra::hostlib::books {
namespace {

struct ScanState {
  host::TableDescriptor* table = nullptr;
  char* ownBuffer = nullptr;  // the table's own current-record buffer
  bool inPlace = false;       // records of the file are pointed at, not copied
  RecordFile file;
};

// Points the descriptor back at the table's own buffer, with the record that
// the scan pointed it at, if it still does.
void TakeRecordHome(ScanState& state) {
  char*& record = state.table->record;
  if (!state.file.InOwnBuffer(record)) return;
  std::memcpy(state.ownBuffer, record, static_cast<std::size_t>(state.file.recordLength()));
  record = state.ownBuffer;
}

constexpr unsigned char kMark[8] = {'V', 'L', 'D', 'R', 'S', 'C', 'A', 'N'};
constexpr std::size_t kStateAt = sizeof kMark;

std::vector<std::unique_ptr<ScanState>>& OpenScans() {
  static std::vector<std::unique_ptr<ScanState>> scans;
  return scans;
}

// The scan that read last, for the next read of the same context: a day's
// export reads hundreds of thousands of records from one scan after the
// other. Forgotten whenever a scan opens or closes.
struct LastRead {
  const host::ScanContext* context = nullptr;
  ScanState* state = nullptr;
};
LastRead g_lastRead;

ScanState* StateOf(const host::ScanContext* scan) {
  if (!scan || std::memcmp(scan->bytes, kMark, sizeof kMark) != 0) return nullptr;
  ScanState* state = nullptr;
  std::memcpy(&state, scan->bytes + kStateAt, sizeof state);
  // Still open: closes forget the last read.
  if (scan == g_lastRead.context && state == g_lastRead.state) return state;
  for (const auto& open : OpenScans())
    if (open.get() == state) return state;
  return nullptr;
}

// Product cards and stock cards are kept only where there are any: a
// warehouse without products has no card file and a product never moved has
// no stock card, so their absence is no news. Any other table file that a
// scan names and that does not exist is missing from the books.
bool AbsenceIsNormal(const host::TableDescriptor* table) {
  return table == Descriptor(host::tables::k9::kTable.number) || table == Descriptor(host::tables::k11::kTable.number);
}

int VELDRA_STDCALL OpenScan(host::ScanContext* scan, host::TableDescriptor* table, int /*scanCode*/, const char* path,
                            int /*a*/, int /*b*/) {
  if (!scan) return 0;
  g_lastRead = {};
  std::memset(scan->bytes, 0, sizeof scan->bytes);
  if (!table || !table->record || table->recordLength <= 0 || !path || !*path) return 0;
  auto state = std::make_unique<ScanState>();
  state->table = table;
  state->ownBuffer = OwnRecordBuffer(table, state->inPlace);
  if (HeldRecords cards = HeldCardRecords(path, table->recordLength)) {
    state->file.OpenHeld(path, table->recordLength, std::move(cards));
  } else {
    switch (state->file.Open(path, table->recordLength)) {
      case RecordFile::Opened::kYes:
        break;
      case RecordFile::Opened::kMissing:
        if (!AbsenceIsNormal(table)) ReportDamagedFileOnce(path, std::string("Brak pliku ksiąg ") + path + ".");
        return 0;
      case RecordFile::Opened::kUnreadable:
        return 0;
    }
  }
  ScanState* address = state.get();
  OpenScans().push_back(std::move(state));
  std::memcpy(scan->bytes, kMark, sizeof kMark);
  std::memcpy(scan->bytes + kStateAt, &address, sizeof address);
  return 1;
}

int VELDRA_STDCALL ReadNext(host::ScanContext* scan) {
  ScanState* state = StateOf(scan);
  if (!state) return 0;
  g_lastRead = {scan, state};
  const char* record = state->file.NextRecord();
  // The end of the records, or a read that ended short of the records the
  // file held when it opened: the caller must not take those for all.
  if (!record) return state->file.EndedShort() ? host::kReadNextFailed : 0;
  host::TableDescriptor& table = *state->table;
  if (state->inPlace && state->file.InOwnBuffer(record)) {
    table.record = const_cast<char*>(record);
    return 1;
  }
  // Into the table's own buffer: a held record, another scan's pointer, or
  // a record of a changed length.
  if (state->ownBuffer) table.record = state->ownBuffer;
  std::memcpy(table.record, record, static_cast<std::size_t>(state->file.recordLength()));
  return 1;
}

int VELDRA_STDCALL CloseScan(host::ScanContext* scan) {
  ScanState* state = StateOf(scan);
  g_lastRead = {};
  if (!scan) return 0;
  std::memset(scan->bytes, 0, sizeof scan->bytes);
  if (!state) return 0;
  TakeRecordHome(*state);
  auto& scans = OpenScans();
  scans.erase(std::find_if(scans.begin(), scans.end(), [state](const auto& open) { return open.get() == state; }));
  return 1;
}

}  // namespace

void detail::ResetScans() {
  g_lastRead = {};
  for (const auto& open : OpenScans()) TakeRecordHome(*open);
  OpenScans().clear();
}

VELDRA_PROVIDE_SERVICE(OpenScan, &OpenScan);
VELDRA_PROVIDE_SERVICE(ReadNext, &ReadNext);
VELDRA_PROVIDE_SERVICE(CloseScan, &CloseScan);

}  // namespace veldra::hostlib::books
