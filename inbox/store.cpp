/*
 * Keeps the record of delivered files in SQLite or PostgreSQL through one set of SQL texts with ?
 * placeholders. EnsureSchema has to run first, since the other statements need its tables. A
 * delivery is then looked up by name and hash or by the day it fills, recorded with InsertDelivery
 * and, when loaded, made the day's by ReplaceDayRows. The days table points each shop and day at
 * one delivery, and the row tables carry that delivery's id. Only EnsureSchema begins a
 * transaction here, so a caller that needs several writes to stand or fall together must open its
 * own.
 */
#include "inbox/store.h"

namespace kdw::inbox {

namespace {

// Days are DATE and times TIMESTAMP, both written and read as ISO texts
// ("YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS"); amounts and quantities are whole
// numbers of thousandths, so sums are exact on both engines.
const char* const kSchema[] = {
    "CREATE TABLE kdw_schema (version INTEGER NOT NULL)",
    "CREATE TABLE deliveries ("
    " id BIGINT PRIMARY KEY,"
    " shop TEXT NOT NULL,"
    " day DATE NOT NULL,"
    " file_name TEXT NOT NULL,"
    " generated_at TIMESTAMP,"
    " sha256 TEXT NOT NULL,"
    " size_bytes BIGINT NOT NULL,"
    " received_at TIMESTAMP NOT NULL,"
    " outcome TEXT NOT NULL,"
    " stored_as TEXT NOT NULL,"
    " findings TEXT)",
    "CREATE INDEX deliveries_by_file ON deliveries (file_name, sha256)",
    "CREATE INDEX deliveries_by_shop_day ON deliveries (shop, day)",
    "CREATE TABLE days ("
    " shop TEXT NOT NULL,"
    " day DATE NOT NULL,"
    " delivery_id BIGINT NOT NULL REFERENCES deliveries (id),"
    " PRIMARY KEY (shop, day))",
    "CREATE TABLE tow (delivery_id BIGINT NOT NULL REFERENCES deliveries (id), line INTEGER NOT NULL,"
    " id_tow BIGINT NOT NULL, ean TEXT NOT NULL, plu TEXT NOT NULL, nazwa TEXT NOT NULL, kod_jm INTEGER NOT NULL,"
    " st_vat INTEGER NOT NULL, nr_gr INTEGER NOT NULL, nazwa_gr TEXT NOT NULL, pkwiu TEXT NOT NULL)",
    "CREATE TABLE zak (delivery_id BIGINT NOT NULL REFERENCES deliveries (id), line INTEGER NOT NULL,"
    " nip TEXT NOT NULL, id_tow BIGINT NOT NULL, ean TEXT NOT NULL, ilosc_z BIGINT NOT NULL,"
    " cena_z BIGINT NOT NULL, wart_z_cz BIGINT NOT NULL)",
    "CREATE TABLE spr (delivery_id BIGINT NOT NULL REFERENCES deliveries (id), line INTEGER NOT NULL,"
    " id_tow BIGINT NOT NULL, ean TEXT NOT NULL, ilosc_s BIGINT NOT NULL, cena_s BIGINT NOT NULL,"
    " wart_s_cz BIGINT NOT NULL, wart_s_cs BIGINT NOT NULL, ilosc_par BIGINT NOT NULL)",
    "CREATE TABLE mag (delivery_id BIGINT NOT NULL REFERENCES deliveries (id), line INTEGER NOT NULL,"
    " id_tow BIGINT NOT NULL, ean TEXT NOT NULL, ilosc_m BIGINT NOT NULL, wart_m_cz BIGINT NOT NULL)",
    "CREATE TABLE biz (delivery_id BIGINT NOT NULL REFERENCES deliveries (id),"
    " wart_z_cz BIGINT NOT NULL, wart_s_cz BIGINT NOT NULL, wart_s_cs BIGINT NOT NULL, ilosc_par BIGINT NOT NULL,"
    " ilosc_srplu BIGINT NOT NULL, wart_srpar BIGINT NOT NULL)",
    "CREATE INDEX tow_by_delivery ON tow (delivery_id)",
    "CREATE INDEX zak_by_delivery ON zak (delivery_id)",
    "CREATE INDEX spr_by_delivery ON spr (delivery_id)",
    "CREATE INDEX mag_by_delivery ON mag (delivery_id)",
    "CREATE INDEX biz_by_delivery ON biz (delivery_id)",
};

// DeliveryOf reads these columns by position and InsertDelivery binds its values in this order, so
// a column added or moved here must change in both, and in kDeliveryColumnsOfD.
const char* const kDeliveryColumns =
    "id, shop, day, file_name, generated_at, sha256, size_bytes, received_at, outcome, stored_as, findings";
// The same columns in the same order under the alias d: days also has shop and day, so bare names
// would be ambiguous in the join.
const char* const kDeliveryColumnsOfD =
    "d.id, d.shop, d.day, d.file_name, d.generated_at, d.sha256, d.size_bytes, d.received_at, d.outcome,"
    " d.stored_as, d.findings";

// NULL and an empty text come out alike, which is how an absent generated_at or findings becomes
// an empty string.
std::string Text(const Value& value) { return value ? *value : std::string(); }

Delivery DeliveryOf(const Record& r) {
  Delivery d;
  // stoll throws on an empty text, so id and size_bytes must not come back as NULL.
  d.id = std::stoll(Text(r[0]));
  d.shop = Text(r[1]);
  d.day = Text(r[2]);
  d.fileName = Text(r[3]);
  d.generatedAt = Text(r[4]);
  d.sha256 = Text(r[5]);
  d.size = std::stoll(Text(r[6]));
  d.receivedAt = Text(r[7]);
  d.outcome = Text(r[8]);
  d.storedAs = Text(r[9]);
  d.findings = Text(r[10]);
  return d;
}

bool TableExists(Database& db, const std::string& table) {
  // Both engines answer this: SQLite from its schema table, PostgreSQL from
  // the information schema.
  try {
    // The condition is never true, so no row is read; a missing table shows itself only by the
    // DatabaseError, and any other DatabaseError also counts as absent.
    db.Query("SELECT 1 FROM " + table + " WHERE 1 = 0");
    return true;
  } catch (const DatabaseError&) {
    return false;
  }
}

}  // namespace

void EnsureSchema(Database& db) {
  // Probed outside a transaction: a failed statement would end one on
  // PostgreSQL.
  if (!TableExists(db, "kdw_schema")) {
    // Both engines can roll back CREATE TABLE, so a failure halfway leaves no kdw_schema behind
    // and the next call starts again from the first statement.
    db.Begin();
    try {
      for (const char* statement : kSchema) db.Execute(statement);
      db.Query("INSERT INTO kdw_schema (version) VALUES (?)", {std::to_string(kSchemaVersion)});
      db.Commit();
    } catch (...) {
      db.Rollback();
      throw;
    }
    return;
  }
  const auto rows = db.Query("SELECT MAX(version) FROM kdw_schema");
  // MAX over an empty table still gives one row, holding NULL; that becomes version 0 and is
  // refused below.
  const int version = rows.empty() || !rows[0][0] ? 0 : std::stoi(*rows[0][0]);
  if (version > kSchemaVersion)
    throw DatabaseError(db.Name() + " has schema version " + std::to_string(version) + ", newer than this program's " +
                        std::to_string(kSchemaVersion) + ": update kdw-inbox");
  if (version < 1) throw DatabaseError(db.Name() + " has a kdw_schema table without a version");
}

// Uses the same probe as EnsureSchema, so on PostgreSQL it too belongs outside a transaction: a
// missing table would abort the open one.
bool HasSchema(Database& db) { return TableExists(db, "kdw_schema"); }

std::optional<Delivery> FindDelivery(Database& db, const std::string& fileName, const std::string& sha256) {
  // The index on name and hash is not unique, so the same file may be recorded several times; the
  // highest id is the latest record.
  const auto rows = db.Query(std::string("SELECT ") + kDeliveryColumns +
                                 " FROM deliveries WHERE file_name = ? AND sha256 = ? ORDER BY id DESC LIMIT 1",
                             {fileName, sha256});
  if (rows.empty()) return std::nullopt;
  return DeliveryOf(rows[0]);
}

std::optional<Delivery> LoadedDelivery(Database& db, const std::string& shop, const std::string& day) {
  // The primary key (shop, day) of days allows at most one match, so no ordering or limit is
  // needed.
  const auto rows = db.Query(std::string("SELECT ") + kDeliveryColumnsOfD +
                                 " FROM days JOIN deliveries d ON d.id = days.delivery_id"
                                 " WHERE days.shop = ? AND days.day = ?",
                             {shop, day});
  if (rows.empty()) return std::nullopt;
  return DeliveryOf(rows[0]);
}

int64_t NextDeliveryId(Database& db) {
  // One pass at a time writes (the run lock), so the next number is free.
  const auto rows = db.Query("SELECT COALESCE(MAX(id), 0) + 1 FROM deliveries");
  // In an empty table MAX is NULL, which COALESCE turns into 0, so the first id is 1; with 41 as
  // the highest id the result is 42.
  return std::stoll(Text(rows.at(0).at(0)));
}

void InsertDelivery(Database& db, const Delivery& d) {
  // An empty generatedAt or findings is stored as NULL; PostgreSQL would refuse an empty text for
  // a TIMESTAMP. DeliveryOf turns the NULL back into an empty string.
  db.Query(std::string("INSERT INTO deliveries (") + kDeliveryColumns + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           {std::to_string(d.id), d.shop, d.day, d.fileName, d.generatedAt.empty() ? Value() : Value(d.generatedAt),
            d.sha256, std::to_string(d.size), d.receivedAt, d.outcome, d.storedAs,
            d.findings.empty() ? Value() : Value(d.findings)});
}

// The delivery must already be inserted, because days and the row tables reference its id.
// `previous` must be what LoadedDelivery gives for the same shop and day: without it the INSERT
// into days fails on the primary key if the day is already filled.
void ReplaceDayRows(Database& db, const Delivery& delivery, const std::optional<Delivery>& previous,
                    const DayFile& file) {
  const std::string id = std::to_string(delivery.id);
  if (previous) {
    const std::string old = std::to_string(previous->id);
    // Only the old delivery's data rows go; its deliveries record stays, marked as replaced, so
    // FindDelivery still recognises the file.
    for (int t = 0; t < kRowTableCount; ++t)
      db.Query(std::string("DELETE FROM ") + TableName(static_cast<RowTable>(t)) + " WHERE delivery_id = ?", {old});
    db.Query("UPDATE deliveries SET outcome = ? WHERE id = ?", {kReplaced, old});
    db.Query("UPDATE days SET delivery_id = ? WHERE shop = ? AND day = ?", {id, delivery.shop, delivery.day});
  } else {
    db.Query("INSERT INTO days (shop, day, delivery_id) VALUES (?, ?, ?)", {delivery.shop, delivery.day, id});
  }
  // One index picks both the table and its rows, so DayFile::rows must follow the order of
  // RowTable.
  for (int t = 0; t < kRowTableCount; ++t) db.Load(static_cast<RowTable>(t), delivery.id, file.rows[t]);
}

std::vector<ShopStart> Shops(Database& db) {
  std::vector<ShopStart> shops;
  // Counts deliveries of every outcome, so a shop whose files were all rejected is listed too.
  for (const auto& r : db.Query("SELECT shop, MIN(day) FROM deliveries GROUP BY shop ORDER BY shop"))
    shops.push_back({Text(r[0]), Text(r[1])});
  return shops;
}

std::vector<std::string> LoadedDays(Database& db, const std::string& shop, const std::string& from,
                                    const std::string& to) {
  std::vector<std::string> days;
  // Both ends are included, and a `from` later than `to` gives an empty list.
  for (const auto& r :
       db.Query("SELECT day FROM days WHERE shop = ? AND day >= ? AND day <= ? ORDER BY day", {shop, from, to}))
    days.push_back(Text(r[0]));
  return days;
}

ShopFigures FiguresOf(Database& db, const std::string& shop) {
  ShopFigures figures;
  // For a shop without loaded days MAX gives a row with NULL, so lastDay becomes empty rather than
  // an error.
  auto rows = db.Query("SELECT MAX(day) FROM days WHERE shop = ?", {shop});
  if (!rows.empty()) figures.lastDay = Text(rows[0][0]);
  // Taken from deliveries, not days, so a rejected or duplicate file also moves lastReceived while
  // lastDay stays.
  rows = db.Query("SELECT MAX(received_at) FROM deliveries WHERE shop = ?", {shop});
  if (!rows.empty()) figures.lastReceived = Text(rows[0][0]);
  return figures;
}

std::vector<Delivery> RejectedOf(Database& db, const std::string& shop) {
  std::vector<Delivery> rejected;
  // The id settles the order of several rejected files of one day.
  for (const auto& r : db.Query(std::string("SELECT ") + kDeliveryColumns +
                                    " FROM deliveries WHERE shop = ? AND outcome = ? ORDER BY day, id",
                                {shop, kRejected}))
    rejected.push_back(DeliveryOf(r));
  return rejected;
}

}  // namespace kdw::inbox
