// Stock: the product cards of every warehouse walked once; the products that
// the day's sales or purchases named get a TOW row and, when in stock on the
// report day, a MAG row.
#include <cstddef>
#include <cstdint>

#include "binding/host_binding.h"
#include "binding/mazovia.h"
#include "collect/collectors.h"
#include "collect/document_steps.h"
#include "collect/product_helpers.h"
#include "collect/scan.h"

namespace kdwexport::collect {

namespace {

namespace tables = host::tables;
namespace card = tables::k9;    // product cards
namespace entry = tables::k11;  // stock-card entries

// The characters that a text field of a row holds before its terminator, as
// the host's bounded copy counts them.
template <std::size_t Size>
constexpr int Room(const char (&)[Size]) {
  return static_cast<int>(Size - 1);
}

void AppendTowRow(job::ExportJob& job, uint32_t id, const Record& cardRecord) {
  job.tow.MakeRoom();
  job::TowRow& row = job.tow.Append();
  row.ID_TOW = id;
  NormalizeEan(row.EAN, cardRecord.Text(card::kCode));
  hostsvc::CopyBounded(row.PLU, cardRecord.Text(card::kPlu), Room(row.PLU));
  hostsvc::CopyBounded(row.NAZWA, cardRecord.Text(card::kName), Room(row.NAZWA));
  hostsvc::CopyBounded(row.JM, cardRecord.Text(card::kUnit), Room(row.JM));
  row.ST_VAT = VatRateFromCode(cardRecord.Int16(card::kVatCode));
  row.NR_GR = cardRecord.Int16(card::kGroup);
  hostsvc::CopyBounded(row.PKWIU, cardRecord.Text(card::kPkwiu), Room(row.PKWIU));
}

void AppendMagRow(job::ExportJob& job, uint32_t id, const Record& cardRecord, int32_t quantity,
                  job::TenThousandths value) {
  job.mag.MakeRoom();
  job::MagRow& row = job.mag.Append();
  row.ID_TOW = id;
  NormalizeEan(row.EAN, cardRecord.Text(card::kCode));
  row.ILOSC_M = quantity;
  row.WART_M_CZ = value;
}

// True when the product id is one of `warehouse`'s: warehouse × 100000 plus
// a product number, which is a signed 16-bit number.
bool OfWarehouse(uint32_t id, int16_t warehouse) {
  const int64_t product = static_cast<int64_t>(static_cast<int32_t>(id)) - int64_t{warehouse} * 100000;
  return product >= INT16_MIN && product <= INT16_MAX;
}

// True when a row of the day's sales or purchases names a product of
// `warehouse`: the day then needs that warehouse's product cards.
bool DayNamesWarehouse(const job::ExportJob& job, int16_t warehouse) {
  for (const job::SprRow& row : job.spr)
    if (OfWarehouse(row.ID_TOW, warehouse)) return true;
  for (const job::ZakRow& row : job.zak)
    if (OfWarehouse(row.ID_TOW, warehouse)) return true;
  return false;
}

// The product cards of one warehouse. A warehouse without cards has no
// file and is passed over; but when the day names its products and its
// cards are there and cannot be opened or read, the day is not exported.
void WalkWarehouse(job::ExportJob& job, const char* reportDay, host::TableDescriptor* cards, int16_t warehouse) {
  TableScan scan(cards);
  if (scan.Open(warehouse, tables::kCardExtension, tables::kCardLetter, tables::kCardScan)) {
    while (scan.Next()) {
      const Record cardRecord = scan.record();
      if (cardRecord.Int16(card::kProduct) != 0) AddStockProduct(job, reportDay, warehouse, cardRecord);
    }
    scan.Close();
    if (DayNamesWarehouse(job, warehouse)) NoteReadEnd(job, scan);
    return;
  }
  scan.Close();
  if (DayNamesWarehouse(job, warehouse)) FileNotThere(job, scan);
}

}  // namespace

int32_t StockFromCard(job::ExportJob& job, const char* reportDay, int16_t warehouse, const Record& cardRecord,
                      job::TenThousandths& value) {
  value = 0.0;
  int32_t quantity = 0;
  host::TableDescriptor* stock = ObtainTable(entry::kTable);
  if (stock == nullptr) return quantity;
  // Summed here and handed out at the end: the same additions in the same
  // order, without a store through `value` for every entry.
  job::TenThousandths sum = 0.0;
  TableScan scan(stock);
  // A product never moved has no stock card: no stock.
  if (scan.OpenProductFile(cardRecord.Int16(card::kProduct), warehouse, tables::kStockCardExtension,
                           tables::kStockCardLetter, tables::kStockCardPath, tables::kStockCardScan)) {
    bool toTheEnd = true;
    while (scan.Next()) {
      const Record item = scan.record();
      if (item.Byte(entry::kDate) == 0) continue;
      if (CompareDateField(item, entry::kDate, reportDay) > 0) {
        toTheEnd = false;
        break;
      }
      sum += item.Float64(entry::kValueIn) - item.Float64(entry::kValueOut);
      quantity = item.Int32(entry::kStock);
    }
    scan.Close();
    if (toTheEnd) NoteReadEnd(job, scan);
  } else {
    scan.Close();
    FileNotThere(job, scan);
  }
  value = sum;
  return quantity;
}

int AddStockProduct(job::ExportJob& job, const char* reportDay, int16_t warehouse, const Record& cardRecord) {
  const uint32_t id = ProductId(warehouse, cardRecord.Int16(card::kProduct));
  if (job.FindSpr(id) == nullptr && job.FindZak(id) == nullptr) return 0;
  job::TenThousandths value = 0.0;
  const int32_t quantity = StockFromCard(job, reportDay, warehouse, cardRecord, value);
  if (quantity > 0) AppendMagRow(job, id, cardRecord, quantity, value);
  AppendTowRow(job, id, cardRecord);
  return 1;
}

int ZbierzDaneTowMag(job::ExportJob& job, const char* reportDay) {
  host::TableDescriptor* switches = ObtainTable(tables::w3::kTable);
  if (switches == nullptr) {
    ReportDiskError(MZ("Błąd nr 1 operacji dyskowej w ZbierzDaneTowMag!\nOperacja niekompletna!"));
    return 0;
  }
  hostsvc::SetTableMode(switches, tables::kTableMode106);
  host::TableDescriptor* cards = ObtainTable(card::kTable);
  if (cards == nullptr) {
    ReportDiskError(MZ("Błąd nr 2 operacji dyskowej w ZbierzDaneTowMag!\nOperacja niekompletna!"));
    return 0;
  }
  hostsvc::SetTableMode(cards, tables::kTableMode106);

  TableScan scan(switches);
  const bool opened = scan.Open(HeaderFile(tables::kSwitchRecords));
  CurrentWarehouseKeeper keepWarehouse;
  // The switch records decide whether the day's products are walked; a
  // switch file that is not there holds none. One that is there and cannot
  // be read leaves the day not exported.
  if (opened) {
    bool walked = false;
    while (!walked && scan.Next()) {
      if (scan.record().Byte(tables::w3::kStockSwitch) == 0) continue;
      for (int16_t warehouse = 0; warehouse < tables::kWarehouseCount; ++warehouse) {
        keepWarehouse.Set(warehouse);
        WalkWarehouse(job, reportDay, cards, warehouse);
      }
      walked = true;
    }
    scan.Close();
    if (!walked) NoteReadEnd(job, scan);
  } else {
    scan.Close();
    FileNotThere(job, scan);
  }
  return 0;
}

}  // namespace kdwexport::collect
