// Purchases: the day's purchase documents into the ZAK table, one row per
// supplier and product, and the day total WART_Z_CZ.
#include <cstring>

#include "binding/host_binding.h"
#include "binding/mazovia.h"
#include "collect/collectors.h"
#include "collect/document_steps.h"
#include "collect/product_helpers.h"
#include "collect/scan.h"

namespace kdwexport::collect {

namespace {

namespace tables = host::tables;
namespace header = tables::tzak;        // purchase document headers
namespace position = tables::tzak_dok;  // their positions

// The supplier's NIP without its '-' characters.
void NipWithoutDashes(const Record& head, char (&nip)[15]) {
  // The copy ends at the field's width or at its first zero byte, whichever comes first:
  // "123-45-67" gives "1234567". The spelling matters because this text is half of the key given
  // to FindZak, so the same number written with and without dashes lands in one row.
  std::size_t n = 0;
  for (std::size_t i = 0; i < header::kSupplierNip.width; ++i) {
    const char c = head.Text(header::kSupplierNip)[i];
    if (c == 0) break;
    if (c != '-') nip[n++] = c;
  }
  nip[n] = 0;
}

void AddPurchasePosition(job::ExportJob& job, const Record& head, const Record& pos) {
  // Comes before FindZak hands out a row pointer, and so also runs for a position that only adds
  // to an existing row.
  job.zak.MakeRoom();
  const uint32_t id = ProductId(pos.Int16(position::kWarehouse), pos.Int16(position::kProduct));
  // Zeroed in full because the memcpy below copies the whole NIP field of the row, including the
  // bytes after the terminator.
  char nip[15] = {};
  NipWithoutDashes(head, nip);
  const bool basisSet = head.Bit0(header::kPriceBasis);
  // The header's basis bit picks which of the position's two value fields counts; 125000 in the
  // chosen field becomes 12.5.
  const job::CurrencyUnits value =
      pos.Float64(basisSet ? position::kValueBasisSet : position::kValueBasisClear) * kAmountUnit;
  const job::Thousandths quantity = pos.Int32(position::kQuantity);

  // A repeated supplier and product only adds up: quantities 2000 and 3000 give 5000, while EAN
  // and CENA_Z stay those of the first position.
  if (job::ZakRow* row = job.FindZak(id, nip)) {
    row->ILOSC_Z += quantity;
    row->WART_Z_CZ += value;
    job.WART_Z_CZ += value;
    return;
  }
  job::ZakRow& row = job.zak.Append();
  row.ID_TOW = id;
  std::memcpy(row.NIP, nip, sizeof row.NIP);
  NormalizeEan(row.EAN, pos.Text(position::kCode));
  row.ILOSC_Z = quantity;
  const job::TenThousandths unitPrice = pos.Float64(position::kUnitPrice);
  // With the basis bit clear, the price first goes through the host's gross-to-net conversion for
  // the position's rate code; the scaling to money units comes last.
  row.CENA_Z = (basisSet ? unitPrice
                         : hostsvc::ConvertPrice(host::kPriceGrossToNet, pos.UInt16(position::kRateCode), unitPrice)) *
               kAmountUnit;
  row.WART_Z_CZ = value;
  job.WART_Z_CZ += row.WART_Z_CZ;
}

}  // namespace

int PrzegladajTzak_dok(job::ExportJob& job, int /*kind*/, uint32_t /*positionFile*/, const Record& head) {
  const ScanFile file = PositionFile(head, header::kPositionFile, tables::kPurchasePositions,
                                     tables::kPurchasePositionLetter, tables::kPurchasePositionScan);
  return ScanTable(job, position::kTable, tables::kTableMode255, file,
                   MZ("Błąd operacji dyskowej w PrzegladajTzak_dok!\nOperacja niekompletna!"), [&](const Record& pos) {
                     // Only zero is passed over; a negative quantity is still added and lowers the
                     // sums.
                     if (pos.Int16(position::kProduct) != 0 && pos.Int32(position::kQuantity) != 0)
                       AddPurchasePosition(job, head, pos);
                     return true;
                   });
}

int PrzegladajTzak(job::ExportJob& job, const char* reportDay, int kind) {
  return ScanHeaderTable(job, header::kTable, tables::kTableMode106, HeaderFile(kind),
                         MZ("Błąd operacji dyskowej w PrzegladajTzak!\nOperacja niekompletna!"),
                         [&](const Record& head) {
                           if (!HeaderOfTheDay(head, header::kPositionFile, header::kDate, reportDay)) return true;
                           if (!RoundsToNonZero(head.Float64(header::kAmount))) return true;
                           // A 0 from the positions ends the header scan too, so this function
                           // also returns 0. A position file that did not open gives 1, and the
                           // next header is read.
                           return PrzegladajTzak_dok(job, kind, head.UInt32(header::kPositionFile), head) != 0;
                         });
}

}  // namespace kdwexport::collect
