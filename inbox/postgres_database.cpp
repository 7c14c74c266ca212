// PostgreSQL through libpq: parameters sent apart from the statement text,
// a file's rows loaded by one statement (or a table's by COPY) inside the
// transaction of its batch.
#include <libpq-fe.h>

#include <unordered_map>

#include "inbox/database.h"

namespace kdw::inbox {

namespace {

// '?' placeholders become $1, $2, ...; the inbox's statements hold no '?'
// inside a quoted text.
std::string Numbered(const std::string& sql) {
  std::string out;
  int n = 0;
  for (char c : sql) {
    if (c == '?')
      out += "$" + std::to_string(++n);
    else
      out += c;
  }
  return out;
}

// Owns one PGresult and clears it at the end of its scope, also when Check throws. PQclear accepts
// null, so a Result may hold the null that libpq returns when it runs out of memory. Copying is
// off because two owners would clear the same result twice.
class Result {
 public:
  explicit Result(PGresult* result) : result_(result) {}
  ~Result() { PQclear(result_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  PGresult* get() const { return result_; }

 private:
  PGresult* result_;
};

// One value in COPY's text form.
void AppendCopyText(std::string& out, std::string_view text) {
  for (char c : text) {
    // In COPY's text form a tab ends a column, a newline ends a row and a backslash starts an
    // escape. A raw tab in a name would therefore shift the columns after it. Doubling the
    // backslash also keeps a text that reads \N from being loaded as NULL.
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
}

class PostgresDatabase : public Database {
 public:
  PostgresDatabase(const std::string& url, Access access) : name_("PostgreSQL database " + WithoutPassword(url)) {
    connection_ = PQconnectdb(url.c_str());
    if (connection_ == nullptr || PQstatus(connection_) != CONNECTION_OK) {
      const std::string message = connection_ != nullptr ? Trimmed(PQerrorMessage(connection_)) : "out of memory";
      PQfinish(connection_);
      connection_ = nullptr;
      throw DatabaseError(name_ + " cannot be reached: " + message);
    }
    Execute("SET client_min_messages = warning");
    Execute("SET DateStyle = ISO");
    Execute("SET client_encoding = 'UTF8'");
    if (access == Access::kReadOnly) Execute("SET default_transaction_read_only = on");
  }
  ~PostgresDatabase() override { PQfinish(connection_); }

  Engine engine() const override { return Engine::kPostgres; }
  const std::string& Name() const override { return name_; }

  void Execute(const std::string& sql) override {
    Result result(PQexec(connection_, sql.c_str()));
    Check(result.get(), PGRES_COMMAND_OK, PGRES_TUPLES_OK);
  }

  std::vector<Record> Query(const std::string& sql, const std::vector<Value>& params) override {
    std::vector<const char*> values;
    for (const Value& v : params) values.push_back(v ? v->c_str() : nullptr);
    const std::string* name = PreparedName(sql, static_cast<int>(values.size()));
    Result result(name != nullptr ? PQexecPrepared(connection_, name->c_str(), static_cast<int>(values.size()),
                                                   values.data(), nullptr, nullptr, 0)
                                  : PQexecParams(connection_, Numbered(sql).c_str(), static_cast<int>(values.size()),
                                                 nullptr, values.data(), nullptr, nullptr, 0));
    Check(result.get(), PGRES_COMMAND_OK, PGRES_TUPLES_OK);
    std::vector<Record> rows;
    const int count = PQntuples(result.get()), columns = PQnfields(result.get());
    for (int r = 0; r < count; ++r) {
      Record row;
      for (int c = 0; c < columns; ++c) {
        if (PQgetisnull(result.get(), r, c))
          row.emplace_back();
        else
          row.emplace_back(
              std::string(PQgetvalue(result.get(), r, c), static_cast<std::size_t>(PQgetlength(result.get(), r, c))));
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  void Begin() override { Execute("BEGIN"); }
  void Commit() override { Execute("COMMIT"); }
  // The outcome is dropped, so a rollback that fails cannot hide the error that led to it.
  void Rollback() noexcept override { PQclear(PQexec(connection_, "ROLLBACK")); }

  // A file's rows of every table in one statement, each table's columns
  // sent as arrays: one round trip for the whole day instead of two (a
  // COPY's start and end) for each table, which for many small files is
  // most of their cost.
  void LoadDay(int64_t deliveryId, const std::array<Rows, kRowTableCount>& rows) override {
    // A large file's rows go faster by COPY, whose round trips are then a
    // small part of its cost.
    std::size_t count = 0;
    for (const Rows& table : rows) count += table.count();
    if (count > kLoadDayRows) {
      Database::LoadDay(deliveryId, rows);
      return;
    }
    if (!loadDayPrepared_) {
      Result prepared(PQprepare(connection_, "kdw_load_day", LoadDaySql().c_str(), 0, nullptr));
      Check(prepared.get(), PGRES_COMMAND_OK, PGRES_COMMAND_OK);
      loadDayPrepared_ = true;
    }
    std::vector<std::string> arrays{std::to_string(deliveryId)};
    for (int t = 0; t < kRowTableCount; ++t) {
      const Rows& table = rows[t];
      for (std::size_t c = 0; c < ColumnCount(t); ++c) {
        std::string array = "{";
        for (std::size_t r = 0; r < table.count(); ++r) {
          const Cell& cell = table.cells[r * table.columns + c];
          if (r > 0) array += ',';
          if (cell.text)
            AppendArrayText(array, cell.chars);
          else
            array += std::to_string(cell.number);
        }
        arrays.push_back(array + "}");
      }
    }
    std::vector<const char*> values;
    for (const std::string& array : arrays) values.push_back(array.c_str());
    Result result(PQexecPrepared(connection_, "kdw_load_day", static_cast<int>(values.size()), values.data(), nullptr,
                                 nullptr, 0));
    Check(result.get(), PGRES_TUPLES_OK, PGRES_COMMAND_OK);
  }

  void Load(RowTable table, int64_t deliveryId, const Rows& rows) override {
    if (rows.count() == 0) return;
    std::string sql = std::string("COPY ") + TableName(table) + " (delivery_id";
    for (const Column& column : TableColumns(table)) sql += std::string(", ") + column.name;
    sql += ") FROM STDIN";
    {
      Result start(PQexec(connection_, sql.c_str()));
      Check(start.get(), PGRES_COPY_IN, PGRES_COPY_IN);
    }
    const std::string id = std::to_string(deliveryId);
    std::string buffer;
    buffer.reserve(1 << 16);
    const std::size_t columns = rows.columns;
    for (std::size_t r = 0; r < rows.count(); ++r) {
      buffer += id;
      for (std::size_t c = 0; c < columns; ++c) {
        const Cell& cell = rows.cells[r * columns + c];
        buffer += '\t';
        if (cell.text)
          AppendCopyText(buffer, cell.chars);
        else
          buffer += std::to_string(cell.number);
      }
      buffer += '\n';
      if (buffer.size() >= (1 << 16)) Send(buffer);
    }
    Send(buffer);
    if (PQputCopyEnd(connection_, nullptr) != 1)
      throw DatabaseError(name_ + ": " + Trimmed(PQerrorMessage(connection_)));
    Result end(PQgetResult(connection_));
    // Every result is taken before the next statement, also when COPY failed.
    while (PGresult* more = PQgetResult(connection_)) PQclear(more);
    Check(end.get(), PGRES_COMMAND_OK, PGRES_COMMAND_OK);
  }

 private:
  static constexpr std::size_t kLoadDayRows = 2000;

  // A pass asks the same few statements for every file: each is parsed and
  // planned by the server once a connection (a prepared statement, which
  // outlives the transactions). The statements that differ are few.
  const std::string* PreparedName(const std::string& sql, int parameters) {
    auto found = prepared_.find(sql);
    if (found != prepared_.end()) return &found->second;
    if (prepared_.size() >= 64) return nullptr;
    std::string name = "kdw_q" + std::to_string(prepared_.size());
    Result prepared(PQprepare(connection_, name.c_str(), Numbered(sql).c_str(), parameters, nullptr));
    Check(prepared.get(), PGRES_COMMAND_OK, PGRES_COMMAND_OK);
    return &prepared_.emplace(sql, std::move(name)).first->second;
  }

  static std::size_t ColumnCount(int table) { return TableColumns(static_cast<RowTable>(table)).size(); }

  // INSERT ... SELECT FROM unnest(...) of each table, in data-modifying
  // WITH clauses: $1 the delivery, then each table's columns as arrays.
  static std::string LoadDaySql() {
    std::string sql = "WITH ";
    int n = 1;
    for (int t = 0; t < kRowTableCount; ++t) {
      const auto table = static_cast<RowTable>(t);
      std::string columns = "delivery_id", arrays;
      for (const Column& column : TableColumns(table)) {
        columns += std::string(", ") + column.name;
        arrays += std::string(arrays.empty() ? "" : ", ") + "$" + std::to_string(++n) +
                  (column.text ? "::text[]" : "::bigint[]");
      }
      sql += std::string(t == 0 ? "" : ", ") + TableName(table) + "_rows AS (INSERT INTO " + TableName(table) + " (" +
             columns + ") SELECT $1::bigint, * FROM unnest(" + arrays + "))";
    }
    return sql + " SELECT 1";
  }

  // One text of an array in its literal form: quoted, with '"' and '\'
  // escaped.
  static void AppendArrayText(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }

  static std::string Trimmed(const char* text) {
    std::string s = text != nullptr ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }

  // The classes of SQLSTATE that a statement's values cause: data
  // exceptions (a day out of range, a byte sequence that is not UTF-8),
  // integrity constraint violations, program limits (a text too long to
  // index).
  static bool RefusesAValue(PGresult* result) {
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (state == nullptr) return false;
    const std::string_view kind(state, 2);
    return kind == "22" || kind == "23" || kind == "54";
  }

  void Send(std::string& buffer) {
    if (buffer.empty()) return;
    if (PQputCopyData(connection_, buffer.data(), static_cast<int>(buffer.size())) != 1)
      throw DatabaseError(name_ + ": " + Trimmed(PQerrorMessage(connection_)));
    buffer.clear();
  }

  void Check(PGresult* result, ExecStatusType ok, ExecStatusType alsoOk) {
    const ExecStatusType status = result != nullptr ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == ok || status == alsoOk) return;
    std::string message = result != nullptr ? Trimmed(PQresultErrorMessage(result)) : "";
    if (message.empty()) message = Trimmed(PQerrorMessage(connection_));
    if (PQstatus(connection_) != CONNECTION_OK) {
      message = "the connection was lost: " + message;
    } else if (RefusesAValue(result)) {
      throw ValueRefused(name_ + ": " + message);
    }
    throw DatabaseError(name_ + ": " + message);
  }

  std::string name_;
  PGconn* connection_ = nullptr;
  bool loadDayPrepared_ = false;
  std::unordered_map<std::string, std::string> prepared_;  // a statement's text, its name
};

}  // namespace

std::unique_ptr<Database> OpenPostgres(const std::string& url, Access access) {
  return std::make_unique<PostgresDatabase>(url, access);
}

}  // namespace kdw::inbox
