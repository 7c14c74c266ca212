// The export job: the settings of one run, the four day tables that the
// collectors fill and the writers print, and the day totals of the BIZ line.
#pragma once

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "settings/settings.h"

namespace kdwexport::job {

// The units of the numbers in the day tables and totals. The fields keep the
// export file's column names; their type says the unit.
using Thousandths = double;     // a quantity in thousandths of the product's unit
using CurrencyUnits = double;   // an amount in the currency unit
using TenThousandths = double;  // an amount as the host keeps it: 1/10000 of the currency unit

#pragma pack(push, 1)
// Rows are packed records: no gap between fields, no gap between rows.
struct TowRow {
  uint32_t ID_TOW;
  char EAN[15];
  char PLU[8];
  char NAZWA[41];
  char JM[6];
  int32_t ST_VAT;
  int32_t NR_GR;
  char PKWIU[21];
};
struct ZakRow {
  char NIP[15];
  uint32_t ID_TOW;
  char EAN[15];
  Thousandths ILOSC_Z;
  CurrencyUnits CENA_Z;
  CurrencyUnits WART_Z_CZ;
};
struct SprRow {
  uint32_t ID_TOW;
  char EAN[15];
  Thousandths ILOSC_S;
  CurrencyUnits CENA_S;
  CurrencyUnits WART_S_CZ;
  CurrencyUnits WART_S_CS;
  int32_t ILOSC_PAR;
};
struct MagRow {
  uint32_t ID_TOW;
  char EAN[15];
  Thousandths ILOSC_M;
  TenThousandths WART_M_CZ;
};
#pragma pack(pop)
static_assert(sizeof(TowRow) == 103);
static_assert(sizeof(ZakRow) == 58);
static_assert(sizeof(SprRow) == 55);
static_assert(sizeof(MagRow) == 35);

// Rows that a day table grows by. A table that cannot grow ends the run
// through the host's fatal error (host::kFatalOutOfTableMemory).
inline constexpr int kTableGrowthRows = 50;

// Frees a table block through the host's memory service (null is skipped).
void ReleaseTableBlock(void* block);
// Resizes a table block through the host's memory service; on exhaustion
// releases the old block and calls the host's fatal-error service.
void* GrowTableBlock(void* block, uint32_t bytes);

// A day table: a block of packed rows from the host's memory services that
// grows by 50 rows when full.
template <typename Row>
struct GrowableTable {
  Row* rows = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;

  // Makes room for one more row (grows by 50 rows when full).
  void MakeRoom() {
    if (count < capacity) return;
    const int32_t used = count;
    const int32_t grown = capacity + kTableGrowthRows;
    // While the block is being resized it is not the table's: when the host
    // is out of memory the block is released and the run ends, and the table
    // must not release it a second time on the way out.
    void* block = rows;
    rows = nullptr;
    count = capacity = 0;
    rows = static_cast<Row*>(GrowTableBlock(block, static_cast<uint32_t>(grown) * sizeof(Row)));
    count = used;
    capacity = grown;
  }
  // Appends a zeroed row; room must have been made.
  Row& Append() {
    Row& row = rows[count++];
    std::memset(&row, 0, sizeof(Row));
    return row;
  }
  void Clear() {
    ReleaseTableBlock(rows);
    rows = nullptr;
    count = 0;
    capacity = 0;
  }
  Row* begin() const { return rows; }
  Row* end() const { return rows + count; }
};

// The export job of one run: the run's settings (read when the job is made),
// the four day tables and the day totals of the BIZ line.
struct ExportJob : settings::ExportSettings, settings::FtpSettings {
  ExportJob();  // empty tables, then the export and the FTP settings
  ~ExportJob() noexcept(false);
  ExportJob(const ExportJob&) = delete;
  ExportJob& operator=(const ExportJob&) = delete;

  // Empties the four tables and the day totals; the settings stay.
  void Clear();

  GrowableTable<TowRow> tow;
  GrowableTable<ZakRow> zak;
  GrowableTable<SprRow> spr;
  GrowableTable<MagRow> mag;

  // Day totals of the BIZ line.
  CurrencyUnits WART_Z_CZ = 0;
  CurrencyUnits WART_S_CZ = 0;
  CurrencyUnits WART_S_CS = 0;
  int32_t ILOSC_PAR = 0;
  int32_t ILOSC_PLU = 0;
  CurrencyUnits WART_PAR = 0;

  // The first books file of the day that is there and could not be opened
  // or read to its end ("" while every file could be read): the day is then
  // not exported. A file that is not there is a table without records.
  char unreadableBooks[260] = {};
  // Records `path` as the day's unreadable books file, unless one is
  // recorded already.
  void NoteUnreadableBooks(const char* path);

  // The day's tables of document headers that could not be opened (not
  // there, or there and unreadable), and the first of them: a day without
  // any of them has books that cannot be reached (a books folder that is
  // missing, empty, unreadable or another folder).
  int missingHeaderTables = 0;
  char firstMissingHeaderTable[260] = {};
  void NoteMissingHeaderTable(const char* path);

  // Row lookups: the first row of the product (and supplier). A day has a
  // row lookup for every position, so the rows are found by an index of
  // their products, which takes in the rows appended since the last lookup.
  SprRow* FindSpr(uint32_t id) const;
  ZakRow* FindZak(uint32_t id, const char* nip) const;
  ZakRow* FindZak(uint32_t id) const;

 private:
  void IndexNewRows() const;

  mutable std::unordered_map<uint32_t, int32_t> sprRowOf_;                // the first row of a product
  mutable std::unordered_map<uint32_t, std::vector<int32_t>> zakRowsOf_;  // its rows, in order
  mutable int32_t sprIndexed_ = 0, zakIndexed_ = 0;                       // rows in the indexes
};

}  // namespace kdwexport::job
