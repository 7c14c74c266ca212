// How the collectors describe products: the product id, the normalised EAN,
// the VAT rate, the value of a position (its own or from the product card)
// and the product-card lookup.
#pragma once

#include <cstdint>

#include "contract/host_services.h"
#include "contract/host_tables.h"
#include "job/export_job.h"

namespace kdwexport::collect {

// Host amounts are ten-thousandths of the money unit, quantities thousandths.
using host::tables::kAmountUnit;
using host::tables::kQuantityUnit;

// The product id: warehouse number x 100000 + product number, in 32 bits.
// Computed unsigned: a warehouse number above 21474 (or a negative number in
// damaged books) wraps around as the 32-bit field does, instead of
// overflowing a signed product.
inline uint32_t ProductId(int16_t warehouse, int16_t product) {
  return static_cast<uint32_t>(warehouse) * 100000u + static_cast<uint32_t>(product);
}

// Writes into `destination` (15 bytes) the longest run of digits of
// `source` (at most 17 characters are looked at), its leading zeros dropped,
// right-aligned in 14 characters filled with '0' on the left. Of runs of
// equal length the first wins. A run longer than 14 digits keeps its last
// 14 digits.
void NormalizeEan(char* destination, const char* source);

// The host's VAT rate code as a rate in whole percent.
int32_t VatRateFromCode(int16_t code);

// The value of a position in money units: its own value (x10^4) when that is
// not zero; otherwise the product card's purchase price times the quantity
// (thousandths); 0 without a card. A card file that is there and cannot be
// read is recorded in `*job` (when given) as the day's unreadable books.
job::CurrencyUnits ValueOrCardPrice(int16_t product, int16_t warehouse, job::Thousandths quantity,
                                    job::TenThousandths value, job::ExportJob* job = nullptr);

// Looks up the product card of `product` in `warehouse` into the `k9`
// record buffer and copies it to `destination`; 1 when found, 0 when not,
// host::kCardFileUnreadable when the warehouse's card file is there and
// could not be read. The
// host's current warehouse and product numbers are as they were when it
// returns. (The host's own name for this lookup starts with an underscore,
// which C++ keeps for the implementation.)
int16_t ZewMagazynWprowadz(int selector, int16_t warehouse, int16_t product, char* destination, int option);

// Keeps one of the host's current numbers for a scope: remembered when made,
// put back when it goes. A host without the service is left alone.
template <typename Number>
class CurrentNumberKeeper {
 public:
  explicit CurrentNumberKeeper(Number* current) : current_(current) {
    if (current_ != nullptr) saved_ = *current_;
  }
  ~CurrentNumberKeeper() {
    if (current_ != nullptr) *current_ = saved_;
  }
  CurrentNumberKeeper(const CurrentNumberKeeper&) = delete;
  CurrentNumberKeeper& operator=(const CurrentNumberKeeper&) = delete;
  void Set(Number number) {
    if (current_ != nullptr) *current_ = number;
  }

 private:
  Number* current_;
  Number saved_ = 0;
};

// The host's current warehouse number.
class CurrentWarehouseKeeper : public CurrentNumberKeeper<int16_t> {
 public:
  CurrentWarehouseKeeper();
};

// The host's current product number.
class CurrentProductKeeper : public CurrentNumberKeeper<int32_t> {
 public:
  CurrentProductKeeper();
};

}  // namespace kdwexport::collect
