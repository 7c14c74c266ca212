/*
 * Keeps one row for each recorded pass and reads the newest one back. RecordPass makes the table
 * when needed, takes the next id and inserts the counts; LastPass picks the highest id and turns
 * its text values into a PassRecord. Values are matched by position, so a column added or moved
 * must change in the INSERT, its parameters, the SELECT and the r[...] indexes together.
 */
#include "inbox/passes.h"

#include "inbox/dates.h"

namespace kdw::inbox {

namespace {

const char* const kPassesTable =
    "CREATE TABLE IF NOT EXISTS passes ("
    " id BIGINT PRIMARY KEY,"
    " started_at TIMESTAMP NOT NULL,"
    " finished_at TIMESTAMP NOT NULL,"
    " today DATE NOT NULL,"
    " first_day DATE,"
    " window_days INTEGER NOT NULL,"
    " outcome TEXT NOT NULL,"
    " loaded INTEGER NOT NULL,"
    " recorded INTEGER NOT NULL,"
    " rejected INTEGER NOT NULL,"
    " recovered INTEGER NOT NULL,"
    " left_in_incoming INTEGER NOT NULL,"
    " request_files INTEGER NOT NULL)";

// NULL becomes empty text, which is how a pass without a first day comes back with firstDay empty.
std::string Text(const Value& value) { return value ? *value : std::string(); }

int Number(const Value& value) { return value ? std::stoi(*value) : 0; }

}  // namespace

void RecordPass(Database& db, const PassOptions& options, const PassResult& result, const std::string& startedAt) {
  // A table that already exists keeps its columns, so a column added to the text above does not
  // reach it.
  db.Execute(kPassesTable);
  const auto number = [](int n) { return Value(std::to_string(n)); };
  // One pass at a time writes (the run lock), so the next number is free.
  const auto next = db.Query("SELECT COALESCE(MAX(id), 0) + 1 FROM passes");
  // Rejected files alone leave the outcome "done": rejected 2 with left 0 gives "done", left 1
  // gives "files left". The finish time is taken here, so the call belongs after the pass's work.
  db.Query(
      "INSERT INTO passes (id, started_at, finished_at, today, first_day, window_days, outcome, loaded, recorded,"
      " rejected, recovered, left_in_incoming, request_files) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {Text(next.at(0).at(0)), startedAt, UtcNow(), options.today,
       options.firstDay ? Value(*options.firstDay) : Value(), number(options.window),
       result.left > 0 || result.requestsFailed ? kPassFilesLeft : kPassDone, number(result.loaded),
       number(result.recorded), number(result.rejected), number(result.recovered), number(result.left),
       number(result.requestFiles)});
}

std::optional<PassRecord> LastPass(Database& db) {
  std::vector<Record> rows;
  try {
    rows = db.Query(
        "SELECT id, started_at, finished_at, today, first_day, window_days, outcome, loaded, recorded, rejected,"
        " recovered, left_in_incoming, request_files FROM passes ORDER BY id DESC LIMIT 1");
  } catch (const DatabaseError&) {
    // No table yet: no pass recorded. A read-only transaction on PostgreSQL
    // is not left failed by this, as every statement runs on its own.
    return std::nullopt;
  }
  if (rows.empty()) return std::nullopt;
  const Record& r = rows[0];
  PassRecord pass;
  // The id is a BIGINT, so it is read as 64 bits and not through Number, whose stoi throws beyond
  // int.
  pass.number = std::stoll(Text(r[0]));
  pass.startedAt = Text(r[1]);
  pass.finishedAt = Text(r[2]);
  pass.today = Text(r[3]);
  pass.firstDay = Text(r[4]);
  pass.window = Number(r[5]);
  pass.outcome = Text(r[6]);
  pass.loaded = Number(r[7]);
  pass.recorded = Number(r[8]);
  pass.rejected = Number(r[9]);
  pass.recovered = Number(r[10]);
  pass.left = Number(r[11]);
  pass.requestFiles = Number(r[12]);
  return pass;
}

}  // namespace kdw::inbox
