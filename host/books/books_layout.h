// The shop's books on disk: the eleven host tables, their record lengths,
// the fields of each record that the export reads, and the names of the data
// files. One definition for the host's table store and for the books tool.
//
// Every table file is a flat run of fixed-length records, no header, no
// separators. Integers are little-endian, amounts IEEE-754 doubles in 1/10000
// of the currency unit, quantities signed 32-bit thousandths, texts
// zero-terminated Mazovia inside their field with the unused bytes zero, and
// dates the host's date text "DD.MM.YYYY" with a terminator.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace veldra::books {

enum class FieldKind : uint8_t {
  kByte,      // one unsigned byte
  kInt16,     // signed 16-bit
  kUInt16,    // unsigned 16-bit
  kInt32,     // signed 32-bit
  kDouble,    // IEEE-754 8-byte float
  kDateText,  // host date text "DD.MM.YYYY", zero-terminated
  kText,      // Mazovia text, zero-terminated when shorter than its room
};

// One field of a record: byte position, bytes, kind, and for texts the number
// of characters that fit (a product code may fill its whole field).
struct Field {
  uint16_t offset;
  uint16_t width;
  FieldKind kind;
  uint16_t room = 0;
};

constexpr Field Byte(uint16_t at) { return {at, 1, FieldKind::kByte}; }
constexpr Field Int16(uint16_t at) { return {at, 2, FieldKind::kInt16}; }
constexpr Field UInt16(uint16_t at) { return {at, 2, FieldKind::kUInt16}; }
constexpr Field Int32(uint16_t at) { return {at, 4, FieldKind::kInt32}; }
constexpr Field Double(uint16_t at) { return {at, 8, FieldKind::kDouble}; }
constexpr Field DateText(uint16_t at) { return {at, 11, FieldKind::kDateText, 10}; }
// A text with a terminator inside its field.
constexpr Field Text(uint16_t at, uint16_t width) {
  return {at, width, FieldKind::kText, static_cast<uint16_t>(width - 1)};
}
// A product code: 17 bytes, the terminator left out when all are used.
constexpr Field Code(uint16_t at) { return {at, 17, FieldKind::kText, 17}; }

// ---------------------------------------------------------------------------
// The tables
// ---------------------------------------------------------------------------

struct TableInfo {
  const char* name;
  int number;
  int recordLength;
};

namespace tspr {  // sales document headers: invoices (u811.UNR) and receipts (u24.UNR)
inline constexpr TableInfo kTable{"Tspr", 44, 984};
inline constexpr Field kPriceBasis = Byte(219);  // bit 0 selects the position's price fields
inline constexpr Field kDate = DateText(221);
inline constexpr Field kAmountA = Double(259);
inline constexpr Field kAmountB = Double(379);
inline constexpr Field kStatus = UInt16(389);
inline constexpr Field kAdmission = UInt16(534);
inline constexpr Field kPositionFile = Int32(980);
}  // namespace tspr

namespace tspr_dok {  // sales document positions: f<N>.FAK, f<N>.PAR
inline constexpr TableInfo kTable{"Tspr_dok", 45, 298};
inline constexpr Field kCode = Code(123);
inline constexpr Field kQuantity = Int32(140);
inline constexpr Field kUnitPriceBasisClear = Double(150);
inline constexpr Field kSaleValueBasisClear = Double(158);
inline constexpr Field kSaleValueBasisSet = Double(176);
inline constexpr Field kUnitPriceBasisSet = Double(192);
inline constexpr Field kPurchaseValue = Double(226);
inline constexpr Field kWarehouse = Int16(292);
inline constexpr Field kProduct = Int16(294);
}  // namespace tspr_dok

namespace tspr_kor {  // sales correction headers: u103.UNR
inline constexpr TableInfo kTable{"Tspr_kor", 46, 736};
inline constexpr Field kPriceBasis = Byte(228);
inline constexpr Field kDate = DateText(230);
inline constexpr Field kPositionFile = Int32(732);
}  // namespace tspr_kor

namespace tspr_kor_dok {  // sales correction positions: f<N>.FAK
inline constexpr TableInfo kTable{"Tspr_kor_dok", 47, 256};
inline constexpr Field kCode = Code(123);
inline constexpr Field kQuantity = Int32(140);
inline constexpr Field kSaleValueBasisClear = Double(158);
inline constexpr Field kRateCode = UInt16(166);
inline constexpr Field kSaleValueBasisSet = Double(176);
inline constexpr Field kKind = UInt16(184);  // 2 adds the position, any other kind takes it off
inline constexpr Field kUnitPrice = Double(192);
inline constexpr Field kWarehouse = Int16(250);
inline constexpr Field kProduct = Int16(252);
}  // namespace tspr_kor_dok

namespace p_zwrot {  // headers of returns to receipts: u69.UNR
inline constexpr TableInfo kTable{"P_zwrot", 99, 675};
inline constexpr Field kDate = DateText(19);
inline constexpr Field kPositionFile = Int32(671);
}  // namespace p_zwrot

namespace p_zwrot_dok {  // positions of returns: f<N>.PAR; amounts are 32-bit integers here
inline constexpr TableInfo kTable{"p_zwrot_dok", 41, 242};
inline constexpr Field kQuantity = Int32(140);
inline constexpr Field kSaleValue = Int32(154);
inline constexpr Field kUnitPrice = Int32(186);
inline constexpr Field kWarehouse = Int16(236);
inline constexpr Field kProduct = Int16(238);
}  // namespace p_zwrot_dok

namespace k9 {  // product cards of one warehouse: g<W>.MGR
inline constexpr TableInfo kTable{"k9", 49, 1024};
inline constexpr Field kName = Text(2, 121);
inline constexpr Field kCode = Code(123);
inline constexpr Field kPlu = Text(140, 17);
inline constexpr Field kUnit = Text(157, 16);
inline constexpr Field kVatCode = Int16(227);
inline constexpr Field kPurchasePrice = Double(231);
inline constexpr Field kGroup = Int16(524);
inline constexpr Field kPkwiu = Text(528, 41);
inline constexpr Field kProduct = Int16(1022);  // 0 marks an empty card
}  // namespace k9

namespace k11 {  // stock-card entries of one product in one warehouse: k<W>_<P>.KAR
inline constexpr TableInfo kTable{"k11", 51, 435};
inline constexpr Field kDate = DateText(136);  // empty: the entry is passed over
inline constexpr Field kStock = Int32(178);    // stock after the entry
inline constexpr Field kValueIn = Double(182);
inline constexpr Field kValueOut = Double(190);
}  // namespace k11

namespace w3 {  // switch records: u3.UNR
inline constexpr TableInfo kTable{"w3", 48, 210};
inline constexpr Field kStockSwitch = Byte(2);  // non-zero switches the stock walk on
}  // namespace w3

namespace tzak {  // purchase document headers: u713.UNR
inline constexpr TableInfo kTable{"Tzak", 52, 901};
inline constexpr Field kSupplierNip = Text(221, 14);
inline constexpr Field kPriceBasis = Byte(235);
inline constexpr Field kDate = DateText(237);
inline constexpr Field kAmount = Double(275);
inline constexpr Field kPositionFile = Int32(897);
}  // namespace tzak

namespace tzak_dok {  // purchase document positions: p<N>.PZK
inline constexpr TableInfo kTable{"Tzak_dok", 53, 626};
inline constexpr Field kCode = Code(123);
inline constexpr Field kQuantity = Int32(140);
inline constexpr Field kUnitPrice = Double(150);
inline constexpr Field kValueBasisSet = Double(158);
inline constexpr Field kRateCode = UInt16(166);
inline constexpr Field kValueBasisClear = Double(176);
inline constexpr Field kWarehouse = Int16(620);
inline constexpr Field kProduct = Int16(622);
}  // namespace tzak_dok

// The eleven tables in the order the module checks them.
inline constexpr TableInfo kTables[] = {tspr::kTable,    tspr_dok::kTable,    tspr_kor::kTable, tspr_kor_dok::kTable,
                                        p_zwrot::kTable, p_zwrot_dok::kTable, k9::kTable,       k11::kTable,
                                        w3::kTable,      tzak::kTable,        tzak_dok::kTable};

// ---------------------------------------------------------------------------
// Data files
// ---------------------------------------------------------------------------

// Header and switch files: u<N>.UNR.
inline constexpr int kPurchaseHeaders = 713;
inline constexpr int kInvoiceHeaders = 811;
inline constexpr int kReceiptHeaders = 24;
inline constexpr int kCorrectionHeaders = 103;
inline constexpr int kReturnHeaders = 69;
inline constexpr int kSwitchRecords = 3;

inline constexpr char kHeaderLetter = 'u';
inline constexpr char kPositionLetter = 'f';
inline constexpr char kPurchasePositionLetter = 'p';
inline constexpr char kCardLetter = 'g';
inline constexpr char kStockCardLetter = 'k';

inline constexpr const char* kHeaderExtension = ".UNR";
inline constexpr const char* kInvoicePositions = ".FAK";  // invoices and corrections
inline constexpr const char* kReceiptPositions = ".PAR";  // receipts and returns
inline constexpr const char* kPurchasePositions = ".PZK";
inline constexpr const char* kCardExtension = ".MGR";
inline constexpr const char* kStockCardExtension = ".KAR";

inline constexpr const char* kGroupsFile = "GRUPY.TXT";

// "<letter><number><extension>": u24.UNR, f17.PAR, g0.MGR.
inline std::string DataFileName(char letter, long number, const char* extension) {
  return std::string(1, letter) + std::to_string(number) + extension;
}
// "<letter><warehouse>_<product><extension>": k1_15.KAR.
inline std::string ProductFileName(char letter, long warehouse, long product, const char* extension) {
  return std::string(1, letter) + std::to_string(warehouse) + "_" + std::to_string(product) + extension;
}
inline std::string CardFileName(int warehouse) { return DataFileName(kCardLetter, warehouse, kCardExtension); }
inline std::string StockCardFileName(int warehouse, int product) {
  return ProductFileName(kStockCardLetter, warehouse, product, kStockCardExtension);
}

// ---------------------------------------------------------------------------
// Reading and writing fields (little-endian whatever the machine)
// ---------------------------------------------------------------------------

inline uint64_t LoadUnsigned(const unsigned char* at, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}
inline void StoreUnsigned(unsigned char* at, int width, uint64_t value) {
  for (int i = 0; i < width; ++i, value >>= 8) at[i] = static_cast<unsigned char>(value & 0xFF);
}

inline const unsigned char* Bytes(const void* record, const Field& field) {
  return static_cast<const unsigned char*>(record) + field.offset;
}
inline unsigned char* Bytes(void* record, const Field& field) {
  return static_cast<unsigned char*>(record) + field.offset;
}

// Integer fields, sign-extended according to their kind.
inline int64_t GetInteger(const void* record, const Field& field) {
  const uint64_t raw = LoadUnsigned(Bytes(record, field), field.width);
  switch (field.kind) {
    case FieldKind::kInt16:
      return static_cast<int16_t>(raw);
    case FieldKind::kInt32:
      return static_cast<int32_t>(raw);
    default:
      return static_cast<int64_t>(raw);
  }
}
inline void SetInteger(void* record, const Field& field, int64_t value) {
  StoreUnsigned(Bytes(record, field), field.width, static_cast<uint64_t>(value));
}

inline double GetDouble(const void* record, const Field& field) {
  const uint64_t raw = LoadUnsigned(Bytes(record, field), 8);
  double value;
  std::memcpy(&value, &raw, sizeof value);
  return value;
}
inline void SetDouble(void* record, const Field& field, double value) {
  uint64_t raw;
  std::memcpy(&raw, &value, sizeof raw);
  StoreUnsigned(Bytes(record, field), 8, raw);
}

// Texts and dates: the bytes up to the terminator, at most the room.
inline std::string GetText(const void* record, const Field& field) {
  const auto* at = reinterpret_cast<const char*>(Bytes(record, field));
  return std::string(at, strnlen(at, field.room));
}
// The caller makes sure the text fits; the rest of the field is zeroed.
inline void SetText(void* record, const Field& field, const std::string& text) {
  unsigned char* at = Bytes(record, field);
  std::memset(at, 0, field.width);
  std::memcpy(at, text.data(), text.size() < field.room ? text.size() : field.room);
}

}  // namespace veldra::books
