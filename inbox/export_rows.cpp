/*
 * Recognises export files by name and splits their bytes into typed rows for five tables.
 * ReadDayFile goes through the text once, line by line: the word before the first bar picks an
 * entry of kSections, whose kinds string then drives the conversion of each field. The same order
 * of columns stands in TableColumns, so the two tables must be changed together. A malformed name
 * gives an empty result, while malformed contents throw and no part of the file is returned.
 */
#include "inbox/export_rows.h"

#include <stdexcept>

namespace kdw::inbox {

namespace {

using std::string_view;

// False for an empty text, so an empty field or a lone minus sign is refused as a number.
bool Digits(string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The columns of each section's data line after its name, and how each is
// stored: 'i' a whole number, 'a' an amount with three decimals, 't' a text.
struct Section {
  string_view name;
  RowTable table;
  string_view kinds;
};

// One letter per column of TableColumns, in the same order; 't' stands exactly where the column
// there is marked true. The length of `kinds` is also the number of cells in a row.
constexpr Section kSections[] = {
    {"TOW", kTowRows, "iitttiiitt"},  // line first, then ID_TOW EAN PLU NAZWA KOD_JM ST_VAT NR_GR NAZWA_GR PKWIU
    {"ZAK", kZakRows, "ititaaa"},     // line, NIP ID_TOW EAN ILOSC_Z CENA_Z WART_Z_CZ
    {"SPR", kSprRows, "iitaaaai"},    // line, ID_TOW EAN ILOSC_S CENA_S WART_S_CZ WART_S_CS ILOSC_PAR
    {"MAG", kMagRows, "iitaa"},       // line, ID_TOW EAN ILOSC_M WART_M_CZ
    {"BIZ", kBizRows, "aaaiaa"},      // WART_Z_CZ WART_S_CZ WART_S_CS ILOSC_PAR ILOSC_SRPLU WART_SRPAR
};

int64_t WholeNumber(string_view s) {
  bool negative = false;
  if (!s.empty() && s[0] == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  // Eighteen digits always fit in 64 bits, so the loop below cannot overflow.
  if (!Digits(s) || s.size() > 18) throw std::runtime_error("not a whole number: " + std::string(s));
  int64_t value = 0;
  for (char c : s) value = value * 10 + (c - '0');
  return negative ? -value : value;
}

// "-12.345" is -12345.
int64_t Thousandths(string_view s) {
  // Exactly three digits must follow the point, so the size from the point on is 4; "1.5" is
  // refused.
  const std::size_t point = s.find('.');
  if (point == string_view::npos || s.size() - point != 4) throw std::runtime_error("not an amount: " + std::string(s));
  // The sign stays in the joined text rather than in a separate whole part, so "-0.500" becomes
  // "-0500" and then -500, not 500.
  std::string digits(s.substr(0, point));
  digits += s.substr(point + 1);
  return WholeNumber(digits);
}

}  // namespace

// Cuts the name from both ends, as only the shop code varies in length. "QTRW_
// 123_TW0001_20240305_101500.DAT" has the six-character shop field "   123" and gives shop "123"
// and day "2024-03-05".
std::optional<ExportName> ParseExportName(string_view fileName) {
  constexpr string_view kPrefix = "QTRW_", kSuffix = ".DAT";
  constexpr std::size_t kTail = 23;  // "_TW0001_YYYYMMDD_HHMMSS"
  // Room for a shop field of at least six characters; without this test the unsigned subtraction
  // for `shop` below could wrap round.
  if (fileName.size() < kPrefix.size() + kSuffix.size() + kTail + 6) return std::nullopt;
  if (fileName.substr(0, kPrefix.size()) != kPrefix || fileName.substr(fileName.size() - kSuffix.size()) != kSuffix)
    return std::nullopt;
  const string_view stem = fileName.substr(0, fileName.size() - kSuffix.size());
  const string_view shop = stem.substr(kPrefix.size(), stem.size() - kPrefix.size() - kTail);
  const string_view tail = stem.substr(stem.size() - kTail);
  if (shop.size() < 6 || shop.size() > 7 || tail.substr(0, 8) != "_TW0001_" || !Digits(tail.substr(8, 8)) ||
      tail[16] != '_' || !Digits(tail.substr(17)))
    return std::nullopt;
  // The shop field may be padded on the left with blanks; one of blanks alone is refused.
  const std::size_t first = shop.find_first_not_of(' ');
  if (first == string_view::npos) return std::nullopt;
  ExportName name;
  name.shop = std::string(shop.substr(first));
  // The code names folders and the requests file: nothing that leaves them.
  for (char c : name.shop)
    if (c == '/' || c == '\\' || c == '\0' || c == ' ' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
  // Both would pass the character test above, yet as folder names they mean the current and the
  // parent folder.
  if (name.shop == "." || name.shop == "..") return std::nullopt;
  const string_view d = tail.substr(8, 8);
  name.day = std::string(d.substr(0, 4)) + "-" + std::string(d.substr(4, 2)) + "-" + std::string(d.substr(6, 2));
  return name;
}

// Wider than ParseExportName: "QTRWX.DAT" matches here but has no shop or day to parse.
bool MatchesUploadMask(string_view fileName) {
  return fileName.size() >= 8 && fileName.substr(0, 4) == "QTRW" && fileName.substr(fileName.size() - 4) == ".DAT";
}

const char* TableName(RowTable table) {
  static const char* const kNames[] = {"tow", "zak", "spr", "mag", "biz"};
  // Indexed by the value of RowTable, so the names must keep its order; the lists in TableColumns
  // follow the same rule.
  return kNames[table];
}

const std::vector<Column>& TableColumns(RowTable table) {
  static const std::vector<Column> kColumns[kRowTableCount] = {
      {{"line", false},
       {"id_tow", false},
       {"ean", true},
       {"plu", true},
       {"nazwa", true},
       {"kod_jm", false},
       {"st_vat", false},
       {"nr_gr", false},
       {"nazwa_gr", true},
       {"pkwiu", true}},
      {{"line", false},
       {"nip", true},
       {"id_tow", false},
       {"ean", true},
       {"ilosc_z", false},
       {"cena_z", false},
       {"wart_z_cz", false}},
      {{"line", false},
       {"id_tow", false},
       {"ean", true},
       {"ilosc_s", false},
       {"cena_s", false},
       {"wart_s_cz", false},
       {"wart_s_cs", false},
       {"ilosc_par", false}},
      {{"line", false}, {"id_tow", false}, {"ean", true}, {"ilosc_m", false}, {"wart_m_cz", false}},
      {{"wart_z_cz", false},
       {"wart_s_cz", false},
       {"wart_s_cs", false},
       {"ilosc_par", false},
       {"ilosc_srplu", false},
       {"wart_srpar", false}},
  };
  return kColumns[table];
}

DayFile ReadDayFile(string_view bytes) {
  DayFile file;
  // Sets the widths before any line is read, so a table without rows has its width too.
  for (const Section& section : kSections) file.rows[section.table].columns = section.kinds.size();
  std::size_t start = 0;
  int64_t number = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == string_view::npos) end = bytes.size();
    string_view line = bytes.substr(start, end - start);
    start = end + 1;
    // Counts every line from 1, INFO and header lines included, so the stored number is the line's
    // place in the file.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t bar = line.find('|');
    // Also met by an empty line in the middle of the file; a newline at the very end starts no
    // further line.
    if (bar == string_view::npos) throw std::runtime_error("line " + std::to_string(number) + " has no field");
    const string_view kind = line.substr(0, bar);
    if (kind == "INFO") {
      // NAZWA_PLIKU, KOD_SKLEPU, DATA_DANYCH, DATA_GENER_S: the fourth field.
      std::size_t at = bar + 1;
      for (int skip = 0; skip < 3 && at != string_view::npos; ++skip) {
        at = line.find('|', at);
        if (at != string_view::npos) ++at;
      }
      // The test for npos comes first, as adding 19 to it would wrap round.
      if (at == string_view::npos || line.size() < at + 19) throw std::runtime_error("the INFO line is cut off");
      std::string stamp(line.substr(at, 19));
      // Whatever character separates date and time becomes a blank, giving "YYYY-MM-DD HH:MM:SS"
      // from a stamp of that layout. A later INFO line replaces the stamp of an earlier one.
      stamp[10] = ' ';
      file.generatedAt = stamp;
      continue;
    }
    const Section* section = nullptr;
    for (const Section& s : kSections)
      if (kind == s.name) section = &s;
    if (section == nullptr) continue;  // header lines
    Rows& rows = file.rows[section->table];
    std::size_t field = 0;
    std::size_t at = bar + 1;
    for (char form : section->kinds) {
      Cell cell;
      // The leading line column is filled from the counter and uses up no field of the text. BIZ
      // rows have no such column, so their first cell is already read from the line.
      if (field == 0 && section->table != kBizRows) {
        cell.number = number;
      } else {
        const std::size_t next = line.find('|', at);
        // Every field, the last one too, must be closed by a bar, which is how a line broken off
        // inside its last value is noticed. Fields after the expected ones are ignored.
        if (next == string_view::npos) throw std::runtime_error("line " + std::to_string(number) + " is cut off");
        const string_view value = line.substr(at, next - at);
        at = next + 1;
        if (form == 't') {
          cell.text = true;
          cell.chars = value;
        } else {
          cell.number = form == 'a' ? Thousandths(value) : WholeNumber(value);
        }
      }
      // Cells of all rows follow one another in a single list, so each row must add exactly
      // `columns` of them; a short line throws rather than leaving the later rows shifted.
      rows.cells.push_back(cell);
      ++field;
    }
  }
  if (file.generatedAt.empty()) throw std::runtime_error("no INFO line");
  return file;
}

}  // namespace kdw::inbox
