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

// `Tzak` header fields.
namespace header {
constexpr std::size_t kNip = 221;
constexpr std::size_t kNipRoom = 14;
constexpr std::size_t kPriceBasis = 235;
constexpr std::size_t kDate = 237;
constexpr std::size_t kAmount = 275;
constexpr std::size_t kPositionFile = 897;
}  // namespace header

// `Tzak_dok` position fields.
namespace position {
constexpr std::size_t kCode = 123;
constexpr std::size_t kQuantity = 140;
constexpr std::size_t kUnitPrice = 150;
constexpr std::size_t kValueWhenSet = 158;
constexpr std::size_t kRateCode = 166;
constexpr std::size_t kValueWhenClear = 176;
constexpr std::size_t kWarehouse = 620;
constexpr std::size_t kProduct = 622;
}  // namespace position

constexpr const char* kHeaderExtension = ".UNR";
constexpr const char* kPositionExtension = ".PZK";
constexpr int kPositionScanCode = 704;

// The supplier's NIP without its '-' characters.
void NipWithoutDashes(const Record& head, char (&nip)[15]) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < header::kNipRoom; ++i) {
    const char c = head.Text(header::kNip)[i];
    if (c == 0) break;
    if (c != '-') nip[n++] = c;
  }
  nip[n] = 0;
}

void AddPurchasePosition(job::ExportJob& job, const Record& head, const Record& pos) {
  job.zak.MakeRoom();
  const uint32_t id = ProductId(pos.Int16(position::kWarehouse), pos.Int16(position::kProduct));
  char nip[15] = {};
  NipWithoutDashes(head, nip);
  const bool basisSet = head.Bit0(header::kPriceBasis);
  const double value = pos.Float64(basisSet ? position::kValueWhenSet : position::kValueWhenClear) * kAmountUnit;
  const double quantity = pos.Int32(position::kQuantity);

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
  const double unitPrice = pos.Float64(position::kUnitPrice);
  row.CENA_Z =
      (basisSet ? unitPrice : hostsvc::ConvertPrice(1, pos.UInt16(position::kRateCode), unitPrice)) * kAmountUnit;
  row.WART_Z_CZ = value;
  job.WART_Z_CZ += row.WART_Z_CZ;
}

}  // namespace

int PrzegladajTzak_dok(job::ExportJob& job, int /*kind*/, uint32_t /*positionFile*/, const Record& head) {
  const ScanFile file{head.Int32(header::kPositionFile), kPositionExtension, kLetterPurchases, kPositionScanCode};
  return ScanTable(kTzakDok, kModePositions, file,
                   MZ("Błąd operacji dyskowej w PrzegladajTzak_dok!\nOperacja niekompletna!"), [&](const Record& pos) {
                     if (pos.Int16(position::kProduct) != 0 && pos.Int32(position::kQuantity) != 0)
                       AddPurchasePosition(job, head, pos);
                     return true;
                   });
}

int PrzegladajTzak(job::ExportJob& job, const char* reportDay, int kind) {
  const ScanFile file{kind, kHeaderExtension, kLetterHeaders, kind};
  return ScanTable(kTzak, kModeHeaders, file, MZ("Błąd operacji dyskowej w PrzegladajTzak!\nOperacja niekompletna!"),
                   [&](const Record& head) {
                     const uint32_t positionFile = head.UInt32(header::kPositionFile);
                     if (positionFile == 0) return true;
                     if (CompareDateField(head, header::kDate, reportDay) != 0) return true;
                     if (hostsvc::RoundAmount(head.Float64(header::kAmount), 1) == 0.0) return true;
                     return PrzegladajTzak_dok(job, kind, positionFile, head) != 0;
                   });
}

}  // namespace kdwexport::collect
