// Returns to receipts: the day's returned goods taken off the SPR rows of
// products sold that day. A return never creates a row.
#include "binding/mazovia.h"
#include "collect/collectors.h"
#include "collect/document_steps.h"
#include "collect/product_helpers.h"
#include "collect/scan.h"

namespace kdwexport::collect {

namespace {

namespace tables = host::tables;
namespace header = tables::p_zwrot;        // headers of returns to receipts
namespace position = tables::p_zwrot_dok;  // their positions; amounts are 32-bit integers here

void TakeOffReturnPosition(job::ExportJob& job, const Record& pos) {
  const int16_t warehouse = pos.Int16(position::kWarehouse);
  const int16_t product = pos.Int16(position::kProduct);
  job::SprRow* row = job.FindSpr(ProductId(warehouse, product));
  if (row == nullptr) return;
  const job::Thousandths quantity = pos.Int32(position::kQuantity);
  row->ILOSC_S -= quantity;
  row->WART_S_CS -= pos.Int32(position::kSaleValue) * kAmountUnit;
  const job::TenThousandths ownValue = static_cast<double>(pos.Int32(position::kUnitPrice)) * quantity * kQuantityUnit;
  row->WART_S_CZ -= ValueOrCardPrice(product, warehouse, quantity, ownValue, &job);
}

}  // namespace

int PrzegladajZwrotyDoParag_dok(job::ExportJob& job, const Record& head) {
  const ScanFile file = PositionFile(head, header::kPositionFile, tables::kReceiptPositions, tables::kPositionLetter,
                                     tables::kReturnPositionScan);
  return ScanTable(job, position::kTable, tables::kTableMode106, file,
                   MZ("Błąd operacji dyskowej PrzegladajZwrotyDoParagDok!\nOperacja niekompletna!"),
                   [&](const Record& pos) {
                     if (pos.Int16(position::kProduct) != 0) TakeOffReturnPosition(job, pos);
                     return true;
                   });
}

int PrzegladajZwrotyDoParag(job::ExportJob& job, const char* reportDay) {
  return ScanHeaderTable(job, header::kTable, tables::kTableMode255, HeaderFile(tables::kReturnHeaders),
                         MZ("Błąd operacji dyskowej w PrzegladajZwrotyDoParag!\nOperacja niekompletna!"),
                         [&](const Record& head) {
                           if (!HeaderOfTheDay(head, header::kPositionFile, header::kDate, reportDay)) return true;
                           // A return whose positions cannot be read has shown its
                           // message; the other returns of the day are still taken.
                           PrzegladajZwrotyDoParag_dok(job, head);
                           return true;
                         });
}

}  // namespace kdwexport::collect
