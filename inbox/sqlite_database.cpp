// SQLite: one file in WAL mode, written with prepared statements inside one
// transaction per batch of files. A commit is on the disk (synchronous FULL)
// before the pass moves the files it records. Readers (status, an analyst's
// query) never stop a pass: in WAL mode they do not block the writer, and a
// pass waits for the writer of another pass instead of failing.
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>
#include <unordered_map>

#include "inbox/database.h"

namespace kdw::inbox {

namespace {

// Owns one prepared statement and finalizes it when it goes out of scope. A text that does not
// compile throws from the constructor, so an existing Statement has been prepared.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql, const std::string& name) {
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement_, nullptr) != SQLITE_OK)
      throw DatabaseError(name + ": " + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return statement_; }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

class SqliteDatabase : public Database {
 public:
  SqliteDatabase(const std::string& file, Access access) : name_("SQLite database " + file) {
    // The file is created when missing (its folder must exist), unless the
    // database is only read.
    const int flags = access == Access::kReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(file.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      db_ = nullptr;
      throw DatabaseError(name_ + " cannot be opened: " + message);
    }
    // Another pass holds the write lock for one batch of files at a time:
    // waiting is right, however long its batch takes on a busy machine.
    sqlite3_busy_timeout(db_, kWriterWaitMs);
    if (access == Access::kReadOnly) return;
    UseWal();
    Execute("PRAGMA synchronous=FULL");
    // A batch of files is one transaction, each file a savepoint within
    // it: the savepoint's journal stays in memory (a temporary file would
    // take a write for every page the file changes), and the cache holds
    // the batch's pages until its commit writes them once.
    Execute("PRAGMA temp_store=MEMORY");
    Execute("PRAGMA cache_size=-32768");
    Execute("PRAGMA foreign_keys=ON");
  }
  ~SqliteDatabase() override {
    statements_.clear();
    prepared_.clear();
    sqlite3_close(db_);
  }

  Engine engine() const override { return Engine::kSqlite; }
  const std::string& Name() const override { return name_; }

  void Execute(const std::string& sql) override {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error != nullptr ? error : sqlite3_errmsg(db_);
      sqlite3_free(error);
      throw DatabaseError(name_ + ": " + message);
    }
  }

  std::vector<Record> Query(const std::string& sql, const std::vector<Value>& params) override {
    sqlite3_stmt* s = Prepared(sql);
    // Ready for its next use however this one ends.
    struct Reset {
      sqlite3_stmt* s;
      ~Reset() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
      }
    } reset{s};
    for (std::size_t i = 0; i < params.size(); ++i) {
      const int at = static_cast<int>(i + 1);
      if (params[i])
        sqlite3_bind_text(s, at, params[i]->data(), static_cast<int>(params[i]->size()), SQLITE_TRANSIENT);
      else
        sqlite3_bind_null(s, at);
    }
    std::vector<Record> rows;
    for (;;) {
      const int step = sqlite3_step(s);
      if (step == SQLITE_DONE) break;
      if (step != SQLITE_ROW) Fail(name_ + ": " + sqlite3_errmsg(db_));
      Record row;
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        if (sqlite3_column_type(s, c) == SQLITE_NULL) {
          row.emplace_back();
        } else {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
          row.emplace_back(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(s, c))));
        }
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // Takes the write lock at once, so waiting for another writer happens here. A plain BEGIN would
  // take it at the first write, halfway through the work.
  void Begin() override { Execute("BEGIN IMMEDIATE"); }
  void Commit() override { Execute("COMMIT"); }
  void Rollback() noexcept override { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

  void Load(RowTable table, int64_t deliveryId, const Rows& rows) override {
    sqlite3_stmt* s = InsertOf(table);
    const std::size_t columns = rows.columns;
    for (std::size_t r = 0; r < rows.count(); ++r) {
      sqlite3_reset(s);
      sqlite3_bind_int64(s, 1, deliveryId);
      for (std::size_t c = 0; c < columns; ++c) {
        const Cell& cell = rows.cells[r * columns + c];
        const int at = static_cast<int>(c + 2);
        if (cell.text)
          sqlite3_bind_text(s, at, cell.chars.data(), static_cast<int>(cell.chars.size()), SQLITE_STATIC);
        else
          sqlite3_bind_int64(s, at, cell.number);
      }
      if (sqlite3_step(s) != SQLITE_DONE) Fail(name_ + ": loading " + TableName(table) + ": " + sqlite3_errmsg(db_));
    }
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }

 private:
  // A constraint, a type or a size the file's values break is the file's
  // fault; anything else (a full disk, a lock, a damaged database) is the
  // database's.
  [[noreturn]] void Fail(const std::string& message) {
    const int code = sqlite3_errcode(db_) & 0xff;
    if (code == SQLITE_CONSTRAINT || code == SQLITE_MISMATCH || code == SQLITE_TOOBIG) throw ValueRefused(message);
    throw DatabaseError(message);
  }

  static constexpr int kWriterWaitMs = 10 * 60 * 1000;

  // A new file becomes a WAL database before its first write. Two
  // connections that switch a new file at once (two passes, or a reader
  // that opened it first) can find each other holding the lock the switch
  // needs; SQLite then answers "busy" at once, without waiting, so the
  // switch is tried again here.
  void UseWal() {
    const auto start = std::chrono::steady_clock::now();
    for (int attempt = 0;; ++attempt) {
      try {
        const auto mode = Query("PRAGMA journal_mode=WAL", {});
        if (mode.empty() || !mode[0][0] || *mode[0][0] != "wal")
          throw DatabaseError(name_ + " cannot be put in WAL mode (is it on a network file system?)");
        return;
      } catch (const DatabaseError&) {
        const int code = sqlite3_errcode(db_) & 0xff;
        if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) ||
            std::chrono::steady_clock::now() - start > std::chrono::milliseconds(kWriterWaitMs))
          throw;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(1 + attempt, 50)));
    }
  }

  // A pass asks the same few statements for every file: each is prepared
  // once. The statements that differ (the schema's) are few.
  sqlite3_stmt* Prepared(const std::string& sql) {
    auto found = prepared_.find(sql);
    if (found != prepared_.end()) return found->second->get();
    if (prepared_.size() >= 64) prepared_.clear();
    auto statement = std::make_unique<Statement>(db_, sql, name_);
    sqlite3_stmt* s = statement->get();
    prepared_.emplace(sql, std::move(statement));
    return s;
  }

  sqlite3_stmt* InsertOf(RowTable table) {
    auto found = statements_.find(table);
    // Each table's insert is compiled once and kept for the life of the connection. The map holds
    // pointers, so a handle stays valid when the map grows.
    if (found != statements_.end()) return found->second->get();
    std::string sql = std::string("INSERT INTO ") + TableName(table) + " (delivery_id";
    std::string values = "?";
    for (const Column& column : TableColumns(table)) {
      sql += std::string(", ") + column.name;
      values += ", ?";
    }
    sql += ") VALUES (" + values + ")";
    auto statement = std::make_unique<Statement>(db_, sql, name_);
    sqlite3_stmt* s = statement->get();
    statements_.emplace(table, std::move(statement));
    return s;
  }

  std::string name_;
  sqlite3* db_ = nullptr;
  std::unordered_map<int, std::unique_ptr<Statement>> statements_;
  std::unordered_map<std::string, std::unique_ptr<Statement>> prepared_;
};

}  // namespace

std::unique_ptr<Database> OpenSqlite(const std::string& file, Access access) {
  return std::make_unique<SqliteDatabase>(file, access);
}

namespace {

bool IsPostgresUrl(const std::string& location) {
  return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

}  // namespace

std::unique_ptr<Database> OpenDatabase(const std::string& location, Access access) {
  const std::string problem = LocationProblem(location);
  if (!problem.empty()) throw DatabaseError(problem);
  if (IsPostgresUrl(location)) return OpenPostgres(location, access);
  return OpenSqlite(location, access);
}

std::string LocationProblem(const std::string& location) {
  if (IsPostgresUrl(location)) return "";
  if (location.empty()) return "--db is empty: give a SQLite file or a PostgreSQL URL (postgresql://user@host/db)";
  const std::size_t key = location.find_first_not_of(" \t");
  std::size_t end = key;
  while (end < location.size() && (std::isalnum(static_cast<unsigned char>(location[end])) || location[end] == '_'))
    ++end;
  const std::size_t equals = location.find_first_not_of(" \t", end);
  if (end > key && equals != std::string::npos && location[equals] == '=')
    return "--db is a list of PostgreSQL settings (key=value), which kdw-inbox does not take: give a URL,"
           " postgresql://user@host/db (a password in ~/.pgpass or PGPASSWORD), or a SQLite file";
  const std::size_t scheme = location.find("://");
  if (scheme != std::string::npos && location.find('/') == scheme + 1)
    return "--db is a URL of another kind than postgresql://: give a PostgreSQL URL or a SQLite file";
  return "";
}

std::string WithoutPassword(const std::string& url) {
  std::string shown = url;
  const std::size_t scheme = shown.find("://");
  if (scheme != std::string::npos) {
    const std::size_t at = shown.find('@', scheme + 3);
    const std::size_t colon = shown.find(':', scheme + 3);
    if (at != std::string::npos && colon != std::string::npos && colon < at)
      shown = shown.substr(0, colon + 1) + "***" + shown.substr(at);
  }
  // A password may also come as a parameter.
  const std::size_t param = shown.find("password=");
  if (param != std::string::npos) {
    // The 9 is the length of "password=". "?password=p&sslmode=require" becomes
    // "?password=***&sslmode=require", and without an '&' everything up to the end is replaced.
    const std::size_t end = shown.find('&', param);
    shown = shown.substr(0, param + 9) + "***" + (end == std::string::npos ? "" : shown.substr(end));
  }
  return shown;
}

}  // namespace kdw::inbox
