// Stock: the product cards of every warehouse walked once; the products that
// the day's sales or purchases named get a TOW row and, when in stock on the
// report day, a MAG row.
#include "binding/host_binding.h"
#include "binding/mazovia.h"
#include "collect/collectors.h"
#include "collect/document_steps.h"
#include "collect/product_helpers.h"
#include "collect/scan.h"

namespace kdwexport::collect {

namespace {

// `w3` switch record: a non-zero byte here starts the walk.
constexpr std::size_t kSwitch = 2;

// `k9` product card fields.
namespace card {
constexpr std::size_t kName = 2;
constexpr std::size_t kCode = 123;
constexpr std::size_t kPlu = 140;
constexpr std::size_t kUnit = 157;
constexpr std::size_t kVatCode = 227;
constexpr std::size_t kGroup = 524;
constexpr std::size_t kPkwiu = 528;
constexpr std::size_t kProduct = 1022;
}  // namespace card

// `k11` stock-card entry fields.
namespace entry {
constexpr std::size_t kDate = 136;
constexpr std::size_t kQuantity = 178;
constexpr std::size_t kValueIn = 182;
constexpr std::size_t kValueOut = 190;
}  // namespace entry

constexpr int kWarehouses = 100;
constexpr int kSwitchFile = 3;
constexpr int kCardScanCode = 4;
constexpr int kStockPathKind = 5;
constexpr int kStockScanCode = 5;

void AppendTowRow(job::ExportJob& job, uint32_t id, const Record& cardRecord) {
  job.tow.MakeRoom();
  job::TowRow& row = job.tow.Append();
  row.ID_TOW = id;
  NormalizeEan(row.EAN, cardRecord.Text(card::kCode));
  hostsvc::CopyBounded(row.PLU, cardRecord.Text(card::kPlu), sizeof row.PLU - 1);
  hostsvc::CopyBounded(row.NAZWA, cardRecord.Text(card::kName), sizeof row.NAZWA - 1);
  hostsvc::CopyBounded(row.JM, cardRecord.Text(card::kUnit), sizeof row.JM - 1);
  row.ST_VAT = VatRateFromCode(cardRecord.Int16(card::kVatCode));
  row.NR_GR = cardRecord.Int16(card::kGroup);
  hostsvc::CopyBounded(row.PKWIU, cardRecord.Text(card::kPkwiu), sizeof row.PKWIU - 1);
}

void AppendMagRow(job::ExportJob& job, uint32_t id, const Record& cardRecord, int32_t quantity, double value) {
  job.mag.MakeRoom();
  job::MagRow& row = job.mag.Append();
  row.ID_TOW = id;
  NormalizeEan(row.EAN, cardRecord.Text(card::kCode));
  row.ILOSC_M = quantity;
  row.WART_M_CZ = value;
}

// The product cards of one warehouse.
void WalkWarehouse(job::ExportJob& job, const char* reportDay, host::TableDescriptor* cards, int16_t warehouse) {
  TableScan scan(cards);
  if (scan.Open(warehouse, ".MGR", kLetterCards, kCardScanCode)) {
    while (scan.Next()) {
      const Record cardRecord = scan.record();
      if (cardRecord.Int16(card::kProduct) != 0) AddStockProduct(job, reportDay, warehouse, cardRecord);
    }
  }
  scan.Close();
}

}  // namespace

int32_t StockFromCard(const char* reportDay, int16_t warehouse, const Record& cardRecord, double& value) {
  value = 0.0;
  int32_t quantity = 0;
  host::TableDescriptor* stock = ObtainTable(kK11);
  if (stock == nullptr) return quantity;
  TableScan scan(stock);
  if (scan.OpenProductFile(cardRecord.Int16(card::kProduct), warehouse, ".KAR", kLetterStock, kStockPathKind,
                           kStockScanCode)) {
    while (scan.Next()) {
      const Record item = scan.record();
      if (item.Byte(entry::kDate) == 0) continue;
      if (CompareDateField(item, entry::kDate, reportDay) > 0) break;
      value += item.Float64(entry::kValueIn) - item.Float64(entry::kValueOut);
      quantity = item.Int32(entry::kQuantity);
    }
  }
  scan.Close();
  return quantity;
}

int AddStockProduct(job::ExportJob& job, const char* reportDay, int16_t warehouse, const Record& cardRecord) {
  const uint32_t id = ProductId(warehouse, cardRecord.Int16(card::kProduct));
  if (job.FindSpr(id) == nullptr && job.FindZak(id) == nullptr) return 0;
  double value = 0.0;
  const int32_t quantity = StockFromCard(reportDay, warehouse, cardRecord, value);
  if (quantity > 0) AppendMagRow(job, id, cardRecord, quantity, value);
  AppendTowRow(job, id, cardRecord);
  return 1;
}

int ZbierzDaneTowMag(job::ExportJob& job, const char* reportDay) {
  host::TableDescriptor* switches = ObtainTable(kW3);
  if (switches == nullptr) {
    ReportDiskError(MZ("Błąd nr 1 operacji dyskowej w ZbierzDaneTowMag!\nOperacja niekompletna!"));
    return 0;
  }
  hostsvc::SetTableMode(switches, kModeHeaders);
  host::TableDescriptor* cards = ObtainTable(kK9);
  if (cards == nullptr) {
    ReportDiskError(MZ("Błąd nr 2 operacji dyskowej w ZbierzDaneTowMag!\nOperacja niekompletna!"));
    return 0;
  }
  hostsvc::SetTableMode(cards, kModeHeaders);

  TableScan scan(switches);
  const bool opened = scan.Open(kSwitchFile, ".UNR", kLetterHeaders, kSwitchFile);
  CurrentWarehouseKeeper keepWarehouse;
  if (opened) {
    while (scan.Next()) {
      if (scan.record().Byte(kSwitch) == 0) continue;
      for (int16_t warehouse = 0; warehouse < kWarehouses; ++warehouse) {
        keepWarehouse.Set(warehouse);
        WalkWarehouse(job, reportDay, cards, warehouse);
      }
      break;
    }
  }
  scan.Close();
  return 0;
}

}  // namespace kdwexport::collect
