// Tables: the host's current warehouse and product (52265, 52266), the
// lookup mode switch (52434) and the product-card lookup (52412).
//
// The lookup finds the card of the current product among the cards of the
// current warehouse (g<W>.MGR) and leaves it in the k9 record buffer. The
// export looks cards up for many sale positions of a day, so each card file
// is read once into an index (product number -> record offset); the index is
// built again when the file's size, modification time or identity changes.
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "host/books/books_layout.h"
#include "host/books/table_store.h"
#include "host/fault_injection.h"
#include "host/service_registry.h"
#include "host/system/system.h"

namespace veldra::hostlib::books {
namespace {

namespace k9 = veldra::books::k9;

struct CurrentNumbers {
  int16_t warehouse = 0;
  int32_t product = 0;
  int lookupMode = 1;
};
CurrentNumbers& Current() {
  static CurrentNumbers current;
  return current;
}

using system::FileStamp;
using system::RandomAccessFile;

// Card files up to this size are held in memory once read, so that the
// lookups and the walk over all cards share one read of the file; larger
// ones, or more of them than kHeldTotal, are read again from disk.
constexpr uint64_t kHeldFileLimit = uint64_t{16} << 20;
constexpr uint64_t kHeldTotal = uint64_t{32} << 20;

struct CardIndex {
  FileStamp stamp;
  int recordLength = 0;
  HeldRecords records;                            // the whole cards, when held
  RandomAccessFile file;                          // otherwise the file, for the lookups
  std::unordered_map<int32_t, uint64_t> offsets;  // the first card of each product number
};

std::map<std::string, CardIndex>& Indexes() {
  static std::map<std::string, CardIndex> indexes;
  return indexes;
}

uint64_t HeldBytes() {
  uint64_t total = 0;
  for (const auto& [path, index] : Indexes())
    if (index.records) total += index.records->size();
  return total;
}

// Reads the card file once, record by record, noting where each product's
// first card lies and keeping the cards when there is room for them. Empty
// cards (product number 0) are left out of the index.
// False when the file could not be read whole; `unreadable` then tells
// that it is there (it was not taken away meanwhile).
bool BuildIndex(const std::string& path, int recordLength, const FileStamp& stamp, CardIndex& index, bool& unreadable) {
  RecordFile cards;
  const RecordFile::Opened opened = cards.Open(path, recordLength);
  unreadable = opened == RecordFile::Opened::kUnreadable;
  if (opened != RecordFile::Opened::kYes) return false;
  const bool hold = cards.size() <= kHeldFileLimit && HeldBytes() + cards.size() <= kHeldTotal;
  RandomAccessFile file;
  unreadable = true;
  if (!hold) {
    file = RandomAccessFile(path);
    if (!file.IsOpen()) return false;
  }
  index = CardIndex{};
  index.stamp = stamp;
  index.recordLength = recordLength;
  index.file = std::move(file);
  auto held = std::make_shared<std::vector<char>>();
  if (hold) held->reserve(static_cast<std::size_t>(cards.size()));
  std::vector<char> record(static_cast<std::size_t>(recordLength));
  const bool hasNumber = recordLength >= k9::kProduct.offset + k9::kProduct.width;
  while (cards.Next(record.data())) {
    if (hold) held->insert(held->end(), record.begin(), record.end());
    if (!hasNumber) continue;
    const auto product = static_cast<int32_t>(veldra::books::GetInteger(record.data(), k9::kProduct));
    if (product != 0) index.offsets.emplace(product, cards.LastRecordOffset());
  }
  // Cards that the reads did not deliver would be products without a card.
  if (cards.EndedShort()) return false;
  unreadable = false;
  if (hold) index.records = std::move(held);
  return true;
}

// The index of a card file, fresh for the file as it is now; null when the
// file is missing or cannot be read, `unreadable` telling the second (the
// file is there: it could not be examined, is no file or could not be read
// whole, each reported once).
CardIndex* IndexOf(const std::string& path, int recordLength, bool& unreadable) {
  auto& indexes = Indexes();
  bool notThere = false;
  const std::optional<FileStamp> current =
      faults::Fails(faults::Operation::kStat) ? std::nullopt : system::StampOf(path, &notThere);
  unreadable = !current && !notThere;
  if (!current) {
    indexes.erase(path);
    if (unreadable) ReportDamagedFileOnce(path, "Pliku ksiąg " + path + " nie można sprawdzić ani odczytać.");
    return nullptr;
  }
  const FileStamp& stamp = *current;
  auto found = indexes.find(path);
  if (found != indexes.end() && found->second.stamp == stamp && found->second.recordLength == recordLength)
    return &found->second;
  if (found != indexes.end()) indexes.erase(found);  // its cards make no room for the new ones
  CardIndex index;
  if (!BuildIndex(path, recordLength, stamp, index, unreadable)) return nullptr;
  return &(indexes[path] = std::move(index));
}

// True when `path` names the card file of a warehouse in the books.
bool IsCardFile(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.size() < 6 || name[0] != veldra::books::kCardLetter) return false;
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos || dot < 2) return false;
  int warehouse = 0;
  for (std::size_t i = 1; i < dot; ++i) {
    if (name[i] < '0' || name[i] > '9' || warehouse > 99999) return false;
    warehouse = warehouse * 10 + (name[i] - '0');
  }
  return path == PathInRoom(BooksFile(veldra::books::CardFileName(warehouse)));
}

int16_t* VELDRA_STDCALL CurrentWarehouse() { return &Current().warehouse; }
int32_t* VELDRA_STDCALL CurrentProduct() { return &Current().product; }

int VELDRA_STDCALL SetLookupMode(int on) {
  const int before = Current().lookupMode;
  Current().lookupMode = on;
  return before;
}

// The selector and option that the callers pass choose the host's usual
// lookup by product number; there is no other.
int16_t VELDRA_STDCALL FindProductCard(int /*selector*/, int /*option*/) {
  host::TableDescriptor* table = books::Descriptor(k9::kTable.number);
  if (!table) return 0;
  // The name the scans of the same file are given, which the system opens
  // however long the books folder's path.
  const std::string full = BooksFile(veldra::books::CardFileName(Current().warehouse));
  const std::string path = PathInRoom(full);
  if (path.empty()) {
    ReportDamagedFileOnce(full, "Ścieżka pliku ksiąg jest dłuższa niż 259 znaków i nie może być użyta: " + full);
    return 0;
  }
  bool unreadable = false;
  CardIndex* index = IndexOf(path, table->recordLength, unreadable);
  if (!index) return unreadable ? host::kCardFileUnreadable : int16_t{0};
  const auto found = index->offsets.find(Current().product);
  if (found == index->offsets.end()) return 0;
  const auto length = static_cast<std::size_t>(index->recordLength);
  if (index->records) {
    std::memcpy(table->record, index->records->data() + found->second, length);
    return 1;
  }
  if (index->file.ReadAt(found->second, table->record, length)) return 1;
  ReportDamagedFileOnce(path, "Pliku ksiąg " + path + " nie można odczytać.");
  return host::kCardFileUnreadable;
}

}  // namespace

HeldRecords HeldCardRecords(const std::string& path, int recordLength) {
  if (!IsCardFile(path)) return nullptr;
  bool unreadable = false;
  CardIndex* index = IndexOf(path, recordLength, unreadable);
  return index ? index->records : nullptr;
}

void detail::ResetProductCards() {
  Current() = CurrentNumbers{};
  Indexes().clear();
}

VELDRA_PROVIDE_SERVICE(CurrentWarehouse, &CurrentWarehouse);
VELDRA_PROVIDE_SERVICE(CurrentProduct, &CurrentProduct);
VELDRA_PROVIDE_SERVICE(SetLookupMode, &SetLookupMode);
VELDRA_PROVIDE_SERVICE(FindProductCard, &FindProductCard);

}  // namespace veldra::hostlib::books
