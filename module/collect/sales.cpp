// Sales: the day's invoices and receipts into the SPR table, one row per
// product, and the day totals of the BIZ line.
#include "binding/host_binding.h"
#include "binding/mazovia.h"
#include "collect/collectors.h"
#include "collect/document_steps.h"
#include "collect/product_helpers.h"
#include "collect/scan.h"

namespace kdwexport::collect {

namespace {

namespace tables = host::tables;
namespace header = tables::tspr;        // sales document headers
namespace position = tables::tspr_dok;  // their positions

// Either condition is enough: a non-zero admission field, or a status bit under the kStatusAdmits
// mask.
bool Admitted(const Record& head) {
  return head.UInt16(header::kAdmission) != 0 || (head.UInt16(header::kStatus) & header::kStatusAdmits) != 0;
}

}  // namespace

// Folds one position into its product's row and, by the same two values, into the day totals.
// ILOSC_PAR of the row counts positions, not documents: a product standing twice on one receipt
// adds 2.
void AddSalePosition(job::ExportJob& job, const Record& head, const Record& pos) {
  job.spr.MakeRoom();
  const int16_t warehouse = pos.Int16(position::kWarehouse);
  const int16_t product = pos.Int16(position::kProduct);
  const uint32_t id = ProductId(warehouse, product);
  job::SprRow* row = job.FindSpr(id);

  const job::Thousandths quantity = pos.Int32(position::kQuantity);
  // The position holds its whole purchase value here, so unlike a correction nothing is multiplied
  // by the quantity unless the value is 0 and the card price steps in.
  const job::CurrencyUnits purchaseValue =
      ValueOrCardPrice(product, warehouse, quantity, pos.Float64(position::kPurchaseValue), &job);
  const bool basisSet = head.Bit0(header::kPriceBasis);
  const job::CurrencyUnits saleValue =
      pos.Float64(basisSet ? position::kSaleValueBasisSet : position::kSaleValueBasisClear) * kAmountUnit;
  const job::CurrencyUnits unitPrice =
      pos.Float64(basisSet ? position::kUnitPriceBasisSet : position::kUnitPriceBasisClear) * kAmountUnit;

  if (row != nullptr) {
    row->ILOSC_S += quantity;
    row->WART_S_CZ += purchaseValue;
    row->ILOSC_PAR += 1;
    row->WART_S_CS += saleValue;
  } else {
    job::SprRow& added = job.spr.Append();
    added.ID_TOW = id;
    NormalizeEan(added.EAN, pos.Text(position::kCode));
    added.ILOSC_S = quantity;
    added.WART_S_CZ = purchaseValue;
    added.ILOSC_PAR = 1;
    // The unit price is set only when the row is made; later positions of the product at another
    // price add to the values but leave CENA_S as it is.
    added.CENA_S = unitPrice;
    added.WART_S_CS = saleValue;
    job.ILOSC_PLU += 1;
  }
  // The totals grow whether the row was found or added. Corrections and returns change rows only,
  // so after them the totals need no longer equal the sum of the rows.
  job.WART_S_CZ += purchaseValue;
  job.WART_S_CS += saleValue;
}

int PrzegladajTspr_dok(job::ExportJob& job, int kind, uint32_t positionFile, const Record& head) {
  // Any kind other than kInvoiceHeaders is read as a receipt, for the position file and the scan
  // alike.
  const bool invoice = kind == tables::kInvoiceHeaders;
  const ScanFile file{static_cast<int>(positionFile), invoice ? tables::kInvoicePositions : tables::kReceiptPositions,
                      tables::kPositionLetter, invoice ? tables::kInvoicePositionScan : tables::kReceiptPositionScan};
  return ScanTable(
      job, position::kTable, tables::kTableMode255, file,
      MZ("Błąd operacji dyskowej w PrzegladajTspr_dok!\nOperacja niekompletna!"),
      // The document counts once its positions could be opened, whatever they hold.
      [&] {
        job.ILOSC_PAR += 1;
        // The document's worth comes from its header, not from its positions: amounts of 230000
        // and 1000000 add 123.00.
        job.WART_PAR += (head.Float64(header::kAmountB) + head.Float64(header::kAmountA)) * kAmountUnit;
      },
      [&](const Record& pos) {
        // A zero quantity is passed over as well, so such a position neither makes a row nor
        // raises the row's ILOSC_PAR; corrections test only the product number.
        if (pos.Int16(position::kProduct) != 0 && pos.Int32(position::kQuantity) != 0) AddSalePosition(job, head, pos);
        return true;
      });
}

int PrzegladajTspr(job::ExportJob& job, const char* reportDay, int kind) {
  return ScanHeaderTable(job, header::kTable, tables::kTableMode106, HeaderFile(kind),
                         MZ("Błąd operacji dyskowej w PrzegladajTspr!\nOperacja niekompletna!"),
                         [&](const Record& head) {
                           if (!HeaderOfTheDay(head, header::kPositionFile, header::kDate, reportDay)) return true;
                           // Returning true here skips the header before its positions are opened,
                           // so it adds nothing to ILOSC_PAR or WART_PAR.
                           if (!RoundsToNonZero(head.Float64(header::kAmountA))) return true;
                           if (!Admitted(head)) return true;
                           // A position scan that returns 0 makes this callback return false,
                           // whereas corrections and returns ignore that result and carry on with
                           // the next header.
                           return PrzegladajTspr_dok(job, kind, head.UInt32(header::kPositionFile), head) != 0;
                         });
}

}  // namespace kdwexport::collect
