/*
 * Turns product codes into fixed-width digit strings and prices positions that carry no value of
 * their own. The pricing falls back on the card lookup, which leaves the card in the record buffer
 * of the k9 table; the price is read from that shared buffer straight afterwards, so no other
 * lookup may come between. The lookup moves the host's current warehouse and product and puts both
 * back on return.
 */
#include "collect/product_helpers.h"

#include <cstring>

#include "binding/host_binding.h"
#include "binding/mazovia.h"
#include "collect/scan.h"

namespace kdwexport::collect {

namespace {

constexpr int kSourceRoom = host::tables::kCodeRoom;  // a product code field of the host
constexpr int kEanLength = 14;

struct DigitRun {
  const char* first = nullptr;
  int length = 0;
};

// The longest run of digits without its leading zeros; the first of equal runs.
DigitRun LongestRun(const char* source) {
  DigitRun best;
  DigitRun current;
  // The loop goes one step past the field and treats that place as a terminator, so a run reaching
  // the last character is still closed and compared.
  for (int i = 0; i <= kSourceRoom; ++i) {
    const char c = i < kSourceRoom ? source[i] : '\0';
    if (c >= '0' && c <= '9') {
      // Zeros are dropped only while the run is empty: "00590" gives 590, length 3. A run of zeros
      // alone keeps length 0 and never wins.
      if (current.length == 0 && c == '0') continue;
      if (current.length == 0) current.first = source + i;
      ++current.length;
      continue;
    }
    if (current.length > best.length) best = current;
    current = DigitRun{};
    if (c == 0) break;
  }
  return best;
}

}  // namespace

void NormalizeEan(char* destination, const char* source) {
  DigitRun run = LongestRun(source);
  if (run.length > kEanLength) {
    // Sixteen digits 1234567890123456 move the start by 2 and keep 34567890123456.
    run.first += run.length - kEanLength;
    run.length = kEanLength;
  }
  const int padding = kEanLength - run.length;
  std::memset(destination, '0', padding);
  // Without a run, `first` is null and must not reach memcpy; the result is then fourteen zeros.
  if (run.length > 0) std::memcpy(destination + padding, run.first, run.length);
  destination[kEanLength] = 0;
}

int32_t VatRateFromCode(int16_t code) { return host::tables::VatRateOfCode(code); }

job::CurrencyUnits ValueOrCardPrice(int16_t product, int16_t warehouse, job::Thousandths quantity,
                                    job::TenThousandths value, job::ExportJob* job) {
  if (value != 0.0) return value * kAmountUnit;
  if (product == 0) return 0;
  host::TableDescriptor* cards = ObtainTable(host::tables::k9::kTable);
  if (cards == nullptr) return 0;
  hostsvc::SetTableMode(cards, host::tables::kTableMode255);
  // The table's own record buffer is the destination, so the lookup skips its copy.
  const int16_t found = ZewMagazynWprowadz(-1, warehouse, product, cards->record, 0);
  // A card file that could not be read is no product without a card: its
  // 0.000 would be sent as the day's purchase value.
  if (found == host::kCardFileUnreadable && job != nullptr) {
    char path[260] = {};
    hostsvc::DataFilePath(path, warehouse, host::tables::kNameTemplate, host::tables::kCardExtension,
                          host::tables::kCardLetter);
    path[sizeof path - 1] = 0;
    job->NoteUnreadableBooks(path);
  }
  if (found != 1) return 0;
  // A price of 12000 and a quantity of 2500 give 1.20 x 2.5 = 3.00.
  return Record(cards->record).Float64(host::tables::k9::kPurchasePrice) * kAmountUnit * quantity * kQuantityUnit;
}

int16_t ZewMagazynWprowadz(int selector, int16_t warehouse, int16_t product, char* destination, int option) {
  host::TableDescriptor* cards = ObtainTable(host::tables::k9::kTable);
  if (cards == nullptr) {
    hostsvc::MessageBox(MZ("Uwaga"),
                        MZ("\x01"
                           "cBłąd nr 2 operacji dyskowej w _ZewMagazynWprowadz!\nOperacja niekompletna!\x01"),
                        host::kStyleError);
    return 0;
  }
  hostsvc::SetTableMode(cards, host::tables::kTableMode255);
  // Both keepers must exist before the first Set, since they remember the numbers on construction;
  // their destructors restore them after the copy below.
  CurrentWarehouseKeeper keepWarehouse;
  CurrentProductKeeper keepProduct;
  keepWarehouse.Set(warehouse);
  keepProduct.Set(product);

  hostsvc::SetLookupMode(host::kLookupModeOff);
  const int16_t found = hostsvc::FindProductCard(selector, option);
  hostsvc::SetLookupMode(host::kLookupModeOn);

  // The copy does not depend on `found`, so `destination` needs recordLength bytes of room even
  // for a failed lookup.
  if (destination != nullptr && destination != cards->record)
    std::memmove(destination, cards->record, static_cast<std::size_t>(cards->recordLength));
  return found;
}

CurrentWarehouseKeeper::CurrentWarehouseKeeper() : CurrentNumberKeeper(hostsvc::CurrentWarehouse()) {}
CurrentProductKeeper::CurrentProductKeeper() : CurrentNumberKeeper(hostsvc::CurrentProduct()) {}

}  // namespace kdwexport::collect
