// A shop's books without documents: the five tables of document headers,
// each present and empty. A day exported from them is an ordinary empty day;
// a books folder without them is books that cannot be read.
#pragma once

#include <filesystem>
#include <string>

#include "contract/host_tables.h"
#include "tests/support/files.h"

namespace veldra::testing {

// The header tables that every day's export reads, by file number.
inline constexpr int kHeaderTables[] = {host::tables::kPurchaseHeaders, host::tables::kInvoiceHeaders,
                                        host::tables::kReceiptHeaders, host::tables::kCorrectionHeaders,
                                        host::tables::kReturnHeaders};

// The name of header table `number` in the books folder ("u24.UNR").
inline std::string HeaderTableName(int number) {
  return std::string(1, host::tables::kHeaderLetter) + std::to_string(number) + host::tables::kHeaderExtension;
}

// Writes each header table that `books` lacks as an empty file.
inline void WriteEmptyBooks(const std::filesystem::path& books) {
  for (const int number : kHeaderTables)
    if (!std::filesystem::exists(books / HeaderTableName(number))) WriteFile(books / HeaderTableName(number), "");
}

}  // namespace veldra::testing
