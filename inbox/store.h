// The inbox's tables and every statement the inbox makes on them; the same
// text for SQLite and PostgreSQL.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "inbox/database.h"
#include "inbox/export_rows.h"

namespace kdw::inbox {

// The schema version this program writes; a database of a newer one is
// left alone.
constexpr int kSchemaVersion = 2;

// Creates the tables in an empty database, upgrades an older one, or checks
// the version of an existing one. Safe when several passes start at once.
void EnsureSchema(Database& db);

// True when the database holds the inbox's tables (a pass has run on it).
bool HasSchema(Database& db);

// Only reads: fails on a database of a newer version than this program's.
// One of an older version is read as it stands (its tables hold the same).
void CheckSchema(Database& db);

// What happened to a file the inbox took.
inline constexpr const char* kLoaded = "loaded";        // its rows are the day's rows
inline constexpr const char* kReplaced = "replaced";    // its rows were, until a later file of the day
inline constexpr const char* kOlder = "older";          // a whole file older than the day's loaded one
inline constexpr const char* kDuplicate = "duplicate";  // the same bytes as a file taken before
inline constexpr const char* kRejected = "rejected";    // damaged: the checker's findings are kept

struct Delivery {
  int64_t id = 0;
  std::string shop, day, fileName, generatedAt, sha256, receivedAt, outcome, storedAs, findings;
  int64_t size = 0;
};

// The latest delivery of this name and these bytes.
std::optional<Delivery> FindDelivery(Database& db, const std::string& fileName, const std::string& sha256);

// The delivery whose rows the day holds.
std::optional<Delivery> LoadedDelivery(Database& db, const std::string& shop, const std::string& day);

// Both of the above in one query: what a pass asks of every new file.
struct FileAndDay {
  std::optional<Delivery> known, loaded;
};
FileAndDay FindFileAndDay(Database& db, const std::string& fileName, const std::string& sha256, const std::string& shop,
                          const std::string& day);

// The deliveries recorded under any of these names, by KnownKey: the latest
// of each name and bytes. One query for many files.
inline std::string KnownKey(const std::string& fileName, const std::string& sha256) { return fileName + '/' + sha256; }
std::map<std::string, Delivery> KnownDeliveries(Database& db, const std::vector<std::string>& fileNames);

// Inside a transaction: waits until no other pass works on the shop's day,
// so that the day's loaded delivery read next stays the day's until commit.
void LockDay(Database& db, const std::string& shop, const std::string& day);

// Records the delivery; returns the id the database gave it.
int64_t InsertDelivery(Database& db, const Delivery& delivery);

// Makes `delivery` (inserted, loaded) the day's: the rows of the day's
// previous delivery go, `file`'s come.
void ReplaceDayRows(Database& db, const Delivery& delivery, const std::optional<Delivery>& previous,
                    const DayFile& file);

// Every shop with a delivery, and the day of its first one (for a file of
// a clock ahead, the day it arrived).
struct ShopStart {
  std::string shop, firstDay;
};
std::vector<ShopStart> Shops(Database& db);

// The days in [from, to] that the shop has loaded.
std::vector<std::string> LoadedDays(Database& db, const std::string& shop, const std::string& from,
                                    const std::string& to);

// A shop's status figures.
struct ShopFigures {
  std::string lastDay, lastReceived;
};
ShopFigures FiguresOf(Database& db, const std::string& shop);
std::vector<Delivery> RejectedOf(Database& db, const std::string& shop);

}  // namespace kdw::inbox
