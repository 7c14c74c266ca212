// The inbox's database: SQLite (a file) or PostgreSQL (a server), behind one
// small interface, so that the schema, the queries and the pass are the same
// for both. Queries take '?' placeholders; every value goes as a parameter.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "inbox/export_rows.h"

namespace kdw::inbox {

// Anything the database refused or could not do. The message names the
// database (never its password) and says what failed.
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The database refused a value of one file (a day it does not take, a text
// it cannot hold, a number out of its range): that file is rejected, the
// database itself works and the pass goes on.
class ValueRefused : public DatabaseError {
 public:
  using DatabaseError::DatabaseError;
};

using Value = std::optional<std::string>;  // NULL or a text
using Record = std::vector<Value>;

enum class Engine { kSqlite, kPostgres };

class Database {
 public:
  virtual ~Database() = default;

  // The few statements whose text differs (the delivery ids, the locks that
  // let several passes write one database) ask this.
  virtual Engine engine() const = 0;

  // "SQLite database FILE" or "PostgreSQL database URL-without-password".
  virtual const std::string& Name() const = 0;

  // A statement without parameters (schema, transaction control).
  virtual void Execute(const std::string& sql) = 0;
  // A statement with '?' parameters; its result rows as texts.
  virtual std::vector<Record> Query(const std::string& sql, const std::vector<Value>& params = {}) = 0;

  virtual void Begin() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() noexcept = 0;

  // Appends `rows` to `table`, each row led by `deliveryId`, inside the open
  // transaction, by the engine's fast path.
  virtual void Load(RowTable table, int64_t deliveryId, const Rows& rows) = 0;

  // Every table's rows of one file, each row led by `deliveryId`: by Load
  // of each table, unless the engine has a faster way for the whole day.
  virtual void LoadDay(int64_t deliveryId, const std::array<Rows, kRowTableCount>& rows) {
    for (int t = 0; t < kRowTableCount; ++t) Load(static_cast<RowTable>(t), deliveryId, rows[t]);
  }
};

// How a command uses the database: `status` only reads, and then neither
// makes a SQLite file nor writes to either engine.
enum class Access { kReadWrite, kReadOnly };

// `--db`: a "postgresql://" (or "postgres://") URL, else a SQLite file.
std::unique_ptr<Database> OpenDatabase(const std::string& location, Access access = Access::kReadWrite);

std::unique_ptr<Database> OpenSqlite(const std::string& file, Access access = Access::kReadWrite);
std::unique_ptr<Database> OpenPostgres(const std::string& url, Access access = Access::kReadWrite);

// Why `--db` names no database (empty when it is a PostgreSQL URL or a
// file path): another scheme's URL, or PostgreSQL's keyword form
// ("host=... password=..."), which would otherwise become the name of a
// new SQLite file. The reason never repeats the text, which may hold a
// password.
std::string LocationProblem(const std::string& location);

// The URL with its password replaced by "***", for messages.
std::string WithoutPassword(const std::string& url);

}  // namespace kdw::inbox
