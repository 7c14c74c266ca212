// The record of every pass: when it ran, for which day and window, and what
// it did, so that the helpdesk's page can say when the inbox last looked at
// the incoming folder and which days the shops' requests files ask for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "inbox/database.h"
#include "inbox/pass.h"

namespace kdw::inbox {

// What became of a pass, as the page shows it.
inline constexpr const char* kPassDone = "done";             // every export file found was taken
inline constexpr const char* kPassFilesLeft = "files left";  // a file stayed in incoming, or a requests file failed

struct PassRecord {
  int64_t number = 0;                 // 1 for the first pass, and on
  std::string startedAt, finishedAt;  // UTC, "YYYY-MM-DD HH:MM:SS"
  std::string today;                  // the day the pass took as today
  std::string firstDay;               // --first-day, or empty
  int window = 31;
  std::string outcome;
  int loaded = 0, recorded = 0, rejected = 0, recovered = 0, left = 0, requestFiles = 0;
};

// Adds the pass to the `passes` table (made when missing: a database of an
// earlier program has none).
void RecordPass(Database& db, const PassOptions& options, const PassResult& result, const std::string& startedAt);

// The latest pass, when one is recorded (a database without the table has none).
std::optional<PassRecord> LastPass(Database& db);

}  // namespace kdw::inbox
