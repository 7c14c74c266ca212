// The host's tables as the module reads them: the eleven tables, their
// record lengths, the fields of each record that the export reads, the data
// files and the codes the host takes to scan them. One definition for the
// module's collectors and admission check, the host's table store and the
// books tool.
//
// Every table file is a flat run of fixed-length records, no header, no
// separators. Integers are little-endian, amounts IEEE-754 doubles in 1/10000
// of the currency unit, quantities signed 32-bit thousandths, texts
// zero-terminated Mazovia inside their field with the unused bytes zero, and
// dates the host's date text "DD.MM.YYYY" with a terminator.
#pragma once

#include <cstdint>

namespace veldra::host::tables {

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
inline constexpr uint16_t kCodeRoom = 17;
constexpr Field Code(uint16_t at) { return {at, kCodeRoom, FieldKind::kText, kCodeRoom}; }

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
inline constexpr uint16_t kStatusAdmits = 0x800;  // bit of kStatus that admits the document like kAdmission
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
inline constexpr Field kKind = UInt16(184);  // kKindAdds adds the position, any other kind takes it off
inline constexpr uint16_t kKindAdds = 2;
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

// Units of the stored numbers: amounts in ten-thousandths of the currency
// unit, quantities in thousandths of the product's unit.
inline constexpr double kAmountUnit = 0.0001;
inline constexpr double kQuantityUnit = 0.001;

// The VAT rate in whole percent of a host VAT code (a product card's kVatCode,
// a position's kRateCode).
constexpr int VatRateOfCode(int16_t code) {
  switch (code) {
    case 0:
    case 3:
    case 5:
    case 8:
    case 9:
    case 40:
      return 0;
    case 1:
    case 6:
      return 22;
    case 2:
    case 39:
      return 7;
    case 4:
      return 12;
    case 7:
      return 18;
    case 10:
      return 14;
    default:
      return code - 10;
  }
}

// Warehouses are numbered 0 to 99; each has its own product-card file.
inline constexpr int kWarehouseCount = 100;

// ---------------------------------------------------------------------------
// Data files
// ---------------------------------------------------------------------------

// Header and switch files: u<N>.UNR. The number of a header file is also the
// document kind that the collectors take (purchases 713, invoices 811,
// receipts 24) and the scan code of its header scan.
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

// ---------------------------------------------------------------------------
// Scans (OpenScan, SetTableMode, DataFilePath, ProductDataFilePath)
// ---------------------------------------------------------------------------

// The name template that every data-file path is built with.
inline constexpr const char* kNameTemplate = "MMM";
// Bytes of a data-file path buffer, terminator included.
inline constexpr int kPathRoom = 260;

// The table modes set before a scan or a card lookup. What a mode does is the
// host's; each scan passes the one the host expects with it, so they are
// named by their number.
inline constexpr int kTableMode106 = 106;
inline constexpr int kTableMode255 = 255;

// Scan codes of the position and card scans; a header scan passes the
// number of its header file.
inline constexpr int kInvoicePositionScan = 812;
inline constexpr int kReceiptPositionScan = 68;
inline constexpr int kCorrectionPositionScan = 104;
inline constexpr int kReturnPositionScan = 66;
inline constexpr int kPurchasePositionScan = 704;
inline constexpr int kCardScan = 4;
inline constexpr int kStockCardScan = 5;
// The kind of path that ProductDataFilePath builds for a stock card.
inline constexpr int kStockCardPath = 5;

}  // namespace veldra::host::tables
