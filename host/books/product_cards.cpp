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

struct CardIndex {
  FileStamp stamp;
  int recordLength = 0;
  RandomAccessFile file;
  std::unordered_map<int32_t, uint64_t> offsets;  // the first card of each product number
};

std::map<std::string, CardIndex>& Indexes() {
  static std::map<std::string, CardIndex> indexes;
  return indexes;
}

// Reads the card file once, record by record, noting where each product's
// first card lies. Empty cards (product number 0) are left out.
bool BuildIndex(const std::string& path, int recordLength, const FileStamp& stamp, CardIndex& index) {
  RecordFile cards;
  if (cards.Open(path, recordLength) != RecordFile::Opened::kYes) return false;
  RandomAccessFile file(path);
  if (!file.IsOpen()) return false;
  index = CardIndex{};
  index.stamp = stamp;
  index.recordLength = recordLength;
  index.file = std::move(file);
  std::vector<char> record(static_cast<std::size_t>(recordLength));
  const bool hasNumber = recordLength >= k9::kProduct.offset + k9::kProduct.width;
  while (cards.Next(record.data())) {
    if (!hasNumber) continue;
    const auto product = static_cast<int32_t>(veldra::books::GetInteger(record.data(), k9::kProduct));
    if (product != 0) index.offsets.emplace(product, cards.LastRecordOffset());
  }
  return true;
}

// The index of a card file, fresh for the file as it is now; null when the
// file is missing or cannot be read.
CardIndex* IndexOf(const std::string& path, int recordLength) {
  auto& indexes = Indexes();
  const std::optional<FileStamp> current = system::StampOf(path);
  if (!current) {
    indexes.erase(path);
    return nullptr;
  }
  const FileStamp& stamp = *current;
  auto found = indexes.find(path);
  if (found != indexes.end() && found->second.stamp == stamp && found->second.recordLength == recordLength)
    return &found->second;
  CardIndex index;
  if (!BuildIndex(path, recordLength, stamp, index)) {
    indexes.erase(path);
    return nullptr;
  }
  return &(indexes[path] = std::move(index));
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
  const std::string path = BooksFile(veldra::books::CardFileName(Current().warehouse));
  CardIndex* index = IndexOf(path, table->recordLength);
  if (!index) return 0;
  const auto found = index->offsets.find(Current().product);
  if (found == index->offsets.end()) return 0;
  const auto length = static_cast<std::size_t>(index->recordLength);
  return index->file.ReadAt(found->second, table->record, length) ? 1 : 0;
}

}  // namespace

void detail::ResetProductCards() {
  Current() = CurrentNumbers{};
  Indexes().clear();
}

VELDRA_PROVIDE_SERVICE(CurrentWarehouse, &CurrentWarehouse);
VELDRA_PROVIDE_SERVICE(CurrentProduct, &CurrentProduct);
VELDRA_PROVIDE_SERVICE(SetLookupMode, &SetLookupMode);
VELDRA_PROVIDE_SERVICE(FindProductCard, &FindProductCard);

}  // namespace veldra::hostlib::books
