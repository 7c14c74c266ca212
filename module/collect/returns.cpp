// Returns to receipts: the day's returned goods taken off the SPR rows of
// products sold that day. A return never creates a row.
#include "binding/mazovia.h"
#include "collect/collectors.h"
#include "collect/document_steps.h"
#include "collect/product_helpers.h"
#include "collect/scan.h"

namespace kdwexport::collect {

namespace {

// `P_zwrot` header fields.
namespace header {
constexpr std::size_t kDate = 19;
constexpr std::size_t kPositionFile = 671;
}  // namespace header

// `p_zwrot_dok` position fields; its amounts are 32-bit integers, x10^4.
namespace position {
constexpr std::size_t kQuantity = 140;
constexpr std::size_t kSaleValue = 154;
constexpr std::size_t kUnitPrice = 186;
constexpr std::size_t kWarehouse = 236;
constexpr std::size_t kProduct = 238;
}  // namespace position

constexpr int kHeaderFile = 69;
constexpr int kPositionScanCode = 66;

void TakeOffReturnPosition(job::ExportJob& job, const Record& pos) {
  const int16_t warehouse = pos.Int16(position::kWarehouse);
  const int16_t product = pos.Int16(position::kProduct);
  job::SprRow* row = job.FindSpr(ProductId(warehouse, product));
  if (row == nullptr) return;
  const double quantity = pos.Int32(position::kQuantity);
  row->ILOSC_S -= quantity;
  row->WART_S_CS -= pos.Int32(position::kSaleValue) * kAmountUnit;
  const double ownValue = static_cast<double>(pos.Int32(position::kUnitPrice)) * quantity * kQuantityUnit;
  row->WART_S_CZ -= ValueOrCardPrice(product, warehouse, quantity, ownValue);
}

}  // namespace

int PrzegladajZwrotyDoParagDok(job::ExportJob& job, const Record& head) {
  const ScanFile file{head.Int32(header::kPositionFile), ".PAR", kLetterPositions, kPositionScanCode};
  return ScanTable(kPZwrotDok, kModeHeaders, file,
                   MZ("Błąd operacji dyskowej PrzegladajZwrotyDoParagDok!\nOperacja niekompletna!"),
                   [&](const Record& pos) {
                     if (pos.Int16(position::kProduct) != 0) TakeOffReturnPosition(job, pos);
                     return true;
                   });
}

int PrzegladajZwrotyDoParag(job::ExportJob& job, const char* reportDay) {
  const ScanFile file{kHeaderFile, ".UNR", kLetterHeaders, kHeaderFile};
  return ScanTable(kPZwrot, kModePositions, file,
                   MZ("Błąd operacji dyskowej w PrzegladajZwrotyDoParag!\nOperacja niekompletna!"),
                   [&](const Record& head) {
                     if (head.UInt32(header::kPositionFile) == 0) return true;
                     if (CompareDateField(head, header::kDate, reportDay) != 0) return true;
                     // A return whose positions cannot be read has shown its
                     // message; the other returns of the day are still taken.
                     PrzegladajZwrotyDoParagDok(job, head);
                     return true;
                   });
}

}  // namespace kdwexport::collect
