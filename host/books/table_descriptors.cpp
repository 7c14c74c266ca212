// Tables: the descriptors of the eleven host tables (52256) and their modes
// (52465). Each table has one current-record buffer for the whole run; the
// card lookup reads into it, and a scan either reads into it or points the
// descriptor at the record in its own read buffer (table_scans.cpp).
#include <array>
#include <cstring>

#include "host/books/books_layout.h"
#include "host/books/table_store.h"
#include "host/service_registry.h"
#include "host/veldra_host.h"

namespace veldra::hostlib::books {
namespace {

// Room for the longest record a descriptor can report (its length is a
// signed 16-bit number), so that an overridden length always fits.
constexpr std::size_t kBufferRoom = 32768;

struct Table {
  host::TableDescriptor descriptor{};
  std::array<char, kBufferRoom> buffer{};
};

std::array<Table, std::size(veldra::books::kTables)>& Tables() {
  static std::array<Table, std::size(veldra::books::kTables)> tables = [] {
    std::array<Table, std::size(veldra::books::kTables)> made{};
    for (std::size_t i = 0; i < made.size(); ++i) {
      made[i].descriptor.number = static_cast<uint16_t>(veldra::books::kTables[i].number);
      made[i].descriptor.recordLength = static_cast<int16_t>(veldra::books::kTables[i].recordLength);
      made[i].descriptor.record = made[i].buffer.data();
    }
    return made;
  }();
  return tables;
}

// The record length the host reports for a table: its own, or the one that
// the options put in its place.
int ReportedLength(const veldra::books::TableInfo& info) {
  const auto& lengths = Options().recordLengths;
  const auto found = lengths.find(info.number);
  return found == lengths.end() ? info.recordLength : found->second;
}

host::TableDescriptor* VELDRA_STDCALL GetTableDescriptor(int table) { return Descriptor(table); }

int VELDRA_STDCALL SetTableMode(host::TableDescriptor* table, int mode) {
  if (!table) return 0;
  table->mode = static_cast<uint16_t>(mode);
  return 1;
}

}  // namespace

host::TableDescriptor* Descriptor(int number) {
  auto& tables = Tables();
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const veldra::books::TableInfo& info = veldra::books::kTables[i];
    if (info.number != number) continue;
    const int length = ReportedLength(info);
    if (length == 0) return nullptr;
    tables[i].descriptor.recordLength = static_cast<int16_t>(length);
    return &tables[i].descriptor;
  }
  return nullptr;
}

char* OwnRecordBuffer(const host::TableDescriptor* table, bool& ownLength) {
  auto& tables = Tables();
  for (std::size_t i = 0; i < tables.size(); ++i) {
    if (&tables[i].descriptor != table) continue;
    ownLength = table->recordLength == veldra::books::kTables[i].recordLength;
    return tables[i].buffer.data();
  }
  ownLength = false;
  return nullptr;
}

void detail::ResetDescriptors() {
  for (Table& table : Tables()) {
    table.descriptor.mode = 0;
    table.descriptor.record = table.buffer.data();
    std::memset(table.buffer.data(), 0, table.buffer.size());
  }
}

void ResetTableStore() {
  detail::ResetScans();
  detail::ResetProductCards();
  detail::ResetDescriptors();
  detail::ResetDamageReports();
}

VELDRA_PROVIDE_SERVICE(GetTableDescriptor, &GetTableDescriptor);
VELDRA_PROVIDE_SERVICE(SetTableMode, &SetTableMode);

}  // namespace veldra::hostlib::books
