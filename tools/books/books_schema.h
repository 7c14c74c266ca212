// How the JSON form of the books names the fields of each record. Every
// name says what the field is for; amounts are in currency units and
// quantities in the product's units (the books keep 1/10000 and 1/1000).
#pragma once

#include <span>

#include "host/books/books_layout.h"

namespace veldra::bookstool {

enum class Scale {
  kNone,      // the number as it stands
  kAmount,    // currency units in JSON, 1/10000 in the books
  kQuantity,  // units in JSON, 1/1000 in the books
};

struct JsonField {
  const char* key;
  books::Field field;
  Scale scale = Scale::kNone;
  double fallback = 0;       // the value of a key left out
  bool alwaysShown = false;  // dump shows it even when it equals the fallback
};

struct RecordSchema {
  books::TableInfo table;
  std::span<const JsonField> fields;
};

namespace schema {

namespace L = books;

// Purchases (Tzak, Tzak_dok).
inline constexpr JsonField kPurchaseHeader[] = {
    {"date", L::tzak::kDate},
    {"supplierNip", L::tzak::kSupplierNip},
    {"priceBasis", L::tzak::kPriceBasis},
    {"amount", L::tzak::kAmount, Scale::kAmount, 0, true},
};
inline constexpr JsonField kPurchasePosition[] = {
    {"code", L::tzak_dok::kCode},
    {"warehouse", L::tzak_dok::kWarehouse},
    {"product", L::tzak_dok::kProduct},
    {"quantity", L::tzak_dok::kQuantity, Scale::kQuantity},
    {"unitPrice", L::tzak_dok::kUnitPrice, Scale::kAmount},
    {"rateCode", L::tzak_dok::kRateCode},
    {"valueBasisSet", L::tzak_dok::kValueBasisSet, Scale::kAmount},
    {"valueBasisClear", L::tzak_dok::kValueBasisClear, Scale::kAmount},
};

// Sales invoices and receipts (Tspr, Tspr_dok).
inline constexpr JsonField kSaleHeader[] = {
    {"date", L::tspr::kDate},
    {"priceBasis", L::tspr::kPriceBasis},
    {"amountA", L::tspr::kAmountA, Scale::kAmount, 0, true},
    {"amountB", L::tspr::kAmountB, Scale::kAmount},
    {"status", L::tspr::kStatus},
    {"admission", L::tspr::kAdmission, Scale::kNone, 1},
};
inline constexpr JsonField kSalePosition[] = {
    {"code", L::tspr_dok::kCode},
    {"warehouse", L::tspr_dok::kWarehouse},
    {"product", L::tspr_dok::kProduct},
    {"quantity", L::tspr_dok::kQuantity, Scale::kQuantity},
    {"unitPriceBasisSet", L::tspr_dok::kUnitPriceBasisSet, Scale::kAmount},
    {"unitPriceBasisClear", L::tspr_dok::kUnitPriceBasisClear, Scale::kAmount},
    {"saleValueBasisSet", L::tspr_dok::kSaleValueBasisSet, Scale::kAmount},
    {"saleValueBasisClear", L::tspr_dok::kSaleValueBasisClear, Scale::kAmount},
    {"purchaseValue", L::tspr_dok::kPurchaseValue, Scale::kAmount},
};

// Sales corrections (Tspr_kor, Tspr_kor_dok).
inline constexpr JsonField kCorrectionHeader[] = {
    {"date", L::tspr_kor::kDate},
    {"priceBasis", L::tspr_kor::kPriceBasis},
};
inline constexpr JsonField kCorrectionPosition[] = {
    {"code", L::tspr_kor_dok::kCode},
    {"warehouse", L::tspr_kor_dok::kWarehouse},
    {"product", L::tspr_kor_dok::kProduct},
    {"quantity", L::tspr_kor_dok::kQuantity, Scale::kQuantity},
    {"kind", L::tspr_kor_dok::kKind, Scale::kNone, 0, true},
    {"unitPrice", L::tspr_kor_dok::kUnitPrice, Scale::kAmount},
    {"rateCode", L::tspr_kor_dok::kRateCode},
    {"saleValueBasisSet", L::tspr_kor_dok::kSaleValueBasisSet, Scale::kAmount},
    {"saleValueBasisClear", L::tspr_kor_dok::kSaleValueBasisClear, Scale::kAmount},
};

// Returns to receipts (P_zwrot, p_zwrot_dok).
inline constexpr JsonField kReturnHeader[] = {
    {"date", L::p_zwrot::kDate},
};
inline constexpr JsonField kReturnPosition[] = {
    {"warehouse", L::p_zwrot_dok::kWarehouse},
    {"product", L::p_zwrot_dok::kProduct},
    {"quantity", L::p_zwrot_dok::kQuantity, Scale::kQuantity},
    {"unitPrice", L::p_zwrot_dok::kUnitPrice, Scale::kAmount},
    {"saleValue", L::p_zwrot_dok::kSaleValue, Scale::kAmount},
};

// Product cards (k9), stock-card entries (k11), switch records (w3).
inline constexpr JsonField kProductCard[] = {
    {"number", L::k9::kProduct, Scale::kNone, 0, true},
    {"name", L::k9::kName},
    {"code", L::k9::kCode},
    {"plu", L::k9::kPlu},
    {"unit", L::k9::kUnit},
    {"vatCode", L::k9::kVatCode},
    {"purchasePrice", L::k9::kPurchasePrice, Scale::kAmount},
    {"group", L::k9::kGroup},
    {"pkwiu", L::k9::kPkwiu},
};
inline constexpr JsonField kStockEntry[] = {
    {"date", L::k11::kDate},
    {"stock", L::k11::kStock, Scale::kQuantity, 0, true},
    {"valueIn", L::k11::kValueIn, Scale::kAmount},
    {"valueOut", L::k11::kValueOut, Scale::kAmount},
};
inline constexpr JsonField kSwitchRecord[] = {
    {"stockSwitch", L::w3::kStockSwitch, Scale::kNone, 0, true},
};

}  // namespace schema

}  // namespace veldra::bookstool
