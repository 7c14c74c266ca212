// Generated books. A run keeps only the product cards and their stock-card
// entries in memory; documents go to their files as they are made, headers
// through large buffers.
#include "tools/books/generate.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "host/books/books_layout.h"
#include "host/calendar/calendar.h"
#include "tools/books/books_files.h"
#include "tools/books/code_page.h"
#include "tools/books/field_json.h"

namespace veldra::bookstool {
namespace {

namespace fs = std::filesystem;
namespace L = books;
using Record = std::vector<unsigned char>;

// splitmix64: the same numbers for the same seed on every machine.
class Random {
 public:
  // The seed is taken as the state unchanged, so seed 0 is as usable as any other.
  explicit Random(uint64_t seed) : state_(seed) {}
  // Each call moves the state on by an odd constant, which visits all 2^64 states before one
  // repeats, and then mixes a copy of it; the mixing never feeds back into the state. The books
  // depend on the order of the draws: one more, one fewer or one moved changes every document made
  // after it for the same seed.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Scales the draw into 0 to n - 1 by keeping the upper 64 bits of a 128-bit product: a draw of
  // 2^63 with n = 10 gives 5. For the result to serve as an index, n must be at least 1.
  int Below(int n) {
    return static_cast<int>((static_cast<unsigned __int128>(Next()) * static_cast<unsigned>(n)) >> 64);
  }
  // Both ends belong to the range, hence the + 1: Between(5, 25) has 21 outcomes.
  int Between(int low, int high) { return low + Below(high - low + 1); }
  // Chance(3) holds for the draws 0, 1 and 2 out of 0 to 99. It takes one number from the sequence
  // whatever the outcome.
  bool Chance(int percent) { return Below(100) < percent; }

 private:
  uint64_t state_;
};

// Days as numbers (days since 1970-01-01), for the calendar walk.
std::string HostDate(long day) { return calendar::HostText(calendar::DayOfNumber(day)); }
std::string IsoDate(long day) { return calendar::IsoText(calendar::DayOfNumber(day)); }

// A text that the code page cannot hold is replaced as a whole by "?", not character by character.
std::string Mazovia(const std::string& utf8) { return ToMazovia(utf8).value_or("?"); }

// Names and groups are UTF-8 here and pass through Mazovia before they are stored; the units are
// plain ASCII and go into the card as they stand.
const char* const kNouns[] = {"Chleb", "Mleko", "Masło",   "Ser żółty", "Jabłka",   "Kiełbasa", "Płytki", "Wkręty",
                              "Farba", "Śruby", "Ręcznik", "Żarówka",   "Gwoździe", "Mąka",     "Cukier", "Łopata"};
const char* const kKinds[] = {"żytni",      "świeże", "ekstra", "wiejska", "łazienkowe", "białe",
                              "ocynkowane", "pełne",  "różowe", "mocne",   "duży",       "ciepła"};
// Product::unit is an index into this list, and QuantityOf treats the indexes 0 and 4 as units
// sold in whole pieces. A changed order has to be followed there.
const char* const kUnits[] = {"szt", "kg", "m2", "l", "opak"};
// An entry's share of the list is its share of the products: 33 stands here three times out of
// eight. VatRate turns a code into its percentage.
const int kVatCodes[] = {33, 33, 33, 18, 15, 40, 1, 2};
// A group's number is its index plus one, both on the product card and in the groups file, so the
// two agree as long as both come from this list.
const char* const kGroups[] = {"Pieczywo",        "Nabiał", "Wędliny",     "Owoce i warzywa", "Chemia", "Narzędzia",
                               "Farby i lakiery", "Płytki", "Oświetlenie", "Artykuły sypkie", "Ogród",  "Różne"};
const char* const kNips[] = {"1234567890", "526-000-12-46", "7792233445", "9512345678", "113-245-67-89"};

// Whole percent for the codes of kVatCodes; 40 has no case of its own and gets 0 from the default.
// The rate is used to go from a net price to a gross one.
int VatRate(int code) {
  switch (code) {
    case 33:
      return 23;
    case 18:
      return 8;
    case 15:
      return 5;
    case 1:
      return 22;
    case 2:
      return 7;
    default:
      return 0;
  }
}

// One movement on a stock card. The stock is the one after the movement, in thousandths of a unit;
// a purchase fills valueIn and a day's sales fill valueOut, with the other left at 0.
struct StockEntry {
  long day;
  int32_t stock;
  double valueIn, valueOut;
};

// One product card of one warehouse. Quantities are thousandths of the unit, so a stock of 20000
// is 20 pieces, while prices are for a whole unit; that is why values are price times quantity
// divided by 1000.
struct Product {
  int warehouse = 0, number = 0, unit = 0, vatCode = 0, group = 0;
  std::string name, code;
  double purchasePrice = 0, salePrice = 0;  // host units: net purchase, gross sale
  int32_t stock = 0;
  // Sold since the last CloseDay, less returns, and not yet taken off the stock. Sale reads zero
  // as "not yet in soldToday_", which works because a day's return is made after its last sale.
  int64_t soldToday = 0;
  bool reordered = true;  // bought again when its stock runs low
  // Set while the product waits in reorder_, so that several days of low stock do not queue it
  // twice. Purchase clears it.
  bool onOrder = false;
  std::vector<StockEntry> entries;
};

// The prefix 590, nine drawn digits and the check digit. The first twelve digits are weighted 1
// and 3 in turn: 590000000000 gives 5 + 27 = 32, so the check digit is 10 - 2 = 8. The last % 10
// turns a 10 into 0 when the sum is already a multiple of ten.
std::string Ean13(Random& random) {
  std::string digits = "590";
  for (int i = 0; i < 9; ++i) digits += static_cast<char>('0' + random.Below(10));
  int sum = 0;
  for (int i = 0; i < 12; ++i) sum += (digits[i] - '0') * (i % 2 ? 3 : 1);
  return digits + static_cast<char>('0' + (10 - sum % 10) % 10);
}

// Amounts are kept as doubles but rounded to whole host units, so that sums of them stay whole
// numbers.
double Money(double hostUnits) { return std::round(hostUnits); }

constexpr int32_t kLowStock = 15 * 1000;  // a product is bought again below this stock
constexpr int32_t kRefill = 120 * 1000;   // and up to about this one

// Makes the products, then lives through the days one by one. Documents are written as they arise,
// while stock movements gather in products_ until WriteCards. products_ must not grow once the
// days have begun: soldToday_ points into it, and reorder_ and receiptProductsToday_ hold its
// indexes.
class Generator {
 public:
  Generator(const GenerateOptions& options, const fs::path& folder)
      : options_(options), folder_(folder), random_(options.seed) {}

  // Meant for one call per object: MakeProducts appends to products_, and neither the counters nor
  // the summary are set back.
  GenerateSummary Run();

 private:
  void MakeProducts();
  void Day(long day);
  void Purchase(long day);
  void Sale(long day, bool invoice);
  void Correction(long day);
  void Return(long day);
  void CloseDay(long day);
  void WriteCards();
  void WriteFixedFiles();
  // Needs at least one product, which the option check in GenerateBooks ensures. Its limits also
  // keep the size within an int: 99 warehouses of 32767 products are 3243933.
  Product& AnyProduct() {
    return products_[static_cast<std::size_t>(random_.Below(static_cast<int>(products_.size())))];
  }
  int32_t QuantityOf(const Product& product, int low, int high);
  void WritePositions(char letter, long number, const char* extension, const std::string& bytes);
  static void Add(std::string& bytes, const Record& record) {
    bytes.append(reinterpret_cast<const char*>(record.data()), record.size());
  }

  GenerateOptions options_;
  fs::path folder_;
  Random random_;
  long firstDay_ = 0;
  GenerateSummary summary_;
  std::vector<Product> products_;
  // The products that have to be settled by CloseDay, each entered at its first sale of the day.
  std::vector<Product*> soldToday_;
  // One index for each receipt position, repeats included, so a product on three positions is
  // three times as likely to be picked by Return.
  std::vector<std::size_t> receiptProductsToday_;
  std::vector<std::size_t> reorder_;  // products whose stock ran low, to be bought
  // The last file number given out. Corrections draw from the invoice counter and returns from the
  // receipt counter, because their position files share letter and extension with those documents;
  // a counter of their own would overwrite files.
  long receiptFiles_ = 0, invoiceFiles_ = 0, purchaseFiles_ = 0;
  std::unique_ptr<FileWriter> purchases_, invoices_, receipts_, corrections_, returns_;
  // The position records of the document being made. One buffer serves all kinds of documents, so
  // each clears it before adding its own.
  std::string positions_;
};

// Pieces and packs come in whole units, the others in any number of thousandths from a quarter of
// low upwards: for 1 to 5 that is 1000, 2000 up to 5000 for pieces, but anything from 250 to 5000
// for kilograms.
int32_t Generator::QuantityOf(const Product& product, int low, int high) {
  const bool pieces = product.unit == 0 || product.unit == 4;
  return pieces ? random_.Between(low, high) * 1000 : random_.Between(low * 250, high * 1000);
}

// Fills products_ warehouse by warehouse. WriteCards relies on that grouping to know when a
// warehouse's card file is complete.
void Generator::MakeProducts() {
  for (int w = 1; w <= options_.warehouses; ++w) {
    for (int n = 1; n <= options_.products; ++n) {
      Product p;
      p.warehouse = w;
      p.number = n;
      p.unit = random_.Below(static_cast<int>(std::size(kUnits)));
      p.vatCode = kVatCodes[random_.Below(static_cast<int>(std::size(kVatCodes)))];
      p.group = 1 + random_.Below(static_cast<int>(std::size(kGroups)));
      p.name = Mazovia(std::string(kNouns[random_.Below(static_cast<int>(std::size(kNouns)))]) + " " +
                       kKinds[random_.Below(static_cast<int>(std::size(kKinds)))] + " " + std::to_string(w) + "/" +
                       std::to_string(n));
      p.code = Ean13(random_);
      p.purchasePrice = Money(random_.Between(50, 20000) * 100.0);
      // A 30 percent margin with VAT on top: a net purchase price of 10000 with code 33 gives
      // 10000 * 1.3 * 123 / 100 = 15990.
      p.salePrice = Money(p.purchasePrice * 1.3 * (100 + VatRate(p.vatCode)) / 100.0);
      // A few products start without stock and are never bought: they are
      // sold into negative stock.
      if (random_.Chance(3))
        p.reordered = false;
      else
        p.stock = random_.Between(20, 200) * 1000;
      products_.push_back(std::move(p));
    }
  }
  // The opening entry comes first on each card, before any movement of the first day. A product
  // that starts without stock gets none.
  for (Product& p : products_)  // the opening stock
    if (p.stock != 0) p.entries.push_back({firstDay_, p.stock, p.purchasePrice * p.stock / 1000.0, 0});
}

void Generator::WritePositions(char letter, long number, const char* extension, const std::string& bytes) {
  WriteWholeFile(folder_ / L::DataFileName(letter, number, extension), bytes);
}

// Makes one purchase document, serving the products waiting in reorder_ before any random ones.
// The stock rises at once, so it has to run before the day is closed for its entries to precede
// that day's sales entry.
void Generator::Purchase(long day) {
  const int supplier = random_.Below(static_cast<int>(std::size(kNips)));
  // Decides how the unit price is written: net when set, with VAT added when clear. The position
  // values are net either way.
  const bool basisSet = random_.Chance(50);
  Record header(L::tzak::kTable.recordLength, 0), position(L::tzak_dok::kTable.recordLength, 0);
  positions_.clear();
  double amount = 0;
  const int count = random_.Between(5, 25);
  for (int i = 0; i < count; ++i) {
    // The queue is emptied from its back. The index is only read here and removed below, once the
    // quantity has been drawn.
    Product& p = reorder_.empty() ? AnyProduct() : products_[reorder_.back()];
    int32_t quantity = QuantityOf(p, 10, 50);
    if (!reorder_.empty()) {
      reorder_.pop_back();
      p.onOrder = false;
      // Lifts the stock to kRefill at least: with a stock of -5000 the purchase is 125000, not
      // 120000. A larger drawn quantity stands.
      quantity = std::max(quantity, kRefill - p.stock);
    }
    const double value = Money(p.purchasePrice * quantity / 1000.0);
    // The record is reused, so it is zeroed first; a field not set below would otherwise keep the
    // previous position's value.
    std::fill(position.begin(), position.end(), 0);
    L::SetText(position.data(), L::tzak_dok::kCode, p.code);
    L::SetInteger(position.data(), L::tzak_dok::kQuantity, quantity);
    L::SetDouble(position.data(), L::tzak_dok::kUnitPrice,
                 basisSet ? p.purchasePrice : Money(p.purchasePrice * (100 + VatRate(p.vatCode)) / 100.0));
    L::SetInteger(position.data(), L::tzak_dok::kRateCode, p.vatCode);
    L::SetDouble(position.data(), L::tzak_dok::kValueBasisSet, value);
    L::SetDouble(position.data(), L::tzak_dok::kValueBasisClear, value);
    L::SetInteger(position.data(), L::tzak_dok::kWarehouse, p.warehouse);
    L::SetInteger(position.data(), L::tzak_dok::kProduct, p.number);
    Add(positions_, position);
    amount += value;
    p.stock += quantity;
    // The entry holds the stock after this position, so a product that comes up twice in one
    // document gets two entries that follow on from each other.
    p.entries.push_back({day, p.stock, value, 0});
    ++summary_.stockEntries;
  }
  // Numbers start at 1. The header stores the same number that names the position file, which is
  // the link between the two.
  const long file = ++purchaseFiles_;
  L::SetText(header.data(), L::tzak::kSupplierNip, kNips[supplier]);
  L::SetInteger(header.data(), L::tzak::kPriceBasis, basisSet ? 1 : 0);
  L::SetText(header.data(), L::tzak::kDate, HostDate(day));
  L::SetDouble(header.data(), L::tzak::kAmount, amount);
  L::SetInteger(header.data(), L::tzak::kPositionFile, file);
  purchases_->Write(header.data(), header.size());
  WritePositions(L::kPurchasePositionLetter, file, L::kPurchasePositions, positions_);
  ++summary_.purchases;
  summary_.positions += count;
}

// Makes an invoice or a receipt. The stock is not touched here: quantities add up in soldToday and
// CloseDay books them as one entry per product.
void Generator::Sale(long day, bool invoice) {
  const bool basisSet = invoice && random_.Chance(50);
  Record header(L::tspr::kTable.recordLength, 0), position(L::tspr_dok::kTable.recordLength, 0);
  positions_.clear();
  double amount = 0;
  // A receipt has 1 to 2n - 1 positions, which averages n: the default of 10 gives 1 to 19.
  const int count = invoice ? random_.Between(1, 9) : 1 + random_.Below(2 * options_.positions - 1);
  for (int i = 0; i < count; ++i) {
    Product& p = AnyProduct();
    const int32_t quantity = QuantityOf(p, 1, 5);
    const double value = Money(p.salePrice * quantity / 1000.0);
    std::fill(position.begin(), position.end(), 0);
    L::SetText(position.data(), L::tspr_dok::kCode, p.code);
    L::SetInteger(position.data(), L::tspr_dok::kQuantity, quantity);
    L::SetDouble(position.data(), L::tspr_dok::kUnitPriceBasisClear, p.salePrice);
    L::SetDouble(position.data(), L::tspr_dok::kUnitPriceBasisSet, p.salePrice);
    L::SetDouble(position.data(), L::tspr_dok::kSaleValueBasisClear, value);
    L::SetDouble(position.data(), L::tspr_dok::kSaleValueBasisSet, value);
    // Some positions leave the purchase value to the product card.
    if (!random_.Chance(10))
      L::SetDouble(position.data(), L::tspr_dok::kPurchaseValue, Money(p.purchasePrice * quantity / 1000.0));
    L::SetInteger(position.data(), L::tspr_dok::kWarehouse, p.warehouse);
    L::SetInteger(position.data(), L::tspr_dok::kProduct, p.number);
    Add(positions_, position);
    amount += value;
    // Must come before the addition below, as the zero marks the first sale of the day. A second
    // entry would make CloseDay write an extra movement of nothing.
    if (p.soldToday == 0) soldToday_.push_back(&p);
    p.soldToday += quantity;
    // Only receipts feed the choice of returned products; what was sold on invoices alone is not
    // returned.
    if (!invoice) receiptProductsToday_.push_back(static_cast<std::size_t>(&p - products_.data()));
  }
  const long file = invoice ? ++invoiceFiles_ : ++receiptFiles_;
  // One draw sets both the status and the admission field, so the two cannot contradict each
  // other. About one document in twenty is not admitted.
  const bool admitted = !random_.Chance(5);
  L::SetInteger(header.data(), L::tspr::kPriceBasis, basisSet ? 1 : 0);
  L::SetText(header.data(), L::tspr::kDate, HostDate(day));
  L::SetDouble(header.data(), L::tspr::kAmountA, amount);
  L::SetInteger(header.data(), L::tspr::kStatus, admitted ? 0 : 0x800);
  L::SetInteger(header.data(), L::tspr::kAdmission, admitted ? 1 : 0);
  L::SetInteger(header.data(), L::tspr::kPositionFile, file);
  (invoice ? invoices_ : receipts_)->Write(header.data(), header.size());
  WritePositions(L::kPositionLetter, file, invoice ? L::kInvoicePositions : L::kReceiptPositions, positions_);
  ++(invoice ? summary_.invoices : summary_.receipts);
  summary_.positions += count;
}

// Writes a pair of positions for one product, of kind 1 and kind 2, with quantities drawn
// separately. It adds nothing to soldToday, so it leaves no movement on the stock card.
void Generator::Correction(long day) {
  Record header(L::tspr_kor::kTable.recordLength, 0), position(L::tspr_kor_dok::kTable.recordLength, 0);
  positions_.clear();
  Product& p = AnyProduct();
  for (int kind = 1; kind <= 2; ++kind) {
    const int32_t quantity = QuantityOf(p, 1, 3);
    std::fill(position.begin(), position.end(), 0);
    L::SetText(position.data(), L::tspr_kor_dok::kCode, p.code);
    L::SetInteger(position.data(), L::tspr_kor_dok::kQuantity, quantity);
    L::SetInteger(position.data(), L::tspr_kor_dok::kKind, kind);
    L::SetDouble(position.data(), L::tspr_kor_dok::kUnitPrice, p.salePrice);
    L::SetInteger(position.data(), L::tspr_kor_dok::kRateCode, p.vatCode);
    L::SetDouble(position.data(), L::tspr_kor_dok::kSaleValueBasisClear, Money(p.salePrice * quantity / 1000.0));
    L::SetDouble(position.data(), L::tspr_kor_dok::kSaleValueBasisSet, Money(p.salePrice * quantity / 1000.0));
    L::SetInteger(position.data(), L::tspr_kor_dok::kWarehouse, p.warehouse);
    L::SetInteger(position.data(), L::tspr_kor_dok::kProduct, p.number);
    Add(positions_, position);
  }
  // Continues the invoice numbering, since the position file is named just like an invoice's.
  const long file = ++invoiceFiles_;
  L::SetText(header.data(), L::tspr_kor::kDate, HostDate(day));
  L::SetInteger(header.data(), L::tspr_kor::kPositionFile, file);
  corrections_->Write(header.data(), header.size());
  WritePositions(L::kPositionLetter, file, L::kInvoicePositions, positions_);
  ++summary_.corrections;
  summary_.positions += 2;
}

// Takes back one unit of something sold on a receipt today. Without any receipt position, as with
// 0 documents a day, nothing is written and no number is used up.
void Generator::Return(long day) {
  if (receiptProductsToday_.empty()) return;
  Product& p = products_[receiptProductsToday_[static_cast<std::size_t>(
      random_.Below(static_cast<int>(receiptProductsToday_.size())))]];
  Record header(L::p_zwrot::kTable.recordLength, 0), position(L::p_zwrot_dok::kTable.recordLength, 0);
  const int32_t quantity = 1000;
  L::SetInteger(position.data(), L::p_zwrot_dok::kQuantity, quantity);
  // The field is a whole number; the price was already rounded by Money, so the cast drops no
  // fraction.
  L::SetInteger(position.data(), L::p_zwrot_dok::kSaleValue, static_cast<int64_t>(p.salePrice));
  L::SetInteger(position.data(), L::p_zwrot_dok::kUnitPrice,
                random_.Chance(50) ? static_cast<int64_t>(p.purchasePrice) : 0);
  L::SetInteger(position.data(), L::p_zwrot_dok::kWarehouse, p.warehouse);
  L::SetInteger(position.data(), L::p_zwrot_dok::kProduct, p.number);
  positions_.clear();
  Add(positions_, position);
  const long file = ++receiptFiles_;
  L::SetText(header.data(), L::p_zwrot::kDate, HostDate(day));
  L::SetInteger(header.data(), L::p_zwrot::kPositionFile, file);
  returns_->Write(header.data(), header.size());
  WritePositions(L::kPositionLetter, file, L::kReceiptPositions, positions_);
  // Lowers the day's sales instead of raising the stock, so the return is netted into the entry
  // that CloseDay writes.
  p.soldToday -= quantity;
  ++summary_.returns;
  ++summary_.positions;
}

// One stock-card entry per product that moved on the day's sales.
void Generator::CloseDay(long day) {
  for (Product* p : soldToday_) {
    // The stock may fall below zero here, which is intended for products that are never bought
    // again.
    p->stock -= static_cast<int32_t>(p->soldToday);
    p->entries.push_back({day, p->stock, 0, p->purchasePrice * static_cast<double>(p->soldToday) / 1000.0});
    p->soldToday = 0;
    ++summary_.stockEntries;
    // Queues a product once when it drops under 15 units; it is bought on a later day, as the
    // day's purchases are already made.
    if (p->reordered && !p->onOrder && p->stock < kLowStock) {
      p->onOrder = true;
      reorder_.push_back(static_cast<std::size_t>(p - products_.data()));
    }
  }
  // Both lists are emptied together, so that a return never reaches back to an earlier day.
  soldToday_.clear();
  receiptProductsToday_.clear();
}

// The order matters: purchases use the queue left by the day before, a return needs the day's
// receipts, and CloseDay settles them all.
void Generator::Day(long day) {
  // At least three purchases, and one for every 15 waiting products, rounded up: 46 waiting give
  // (46 + 14) / 15 = 4. Fifteen is also the average number of positions in a purchase.
  const int purchases = std::max(3, static_cast<int>((reorder_.size() + 14) / 15));
  for (int i = 0; i < purchases; ++i) Purchase(day);
  for (int i = 0; i < 4; ++i) Sale(day, true);
  for (int i = 0; i < options_.documentsPerDay; ++i) Sale(day, false);
  if (random_.Chance(15)) Correction(day);
  if (random_.Chance(35)) Return(day);
  CloseDay(day);
}

// Runs after the last day, when the movements are complete. Each product gets a stock-card file of
// its own, while the cards of a warehouse are gathered into one file.
void Generator::WriteCards() {
  Record card(L::k9::kTable.recordLength, 0), entry(L::k11::kTable.recordLength, 0);
  std::string cards, stock;
  for (std::size_t i = 0; i < products_.size(); ++i) {
    const Product& p = products_[i];
    std::fill(card.begin(), card.end(), 0);
    L::SetText(card.data(), L::k9::kName, p.name);
    L::SetText(card.data(), L::k9::kCode, p.code);
    // Warehouse and product in one number: product 15 of warehouse 2 becomes 20015.
    L::SetText(card.data(), L::k9::kPlu, std::to_string(p.warehouse * 10000 + p.number));
    L::SetText(card.data(), L::k9::kUnit, kUnits[p.unit]);
    L::SetInteger(card.data(), L::k9::kVatCode, p.vatCode);
    L::SetDouble(card.data(), L::k9::kPurchasePrice, p.purchasePrice);
    L::SetInteger(card.data(), L::k9::kGroup, p.group);
    L::SetText(card.data(), L::k9::kPkwiu, "47.11." + std::to_string(10 + p.group));
    L::SetInteger(card.data(), L::k9::kProduct, p.number);
    Add(cards, card);
    stock.clear();
    for (const StockEntry& e : p.entries) {
      std::fill(entry.begin(), entry.end(), 0);
      L::SetText(entry.data(), L::k11::kDate, HostDate(e.day));
      L::SetInteger(entry.data(), L::k11::kStock, e.stock);
      L::SetDouble(entry.data(), L::k11::kValueIn, Money(e.valueIn));
      L::SetDouble(entry.data(), L::k11::kValueOut, Money(e.valueOut));
      Add(stock, entry);
    }
    // A product that had no opening stock and never moved has no entries, and then no stock-card
    // file either.
    if (!p.entries.empty()) WriteWholeFile(folder_ / L::StockCardFileName(p.warehouse, p.number), stock);
    // True at the last product of a warehouse. The end of the list is tested first, so products_[i
    // + 1] is not read beyond it.
    if (i + 1 == products_.size() || products_[i + 1].warehouse != p.warehouse) {
      WriteWholeFile(folder_ / L::CardFileName(p.warehouse), cards);
      cards.clear();
    }
  }
}

void Generator::WriteFixedFiles() {
  std::string groups;
  for (std::size_t i = 0; i < std::size(kGroups); ++i)
    groups += std::to_string(i + 1) + ";" + Mazovia(kGroups[i]) + "\r\n";
  WriteWholeFile(folder_ / L::kGroupsFile, groups);
  Record record(L::w3::kTable.recordLength, 0);
  L::SetInteger(record.data(), L::w3::kStockSwitch, 1);
  WriteWholeFile(folder_ / L::DataFileName(L::kHeaderLetter, L::kSwitchRecords, L::kHeaderExtension),
                 std::string(record.begin(), record.end()));
}

GenerateSummary Generator::Run() {
  // Both checks the day and brings it into the form DD.MM.YYYY, from which the parts are cut
  // below: year from position 6, month from 3, day from 0. It fails before any file is opened.
  const std::optional<std::string> start = HostDateOf(options_.startDate);
  if (!start) throw std::invalid_argument("--start-date " + options_.startDate + " is not a day (YYYY-MM-DD)");
  firstDay_ = calendar::DayNumber(
      *calendar::DayOf(std::stoi(start->substr(6)), std::stoi(start->substr(3, 2)), std::stoi(start->substr(0, 2))));
  MakeProducts();
  // Opens one header file with a buffer of 8 MiB. All five stay open through the whole walk,
  // because any day may add to each of them.
  auto header = [this](int number) {
    return std::make_unique<FileWriter>(folder_ / L::DataFileName(L::kHeaderLetter, number, L::kHeaderExtension),
                                        std::size_t{8} << 20);
  };
  purchases_ = header(L::kPurchaseHeaders);
  invoices_ = header(L::kInvoiceHeaders);
  receipts_ = header(L::kReceiptHeaders);
  corrections_ = header(L::kCorrectionHeaders);
  returns_ = header(L::kReturnHeaders);
  for (long day = firstDay_; day < firstDay_ + options_.days; ++day) Day(day);
  for (auto* writer : {purchases_.get(), invoices_.get(), receipts_.get(), corrections_.get(), returns_.get()})
    writer->Finish();
  WriteCards();
  WriteFixedFiles();
  // The first day counts as one of the days: 365 days from 2024-01-01 end on 2024-12-30, 2024
  // being a leap year.
  summary_.lastDay = IsoDate(firstDay_ + options_.days - 1);
  return summary_;
}

}  // namespace

// Turns down options that the generator could not work with: at least one product is needed for
// AnyProduct, and at least one position keeps the range 2n - 1 in Sale above zero. The start date
// is checked later, in Run.
GenerateSummary GenerateBooks(const GenerateOptions& options, const fs::path& folder) {
  if (options.days < 1 || options.warehouses < 1 || options.warehouses > 99 || options.products < 1 ||
      options.products > 32767 || options.documentsPerDay < 0 || options.positions < 1)
    throw std::invalid_argument(
        "days and positions must be 1 or more, warehouses 1 to 99, products 1 to 32767, documents 0 or more");
  return Generator(options, folder).Run();
}

}  // namespace veldra::bookstool
