// The sections of the JSON form that hold documents, and where their
// records go: one header file per kind of document and one position file per
// document.
#pragma once

#include <string>
#include <vector>

#include "tools/books/books_schema.h"

namespace veldra::bookstool {

using Record = std::vector<unsigned char>;

struct DocumentSection {
  const char* key;  // the JSON key: "receipts"
  books::TableInfo headerTable;
  std::span<const JsonField> headerFields;
  books::Field positionFileField;
  int headerFile;  // u<N>.UNR
  books::TableInfo positionTable;
  std::span<const JsonField> positionFields;
  char positionLetter;
  const char* positionExtension;
  // The document amount that the positions give when the JSON leaves it out.
  const char* derivedKey;
  void (*deriveAmount)(Record& header, const std::vector<Record>& positions);
};

namespace detail {

// Sales: amount A is the sum of the sale values that the price basis selects.
inline void DeriveSaleAmount(Record& header, const std::vector<Record>& positions) {
  const bool basisSet = books::GetInteger(header.data(), books::tspr::kPriceBasis) & 1;
  double sum = 0;
  for (const Record& p : positions)
    sum += books::GetDouble(p.data(),
                            basisSet ? books::tspr_dok::kSaleValueBasisSet : books::tspr_dok::kSaleValueBasisClear);
  books::SetDouble(header.data(), books::tspr::kAmountA, sum);
}

// Purchases: the document amount is the sum of the values that the price
// basis selects.
inline void DerivePurchaseAmount(Record& header, const std::vector<Record>& positions) {
  const bool basisSet = books::GetInteger(header.data(), books::tzak::kPriceBasis) & 1;
  double sum = 0;
  for (const Record& p : positions)
    sum += books::GetDouble(p.data(), basisSet ? books::tzak_dok::kValueBasisSet : books::tzak_dok::kValueBasisClear);
  books::SetDouble(header.data(), books::tzak::kAmount, sum);
}

}  // namespace detail

inline const DocumentSection kDocumentSections[] = {
    {"purchases", books::tzak::kTable, schema::kPurchaseHeader, books::tzak::kPositionFile, books::kPurchaseHeaders,
     books::tzak_dok::kTable, schema::kPurchasePosition, books::kPurchasePositionLetter, books::kPurchasePositions,
     "amount", detail::DerivePurchaseAmount},
    {"invoices", books::tspr::kTable, schema::kSaleHeader, books::tspr::kPositionFile, books::kInvoiceHeaders,
     books::tspr_dok::kTable, schema::kSalePosition, books::kPositionLetter, books::kInvoicePositions, "amountA",
     detail::DeriveSaleAmount},
    {"receipts", books::tspr::kTable, schema::kSaleHeader, books::tspr::kPositionFile, books::kReceiptHeaders,
     books::tspr_dok::kTable, schema::kSalePosition, books::kPositionLetter, books::kReceiptPositions, "amountA",
     detail::DeriveSaleAmount},
    {"corrections", books::tspr_kor::kTable, schema::kCorrectionHeader, books::tspr_kor::kPositionFile,
     books::kCorrectionHeaders, books::tspr_kor_dok::kTable, schema::kCorrectionPosition, books::kPositionLetter,
     books::kInvoicePositions, nullptr, nullptr},
    {"returns", books::p_zwrot::kTable, schema::kReturnHeader, books::p_zwrot::kPositionFile, books::kReturnHeaders,
     books::p_zwrot_dok::kTable, schema::kReturnPosition, books::kPositionLetter, books::kReceiptPositions, nullptr,
     nullptr},
};

}  // namespace veldra::bookstool
