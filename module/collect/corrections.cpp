// Corrections of sales invoices: the day's correction positions added to or
// taken off the SPR rows; a product that only a correction brings gets a row
// of its own.
#include "binding/host_binding.h"
#include "binding/mazovia.h"
#include "collect/collectors.h"
#include "collect/document_steps.h"
#include "collect/product_helpers.h"
#include "collect/scan.h"

namespace kdwexport::collect {

namespace {

namespace tables = host::tables;
namespace header = tables::tspr_kor;        // sales correction headers
namespace position = tables::tspr_kor_dok;  // their positions

// The amounts are worked out unsigned first; one sign then applies to quantity, sale value and
// purchase value alike, so the three move in the same direction. Unlike a sale, a correction
// leaves the document counts, CENA_S and the day totals WART_S_CZ and WART_S_CS alone.
void AddCorrectionPosition(job::ExportJob& job, const Record& head, const Record& pos) {
  job.spr.MakeRoom();
  const int16_t warehouse = pos.Int16(position::kWarehouse);
  const int16_t product = pos.Int16(position::kProduct);
  const uint32_t id = ProductId(warehouse, product);
  const job::Thousandths quantity = pos.Int32(position::kQuantity);

  const bool basisSet = head.Bit0(header::kPriceBasis);
  const job::TenThousandths listedPrice = pos.Float64(position::kUnitPrice);
  // With bit 0 of the header's basis field set, the listed price is used as it stands; otherwise
  // the host converts it from gross to net by the position's rate code.
  const job::TenThousandths unitPrice =
      basisSet ? listedPrice
               : hostsvc::ConvertPrice(host::kPriceGrossToNet, pos.UInt16(position::kRateCode), listedPrice);
  // The value passed on is still in ten-thousandths: 25000 x 3000 x 0.001 = 75000, which comes
  // back as 7.50. A zero price or quantity makes it 0 and so sends ValueOrCardPrice to the product
  // card.
  const job::CurrencyUnits purchaseValue =
      ValueOrCardPrice(product, warehouse, quantity, unitPrice * quantity * kQuantityUnit, &job);
  const job::CurrencyUnits saleValue =
      pos.Float64(basisSet ? position::kSaleValueBasisSet : position::kSaleValueBasisClear) * kAmountUnit;
  // Only kKindAdds adds; every other kind takes off. Taking 2000 off a row of 5000 leaves 3000.
  const double sign = pos.UInt16(position::kKind) == position::kKindAdds ? 1.0 : -1.0;

  if (job::SprRow* row = job.FindSpr(id)) {
    row->ILOSC_S += sign * quantity;
    row->WART_S_CS += sign * saleValue;
    row->WART_S_CZ += sign * purchaseValue;
    return;
  }
  // ILOSC_PLU goes up with each appended row, as in AddSalePosition. The row may start below zero:
  // 2000 taken off a product without a row gives -2000.
  job.ILOSC_PLU += 1;
  job::SprRow& added = job.spr.Append();
  added.ID_TOW = id;
  NormalizeEan(added.EAN, pos.Text(position::kCode));
  added.ILOSC_S = sign * quantity;
  added.WART_S_CS = sign * saleValue;
  added.WART_S_CZ = sign * purchaseValue;
}

}  // namespace

int PrzegladajKorekty_dok(job::ExportJob& job, const Record& head) {
  const ScanFile file = PositionFile(head, header::kPositionFile, tables::kInvoicePositions, tables::kPositionLetter,
                                     tables::kCorrectionPositionScan);
  return ScanTable(job, position::kTable, tables::kTableMode106, file,
                   MZ("Błąd operacji dyskowej w PrzegladajKorektyDok!\nOperacja niekompletna!"),
                   [&](const Record& pos) {
                     // Positions with product number 0 are passed over without ending the scan.
                     if (pos.Int16(position::kProduct) != 0) AddCorrectionPosition(job, head, pos);
                     return true;
                   });
}

int PrzegladajKorekty(job::ExportJob& job, const char* reportDay) {
  return ScanHeaderTable(job, header::kTable, tables::kTableMode106, HeaderFile(tables::kCorrectionHeaders),
                         MZ("Błąd operacji dyskowej w PrzegladajKorekty!\nOperacja niekompletna!"),
                         [&](const Record& head) {
                           if (!HeaderOfTheDay(head, header::kPositionFile, header::kDate, reportDay)) return true;
                           // A correction whose positions cannot be read has shown its
                           // message; the other corrections of the day are still taken.
                           PrzegladajKorekty_dok(job, head);
                           return true;
                         });
}

}  // namespace kdwexport::collect
