// Building a books folder from the JSON form. Everything is checked before
// anything is written, so refused books leave the folder as it was.
#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "tools/books/books_files.h"
#include "tools/books/books_json.h"
#include "tools/books/books_sections.h"

namespace veldra::bookstool {
namespace {

namespace fs = std::filesystem;

// Builds the path that a refusal names, counting entries from zero: Item("groups", 2) gives
// "groups[2]".
std::string Item(const std::string& where, std::size_t index) { return where + "[" + std::to_string(index) + "]"; }

void Append(std::string& bytes, const Record& record) {
  bytes.append(reinterpret_cast<const char*>(record.data()), record.size());
}

// Starts from all zero bytes, so bytes that StoreRecord does not set go into the file as zero.
Record NewRecord(const books::TableInfo& table) { return Record(static_cast<std::size_t>(table.recordLength), 0); }

// A list under `key` of `object`; null when the key is left out.
const Json* ListAt(const Json& object, const char* key, const std::string& where, Refusals& refusals) {
  // The result points into `object` and must not outlive it. Null covers both a key left out and a
  // value that is no list. Callers can skip both alike, because the second has added a refusal and
  // BuildBooks then returns false.
  const auto found = object.find(key);
  if (found == object.end()) return nullptr;
  if (!found->is_array()) {
    refusals.Add(where, "must be a list");
    return nullptr;
  }
  return &*found;
}

// Callers skip an entry that fails here and go on with the next, so one run gathers refusals from
// the whole list instead of stopping at the first.
bool IsObject(const Json& value, const std::string& where, Refusals& refusals) {
  if (value.is_object()) return true;
  refusals.Add(where, "must be an object");
  return false;
}

void RefuseUnknownKeys(const Json& object, const std::vector<std::string>& keys, const std::string& where,
                       Refusals& refusals) {
  for (const auto& [key, value] : object.items())
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) refusals.Add(where + "." + key, "unknown field");
}

// ---------------------------------------------------------------------------
// Documents
// ---------------------------------------------------------------------------

struct Document {
  // Points at an entry of kDocumentSections, so it stays usable after ReadDocuments has returned.
  const DocumentSection* section = nullptr;
  std::string where;
  Record header;
  std::optional<int64_t> positionFile;  // left out: numbered when all are known
  // Keeps an empty list apart from a key left out: with an empty list AddDocumentFiles creates an
  // empty position file, without the key it creates none.
  bool hasPositionFile = false;         // "positions" given (possibly empty)
  std::vector<Record> positions;
};

// A document with refused fields is still added to `documents`. That does no harm, since a refusal
// keeps BuildBooks from reaching AddDocumentFiles, and its position number still takes part in the
// duplicate check.
void ReadDocument(const Json& object, const DocumentSection& section, const std::string& where,
                  std::vector<Document>& documents, Refusals& refusals) {
  if (!IsObject(object, where, refusals)) return;
  Document document;
  document.section = &section;
  document.where = where;
  document.header = NewRecord(section.headerTable);
  // The two keys named here are no header fields; they are read separately below.
  StoreRecord(object, section.headerFields, {"positionFile", "positions"}, document.header.data(), where, refusals);
  if (const auto found = object.find("positionFile"); found != object.end())
    document.positionFile =
        WholeNumber(*found, 0, std::numeric_limits<int32_t>::max(), where + ".positionFile", refusals);
  if (const Json* positions = ListAt(object, "positions", where + ".positions", refusals)) {
    document.hasPositionFile = true;
    for (std::size_t i = 0; i < positions->size(); ++i) {
      const std::string at = Item(where + ".positions", i);
      if (!IsObject((*positions)[i], at, refusals)) continue;
      Record position = NewRecord(section.positionTable);
      StoreRecord((*positions)[i], section.positionFields, {}, position.data(), at, refusals);
      document.positions.push_back(std::move(position));
    }
    // An empty optional does not equal 0, so this refuses an explicit 0 and lets through a
    // document whose number is still to be assigned.
    if (document.positionFile == 0)
      refusals.Add(where + ".positions", "a document with positionFile 0 has no position file");
  }
  // An amount given in the JSON wins over the derived one. This has to follow the loop above,
  // because the derivation takes the finished positions.
  if (section.deriveAmount && !object.contains(section.derivedKey))
    section.deriveAmount(document.header, document.positions);
  documents.push_back(std::move(document));
}

// Letter and extension are what a position file name has besides its number, so sections that
// agree in both draw on one set of numbers.
std::string FileKind(const DocumentSection& section) {
  return std::string(1, section.positionLetter) + section.positionExtension;
}

// Gives every document without a position-file number the lowest number not
// taken by another document whose positions have the same extension, and
// refuses a number given twice there.
void NumberPositionFiles(std::vector<Document>& documents, Refusals& refusals) {
  // All given numbers are claimed before any is handed out, so an automatic number cannot collide
  // with one stated further down. With the numbers none, 1, none, 3 in one file kind, the first
  // document gets 2 and the third gets 4.
  std::map<std::string, std::map<int64_t, std::string>> taken;  // file kind -> number -> where
  for (Document& document : documents) {
    // 0 means that there is no position file, so several documents may have it.
    if (!document.positionFile || *document.positionFile == 0) continue;
    auto& numbers = taken[FileKind(*document.section)];
    // emplace leaves an existing entry alone, so on a duplicate `at` is the earlier document,
    // which the refusal names.
    const auto [at, added] = numbers.emplace(*document.positionFile, document.where);
    if (!added)
      refusals.Add(document.where + ".positionFile",
                   std::to_string(*document.positionFile) + " is taken by " + at->second + " already (position files " +
                       document.section->positionExtension + " have one number each)");
  }
  std::map<std::string, int64_t> next;
  for (Document& document : documents) {
    if (document.positionFile) continue;
    auto& numbers = taken[FileKind(*document.section)];
    // A reference into `next`, so the search goes on where the last document of this kind left it.
    // Nothing is removed from `numbers`, so the numbers below the candidate stay taken and need no
    // second look.
    int64_t& candidate = next.try_emplace(FileKind(*document.section), 1).first->second;
    while (numbers.count(candidate)) ++candidate;
    numbers.emplace(candidate, document.where);
    // Documents without a "positions" key get a number too; it goes into their header although no
    // position file is made.
    document.positionFile = candidate;
  }
}

void ReadDocuments(const Json& books, std::vector<Document>& documents, Refusals& refusals) {
  for (const DocumentSection& section : kDocumentSections) {
    const Json* list = ListAt(books, section.key, section.key, refusals);
    if (!list) continue;
    for (std::size_t i = 0; i < list->size(); ++i)
      ReadDocument((*list)[i], section, Item(section.key, i), documents, refusals);
  }
  // Has to wait until all sections are read, because sections may share a file kind.
  NumberPositionFiles(documents, refusals);
}

// Relies on a run without refusals: each document then has its number, and each section key that
// is present holds a list.
void AddDocumentFiles(const Json& books, std::vector<Document>& documents, BooksImage& image) {
  // Indexing creates the entry, so a section given as an empty list still gets an empty header
  // file.
  for (const DocumentSection& section : kDocumentSections)
    if (books.contains(section.key))
      image.files[books::DataFileName(books::kHeaderLetter, section.headerFile, books::kHeaderExtension)];
  for (Document& document : documents) {
    const DocumentSection& section = *document.section;
    // The number can be put into the header only now, since it may have been assigned after the
    // header was read.
    books::SetInteger(document.header.data(), section.positionFileField, *document.positionFile);
    Append(image.files[books::DataFileName(books::kHeaderLetter, section.headerFile, books::kHeaderExtension)],
           document.header);
    if (!document.hasPositionFile || *document.positionFile == 0) continue;
    std::string& file =
        image.files[books::DataFileName(section.positionLetter, *document.positionFile, section.positionExtension)];
    for (const Record& position : document.positions) Append(file, position);
  }
}

// ---------------------------------------------------------------------------
// Warehouses: product cards and stock cards
// ---------------------------------------------------------------------------

void ReadStockEntries(const Json& object, const char* key, const std::string& where, std::string* file,
                      Refusals& refusals) {
  // With a null `file` the entries are checked but not kept. Both callers index image.files for
  // this argument, which creates the stock card file even when the list turns out empty or left
  // out.
  const Json* entries = ListAt(object, key, where + "." + key, refusals);
  if (!entries) return;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const std::string at = Item(where + "." + key, i);
    if (!IsObject((*entries)[i], at, refusals)) continue;
    Record entry = NewRecord(books::k11::kTable);
    StoreRecord((*entries)[i], schema::kStockEntry, {}, entry.data(), at, refusals);
    if (file) Append(*file, entry);
  }
}

void ReadProductCards(const Json& products, int warehouse, const std::string& where, std::set<int64_t>& numbers,
                      BooksImage& image, Refusals& refusals) {
  // Created before the loop, so an empty product list still gives a card file. The reference is
  // used while stock card files are added to the same container, so that container must keep
  // references valid on insertion.
  std::string& cards = image.files[books::CardFileName(warehouse)];
  for (std::size_t i = 0; i < products.size(); ++i) {
    const std::string at = Item(where, i);
    if (!IsObject(products[i], at, refusals)) continue;
    Record card = NewRecord(books::k9::kTable);
    StoreRecord(products[i], schema::kProductCard, {"stockCard"}, card.data(), at, refusals);
    // Read back from the record rather than from the JSON, so the checks below see the number as
    // it is stored.
    const int64_t number = books::GetInteger(card.data(), books::k9::kProduct);
    // 0 marks an empty card and may occur many times. Other numbers must be unique within the
    // warehouse, because they also name the stock card file.
    if (number != 0 && !numbers.insert(number).second)
      refusals.Add(at + ".number", std::to_string(number) + " is the number of another card of this warehouse");
    Append(cards, card);
    if (!products[i].contains("stockCard")) continue;
    if (number == 0) {
      refusals.Add(at + ".stockCard", "an empty card (number 0) has no stock card");
      continue;
    }
    ReadStockEntries(products[i], "stockCard", at,
                     &image.files[books::StockCardFileName(warehouse, static_cast<int>(number))], refusals);
  }
}

void ReadLooseStockCards(const Json& cards, int warehouse, const std::string& where, std::set<int64_t>& numbers,
                         BooksImage& image, Refusals& refusals) {
  // `numbers` arrives holding the nonzero product numbers of this warehouse's cards, with or
  // without a stock card. A loose entry for one of them is refused: its file would carry the same
  // name as that card's stock card, and a dump would show it under the card.
  for (std::size_t i = 0; i < cards.size(); ++i) {
    const std::string at = Item(where, i);
    if (!IsObject(cards[i], at, refusals)) continue;
    RefuseUnknownKeys(cards[i], {"product", "entries"}, at, refusals);
    // A product left out reaches the check as a JSON null. The range is that of a signed 16-bit
    // integer, so negative numbers are allowed, and so is 0, which product cards do not put into
    // `numbers`.
    const auto product = WholeNumber(cards[i].value("product", Json()), -32768, 32767, at + ".product", refusals);
    if (!product) continue;
    if (!numbers.insert(*product).second) {
      refusals.Add(at + ".product", std::to_string(*product) + " has a stock card in this warehouse already");
      continue;
    }
    ReadStockEntries(cards[i], "entries", at,
                     &image.files[books::StockCardFileName(warehouse, static_cast<int>(*product))], refusals);
  }
}

void ReadWarehouses(const Json& books, BooksImage& image, Refusals& refusals) {
  const Json* warehouses = ListAt(books, "warehouses", "warehouses", refusals);
  if (!warehouses) return;
  std::set<int64_t> seen;
  for (std::size_t i = 0; i < warehouses->size(); ++i) {
    const std::string at = Item("warehouses", i);
    const Json& warehouse = (*warehouses)[i];
    if (!IsObject(warehouse, at, refusals)) continue;
    RefuseUnknownKeys(warehouse, {"number", "products", "stockCardsWithoutProduct"}, at, refusals);
    const auto number = WholeNumber(warehouse.value("number", Json()), 0, 32767, at + ".number", refusals);
    if (!number) continue;
    // A second entry with this number would append to the files of the first, so it is skipped
    // whole.
    if (!seen.insert(*number).second) {
      refusals.Add(at + ".number", "warehouse " + std::to_string(*number) + " is given twice");
      continue;
    }
    // Made anew for each warehouse: the same product number may occur in several warehouses, but
    // not twice in one.
    std::set<int64_t> numbers;
    // Products come first because they fill `numbers`, against which the loose stock cards are
    // checked. A warehouse with neither list creates no file.
    if (const Json* products = ListAt(warehouse, "products", at + ".products", refusals))
      ReadProductCards(*products, static_cast<int>(*number), at + ".products", numbers, image, refusals);
    if (const Json* loose = ListAt(warehouse, "stockCardsWithoutProduct", at + ".stockCardsWithoutProduct", refusals))
      ReadLooseStockCards(*loose, static_cast<int>(*number), at + ".stockCardsWithoutProduct", numbers, image,
                          refusals);
  }
}

// ---------------------------------------------------------------------------
// Groups and switch records
// ---------------------------------------------------------------------------

void ReadGroups(const Json& books, BooksImage& image, Refusals& refusals) {
  const Json* groups = ListAt(books, "groups", "groups", refusals);
  if (!groups) return;
  std::string& file = image.files[books::kGroupsFile];
  std::set<int64_t> seen;
  for (std::size_t i = 0; i < groups->size(); ++i) {
    const std::string at = Item("groups", i);
    const Json& group = (*groups)[i];
    if (!IsObject(group, at, refusals)) continue;
    RefuseUnknownKeys(group, {"number", "name"}, at, refusals);
    const auto number = WholeNumber(group.value("number", Json()), std::numeric_limits<int32_t>::min(),
                                    std::numeric_limits<int32_t>::max(), at + ".number", refusals);
    // A name left out counts as empty text, which is allowed.
    const auto name = MazoviaText(group.value("name", Json("")), std::string::npos, at + ".name", refusals);
    if (!number || !name) continue;
    // The groups file has one group a line, so a line break inside a name would split it. A
    // semicolon is harmless, because reading splits at the first one: group 3 named "A;B" is
    // written as "3;A;B" and comes back whole.
    if (name->find_first_of("\r\n") != std::string::npos) {
      refusals.Add(at + ".name", "a group name is one line");
      continue;
    }
    if (!seen.insert(*number).second)
      refusals.Add(at + ".number", "group " + std::to_string(*number) + " is given twice");
    file += std::to_string(*number) + ";" + *name + "\r\n";
  }
}

void ReadSwitchRecords(const Json& books, BooksImage& image, Refusals& refusals) {
  const Json* records = ListAt(books, "switchRecords", "switchRecords", refusals);
  if (!records) return;
  // An empty list still creates the file, so that a dump shows the section again.
  std::string& file =
      image.files[books::DataFileName(books::kHeaderLetter, books::kSwitchRecords, books::kHeaderExtension)];
  for (std::size_t i = 0; i < records->size(); ++i) {
    const std::string at = Item("switchRecords", i);
    if (!IsObject((*records)[i], at, refusals)) continue;
    Record record = NewRecord(books::w3::kTable);
    StoreRecord((*records)[i], schema::kSwitchRecord, {}, record.data(), at, refusals);
    Append(file, record);
  }
}

}  // namespace

// When this returns false, `image` may already hold groups, switch records and warehouses, so the
// caller must not write it. Only the document files wait for the check of `refusals`.
bool BuildBooks(const Json& books, BooksImage& image, Refusals& refusals) {
  if (!books.is_object()) {
    refusals.Add("(books)", "must be an object");
    return false;
  }
  // A section that is read below has to be listed here too, or its key is refused as unknown.
  std::vector<std::string> sections = {"groups", "switchRecords", "warehouses"};
  for (const DocumentSection& section : kDocumentSections) sections.push_back(section.key);
  for (const auto& [key, value] : books.items())
    if (std::find(sections.begin(), sections.end(), key) == sections.end()) refusals.Add(key, "unknown section");
  ReadGroups(books, image, refusals);
  ReadSwitchRecords(books, image, refusals);
  ReadWarehouses(books, image, refusals);
  std::vector<Document> documents;
  ReadDocuments(books, documents, refusals);
  // Refusals that were in the list before the call count as well.
  if (!refusals.empty()) return false;
  AddDocumentFiles(books, documents, image);
  return true;
}

// Writes the files of the image and removes nothing, so other files already in the folder stay
// there.
void WriteBooks(const BooksImage& image, const fs::path& folder) {
  for (const auto& [name, bytes] : image.files) WriteWholeFile(folder / name, bytes);
}

}  // namespace veldra::bookstool
