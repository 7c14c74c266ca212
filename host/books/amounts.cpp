// Tables: the amount helpers (52179 round an amount, 52289 convert a price
// by rate code). Amounts are in 1/10000 of the currency unit.
#include <cmath>
#include <cstdint>

#include "contract/host_tables.h"
#include "host/books/table_store.h"
#include "host/service_registry.h"

namespace veldra::hostlib::books {
namespace {

// Mode 1: to whole hundredths of the currency unit (a multiple of 100 host
// units), halves away from zero. Other modes leave the amount as it is.
double VELDRA_STDCALL RoundAmount(double amount, int mode) {
  if (mode != host::kRoundToHundredths || !std::isfinite(amount)) return amount;
  return std::round(amount / 100.0) * 100.0 + 0.0;  // + 0.0: no negative zero
}

// Mode 1: a gross unit price turned net with the rate of the code,
// price × 100 / (100 + rate), not rounded. A rate that would leave no
// positive divisor (codes far below zero) leaves the price as it is.
double VELDRA_STDCALL ConvertPrice(int mode, uint32_t rateCode, double price) {
  if (mode != host::kPriceGrossToNet) return price;
  const int divisor = 100 + host::tables::VatRateOfCode(static_cast<int16_t>(rateCode & 0xFFFF));
  if (divisor <= 0) return price;
  return price * 100.0 / divisor;
}

}  // namespace

VELDRA_PROVIDE_SERVICE(RoundAmount, &RoundAmount);
VELDRA_PROVIDE_SERVICE(ConvertPrice, &ConvertPrice);

}  // namespace veldra::hostlib::books
