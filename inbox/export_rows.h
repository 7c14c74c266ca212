// What the inbox takes from an export file: the shop and day its name names,
// and, of a file the checker found whole, its rows as typed values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kdw::inbox {

// "QTRW_<shop>_TW0001_<YYYYMMDD>_<HHMMSS>.DAT": the shop code without the
// blanks that right-align it, and the day as "YYYY-MM-DD".
struct ExportName {
  std::string shop;
  std::string day;
};

// The name's parts, when `fileName` is an export file's final name.
std::optional<ExportName> ParseExportName(std::string_view fileName);

// True for a name the upload mask takes ("QTRW*.DAT").
bool MatchesUploadMask(std::string_view fileName);

// One value of a row: a whole number (amounts and quantities in thousandths,
// the file's three decimals without the point) or a text of the file.
struct Cell {
  bool text = false;
  int64_t number = 0;
  std::string_view chars;  // into the file's bytes
};

// The row tables of the database, in file order.
enum RowTable { kTowRows, kZakRows, kSprRows, kMagRows, kBizRows, kRowTableCount };

struct Column {
  const char* name;
  bool text;
};

// The table's name and its columns after delivery_id, as the schema has them.
const char* TableName(RowTable table);
const std::vector<Column>& TableColumns(RowTable table);

// The rows of one table, `columns` cells a row, row after row.
struct Rows {
  std::size_t columns = 0;
  std::vector<Cell> cells;
  std::size_t count() const { return columns == 0 ? 0 : cells.size() / columns; }
};

struct DayFile {
  std::string generatedAt;  // DATA_GENER_S as "YYYY-MM-DD HH:MM:SS"
  std::array<Rows, kRowTableCount> rows;
};

// The rows of a file that the checker found whole; its cells point into
// `bytes`, which must outlive the result. Throws std::runtime_error on a
// line it cannot read (a whole file has none).
DayFile ReadDayFile(std::string_view bytes);

}  // namespace kdw::inbox
