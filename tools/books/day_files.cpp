/*
 * Finds the files one day needs by following the books' own references. Each document section's
 * header file is scanned for records of that day, their numbers lead to position files, and the
 * positions name the warehouse and product pairs whose stock cards are wanted. Those pairs gather
 * in one set shared by the sections, so the stock cards are added only after the sections are
 * done.
 */
#include "tools/books/day_files.h"

#include <set>
#include <stdexcept>

#include "tools/books/books_files.h"
#include "tools/books/books_sections.h"
#include "tools/books/field_json.h"

namespace veldra::bookstool {
namespace {

namespace fs = std::filesystem;

// Where the warehouse and product numbers of a section's positions lie.
struct ProductFields {
  books::Field warehouse, product;
};
ProductFields ProductFieldsOf(const DocumentSection& section) {
  switch (section.headerFile) {
    case books::kPurchaseHeaders:
      return {books::tzak_dok::kWarehouse, books::tzak_dok::kProduct};
    case books::kCorrectionHeaders:
      return {books::tspr_kor_dok::kWarehouse, books::tspr_kor_dok::kProduct};
    case books::kReturnHeaders:
      return {books::p_zwrot_dok::kWarehouse, books::p_zwrot_dok::kProduct};
    // Invoices and receipts land here; both use the tspr_dok position layout.
    default:
      return {books::tspr_dok::kWarehouse, books::tspr_dok::kProduct};
  }
}

books::Field DateFieldOf(const DocumentSection& section) {
  for (const JsonField& f : section.headerFields)
    if (f.field.kind == books::FieldKind::kDateText) return f.field;
  // A section without a date field would yield an empty Field; each section in kDocumentSections
  // has one.
  return {};
}

}  // namespace

std::vector<fs::path> FilesOfDay(const fs::path& folder, const std::string& isoDay) {
  const auto hostDay = HostDateOf(isoDay);
  // The day is converted once to the form the headers hold, so dates compare as plain text:
  // "2024-03-05" is matched as "05.03.2024".
  if (!hostDay) throw std::invalid_argument(isoDay + " is not a day (YYYY-MM-DD)");
  std::vector<fs::path> files;
  // The set drops repeats, so a product found in several documents adds its stock card once.
  std::set<std::pair<int, int>> products;
  auto keep = [&](const fs::path& path) {
    // Paths that do not exist are dropped here, which lets the code below offer candidates freely.
    if (fs::is_regular_file(path)) files.push_back(path);
  };
  keep(folder / books::DataFileName(books::kHeaderLetter, books::kSwitchRecords, books::kHeaderExtension));
  for (const DocumentSection& section : kDocumentSections) {
    const fs::path headers =
        folder / books::DataFileName(books::kHeaderLetter, section.headerFile, books::kHeaderExtension);
    keep(headers);
    const books::Field date = DateFieldOf(section);
    const ProductFields fields = ProductFieldsOf(section);
    ReadRecords(headers, section.headerTable.recordLength, [&](const unsigned char* header) {
      const int64_t number = books::GetInteger(header, section.positionFileField);
      // A header with position file number 0 is passed over even when its date matches.
      if (number == 0 || books::GetText(header, date) != *hostDay) return;
      const fs::path positions =
          folder / books::DataFileName(section.positionLetter, number, section.positionExtension);
      keep(positions);
      ReadRecords(positions, section.positionTable.recordLength, [&](const unsigned char* position) {
        products.emplace(static_cast<int>(books::GetInteger(position, fields.warehouse)),
                         static_cast<int>(books::GetInteger(position, fields.product)));
      });
    });
  }
  // Product cards are taken for each warehouse number, whether or not the day's documents touch
  // it.
  for (int warehouse = 0; warehouse < books::kWarehouseCount; ++warehouse)
    keep(folder / books::CardFileName(warehouse));
  for (const auto& [warehouse, product] : products) keep(folder / books::StockCardFileName(warehouse, product));
  return files;
}

}  // namespace veldra::bookstool
