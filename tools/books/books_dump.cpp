// Dumping a books folder into the JSON form: the same form that build reads,
// so that build and then dump give back what was built.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "tools/books/books_files.h"
#include "tools/books/books_json.h"
#include "tools/books/books_sections.h"
#include "tools/books/code_page.h"

namespace veldra::bookstool {
namespace {

namespace fs = std::filesystem;

// A file that does not exist and one without records both give an empty list; `found` tells them
// apart for callers that leave the key out in the first case.
Json RecordsOf(const fs::path& path, const books::TableInfo& table, std::span<const JsonField> fields,
               bool* found = nullptr) {
  Json list = Json::array();
  const bool exists = ReadRecords(path, table.recordLength,
                                  [&](const unsigned char* record) { list.push_back(ShowRecord(record, fields)); });
  if (found) *found = exists;
  return list;
}

void DumpDocuments(const fs::path& folder, const DocumentSection& section, Json& books) {
  const fs::path headers =
      folder / books::DataFileName(books::kHeaderLetter, section.headerFile, books::kHeaderExtension);
  Json documents = Json::array();
  const bool exists = ReadRecords(headers, section.headerTable.recordLength, [&](const unsigned char* header) {
    // The number is shown even when it is 0, so a later build keeps it instead of assigning one.
    const int64_t number = books::GetInteger(header, section.positionFileField);
    Json document = {{"positionFile", number}};
    const Json fields = ShowRecord(header, section.headerFields);
    for (const auto& [key, value] : fields.items()) document[key] = value;
    // 0 means no position file, and build refuses positions beside it.
    if (number != 0) {
      bool found = false;
      Json positions =
          RecordsOf(folder / books::DataFileName(section.positionLetter, number, section.positionExtension),
                    section.positionTable, section.positionFields, &found);
      // An empty position file gives an empty list and an absent one gives no key, the distinction
      // that build keeps in hasPositionFile.
      if (found) document["positions"] = std::move(positions);
    }
    documents.push_back(std::move(document));
  });
  if (exists) books[section.key] = std::move(documents);
}

// A number at the front of `text`, up to `stop`; false when there is none.
bool NumberBefore(const std::string& text, std::size_t from, std::size_t stop, long& number) {
  // The whole stretch from `from` to `stop` must be an optional minus and digits: "12;Tools" with
  // stop 2 gives 12, while a lone "-" gives nothing. The size check also turns down npos, so
  // callers may pass the result of a failed find.
  if (from >= stop || stop > text.size()) return false;
  std::size_t at = from;
  if (text[at] == '-') ++at;
  if (at >= stop) return false;
  for (std::size_t i = at; i < stop; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  number = std::stol(text.substr(from, stop - from));
  return true;
}

struct WarehouseFiles {
  bool cards = false;
  // Ordered by product number, so the dump does not depend on the order in which the folder lists
  // its files.
  std::map<long, fs::path> stockCards;  // product number -> file
};

// Either kind of file is enough to make a warehouse appear, so stock cards are found even where
// the product card file is absent.
std::map<long, WarehouseFiles> FindWarehouseFiles(const fs::path& folder) {
  std::map<long, WarehouseFiles> warehouses;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || !IsBooksFileName(name)) continue;
    long warehouse = 0, product = 0;
    // The last four characters are taken as the ending, so "g12" plus four characters is the card
    // file of warehouse 12.
    if (name[0] == 'g' && NumberBefore(name, 1, name.size() - 4, warehouse)) {
      warehouses[warehouse].cards = true;
    } else if (name[0] == 'k') {
      const std::size_t bar = name.find('_');
      // "k3_15" plus the ending is warehouse 3, product 15. Without a bar the first call fails,
      // and the second, where `bar + 1` would wrap to 0, is not made.
      if (NumberBefore(name, 1, bar, warehouse) && NumberBefore(name, bar + 1, name.size() - 4, product))
        warehouses[warehouse].stockCards[product] = entry.path();
    }
  }
  return warehouses;
}

Json StockEntries(const fs::path& path) { return RecordsOf(path, books::k11::kTable, schema::kStockEntry); }

void DumpWarehouses(const fs::path& folder, Json& books) {
  Json warehouses = Json::array();
  for (auto& found : FindWarehouseFiles(folder)) {
    // Named, not bound: the card lambda below uses them.
    const auto number = found.first;
    auto& files = found.second;
    Json warehouse = {{"number", number}};
    if (files.cards) {
      Json products = Json::array();
      ReadRecords(folder / books::CardFileName(static_cast<int>(number)), books::k9::kTable.recordLength,
                  [&](const unsigned char* record) {
                    Json card = ShowRecord(record, schema::kProductCard);
                    const long product = static_cast<long>(books::GetInteger(record, books::k9::kProduct));
                    const auto stock = files.stockCards.find(product);
                    // An empty card takes no stock card, so a stock card file for product 0 stays
                    // in the map and is listed as loose.
                    if (product != 0 && stock != files.stockCards.end()) {
                      card["stockCard"] = StockEntries(stock->second);
                      // What is left in the map after all cards are read is the stock cards
                      // without a product. It also means that a second card with the same number
                      // gets no "stockCard".
                      files.stockCards.erase(stock);
                    }
                    products.push_back(std::move(card));
                  });
      warehouse["products"] = std::move(products);
    }
    if (!files.stockCards.empty()) {
      Json loose = Json::array();
      for (const auto& [product, path] : files.stockCards)
        loose.push_back({{"product", product}, {"entries", StockEntries(path)}});
      warehouse["stockCardsWithoutProduct"] = std::move(loose);
    }
    warehouses.push_back(std::move(warehouse));
  }
  // Unlike the other sections, an empty list is left out, because a build from one creates no file
  // to find again.
  if (!warehouses.empty()) books["warehouses"] = std::move(warehouses);
}

void DumpGroups(const fs::path& folder, Json& books) {
  // Binary mode keeps the bytes as they are; the '\r' of a line end is taken off below, so plain
  // '\n' endings work too.
  std::ifstream in(folder / books::kGroupsFile, std::ios::binary);
  if (!in) return;
  Json groups = Json::array();
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::size_t semicolon = line.find(';');
    long number = 0;
    // A line such as ";Tools" has no number before the semicolon and is reported, not fatal.
    if (semicolon == std::string::npos || !NumberBefore(line, 0, semicolon, number)) {
      std::fprintf(stderr, "veldra-books: %s: line \"%s\" is no \"<number>;<name>\"; left out\n", books::kGroupsFile,
                   FromMazovia(line).c_str());
      continue;
    }
    // Splits at the first semicolon, so later ones belong to the name; nothing after it gives an
    // empty name.
    groups.push_back({{"number", number}, {"name", FromMazovia(line.substr(semicolon + 1))}});
  }
  books["groups"] = std::move(groups);
}

}  // namespace

Json DumpBooks(const fs::path& folder) {
  if (!fs::is_directory(folder)) throw BooksFileError(folder.string() + " is no folder");
  Json books = Json::object();
  DumpGroups(folder, books);
  // Tells an absent switch record file from an empty one, which is dumped as an empty list.
  bool found = false;
  Json switches =
      RecordsOf(folder / books::DataFileName(books::kHeaderLetter, books::kSwitchRecords, books::kHeaderExtension),
                books::w3::kTable, schema::kSwitchRecord, &found);
  if (found) books["switchRecords"] = std::move(switches);
  DumpWarehouses(folder, books);
  for (const DocumentSection& section : kDocumentSections) DumpDocuments(folder, section, books);
  return books;
}

// ---------------------------------------------------------------------------
// JSON text
// ---------------------------------------------------------------------------

namespace {

constexpr std::size_t kLineRoom = 118;

// Letters outside ASCII are kept unescaped, and bytes that are not valid UTF-8 are replaced, where
// the default handling would throw.
std::string Plain(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// An empty list or object inside counts as structured too.
bool AllPlain(const Json& value) {
  for (const auto& item : value) {
    if (item.is_structured()) return false;
  }
  return true;
}

// For a list, items() gives the indexes as keys, which are left out. Meant for values that pass
// AllPlain, since Plain would print nested ones without spaces.
std::string OneLine(const Json& value) {
  std::string out(1, value.is_object() ? '{' : '[');
  bool first = true;
  for (const auto& [key, item] : value.items()) {
    if (!first) out += ", ";
    first = false;
    if (value.is_object()) out += Plain(Json(key)) + ": ";
    out += Plain(item);
  }
  return out + (value.is_object() ? '}' : ']');
}

// An object of plain values over several lines, as many members a line as
// fit, the lines aligned after the opening brace.
void Fill(const Json& value, std::size_t used, std::string& out) {
  // `used` is the column of the opening brace, so one more space lines up the members behind it.
  const std::string margin(used + 1, ' ');
  out += '{';
  std::size_t column = used + 1;
  bool first = true;
  for (const auto& [key, item] : value.items()) {
    const std::string member = Plain(Json(key)) + ": " + Plain(item);
    if (!first) {
      // Counts 2 for ", " and 1 for the closing brace or a comma. At column 100 a member of 15
      // characters makes 118 and fits; one of 16 starts a new line. The first member is not
      // tested, so a long one may run over.
      if (column + 2 + member.size() + 1 > kLineRoom) {
        out += ",\n" + margin;
        column = margin.size();
      } else {
        out += ", ";
        column += 2;
      }
    }
    first = false;
    out += member;
    column += member.size();
  }
  out += '}';
}

// `indent` is the margin for the closing bracket, and `used` is how much of the current line is
// taken, key included. They differ behind a key: a top-level "groups" has indent 2 but starts at
// 12, after two spaces and ten characters of key.
void Print(const Json& value, std::size_t indent, std::size_t used, std::string& out) {
  if (!value.is_structured()) {
    out += Plain(value);
    return;
  }
  if (value.empty()) {
    out += value.is_object() ? "{}" : "[]";
    return;
  }
  if (AllPlain(value)) {
    const std::string line = OneLine(value);
    if (used + line.size() <= kLineRoom) {
      out += line;
      return;
    }
    // A plain list that is too long is not filled like an object but goes on to the form below,
    // one item a line.
    if (value.is_object()) {
      Fill(value, used, out);
      return;
    }
  }
  const std::string inner(indent + 2, ' ');
  out += value.is_object() ? "{\n" : "[\n";
  bool first = true;
  for (const auto& [key, item] : value.items()) {
    if (!first) out += ",\n";
    first = false;
    out += inner;
    std::size_t at = inner.size();
    if (value.is_object()) {
      const std::string name = Plain(Json(key)) + ": ";
      out += name;
      at += name.size();
    }
    Print(item, indent + 2, at, out);
  }
  out += "\n" + std::string(indent, ' ') + (value.is_object() ? "}" : "]");
}

}  // namespace

std::string PrettyJson(const Json& value) {
  std::string out;
  Print(value, 0, 0, out);
  return out + "\n";
}

}  // namespace veldra::bookstool
