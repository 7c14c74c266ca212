// Tables: scans over a table file (52278 open, 52279 read next, 52281 close).
//
// The caller owns a 188-byte scan context; the open writes into it a mark
// and the address of the scan's state, which lives on the heap. The host
// keeps the list of its open scans and only trusts a context whose address
// is on that list, so a close or read with a context that never opened (or
// was closed already) does nothing. Any number of scans may be open at once,
// the collectors nest up to three.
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
  RecordFile file;
};

constexpr unsigned char kMark[8] = {'V', 'L', 'D', 'R', 'S', 'C', 'A', 'N'};
constexpr std::size_t kStateAt = sizeof kMark;

std::vector<std::unique_ptr<ScanState>>& OpenScans() {
  static std::vector<std::unique_ptr<ScanState>> scans;
  return scans;
}

ScanState* StateOf(const host::ScanContext* scan) {
  if (!scan || std::memcmp(scan->bytes, kMark, sizeof kMark) != 0) return nullptr;
  ScanState* state = nullptr;
  std::memcpy(&state, scan->bytes + kStateAt, sizeof state);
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
  std::memset(scan->bytes, 0, sizeof scan->bytes);
  if (!table || !table->record || table->recordLength <= 0 || !path || !*path) return 0;
  auto state = std::make_unique<ScanState>();
  state->table = table;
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
  return state->file.Next(state->table->record) ? 1 : 0;
}

int VELDRA_STDCALL CloseScan(host::ScanContext* scan) {
  ScanState* state = StateOf(scan);
  if (!scan) return 0;
  std::memset(scan->bytes, 0, sizeof scan->bytes);
  if (!state) return 0;
  auto& scans = OpenScans();
  scans.erase(std::find_if(scans.begin(), scans.end(), [state](const auto& open) { return open.get() == state; }));
  return 1;
}

}  // namespace

void detail::ResetScans() { OpenScans().clear(); }

VELDRA_PROVIDE_SERVICE(OpenScan, &OpenScan);
VELDRA_PROVIDE_SERVICE(ReadNext, &ReadNext);
VELDRA_PROVIDE_SERVICE(CloseScan, &CloseScan);

}  // namespace veldra::hostlib::books
