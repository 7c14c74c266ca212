// One pass of the inbox: every final export file in the incoming folder is
// checked, recorded and loaded (one transaction a batch of files) and then
// moved to the archive or the rejected folder; then the requests files are
// written.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "inbox/database.h"
#include "inbox/rules.h"

namespace kdw::inbox {

// Several times the largest export file of a large shop's day (a few
// megabytes): a larger file is none. A pass's peak memory is bounded by
// this: about 25 times it for a damaged file of one-byte lines,
// a few times the file for a whole one.
inline constexpr int64_t kDefaultMaxFileSize = int64_t{16} << 20;

struct PassOptions {
  std::filesystem::path incoming, requests, archive, rejected;
  std::optional<std::string> firstDay;        // YYYY-MM-DD
  int window = 31;                            // days before today that are asked for
  std::string today;                          // YYYY-MM-DD
  bool progress = false;                      // a progress line on standard error now and then
  Admission admission;                        // the shop code and clock rules
  int64_t maxFileSize = kDefaultMaxFileSize;  // a larger file is rejected unread
  // Called at each step of the pass's database work ("listed", "begin",
  // "day locked", "recorded", "commit", "committed"), so that a test can
  // interleave two passes step by step.
  std::function<void(const char* step)> onStep;
};

struct PassResult {
  int loaded = 0;     // files whose rows became a day's rows
  int recorded = 0;   // whole files recorded without changing rows (older, same bytes again)
  int rejected = 0;   // damaged files
  int recovered = 0;  // files recorded by an earlier pass and only moved now
  int left = 0;       // files left in incoming: not an export file's name, unreadable, not movable
  int requestFiles = 0;
  bool requestsFailed = false;
};

// The run lock's file in the incoming folder; the pass passes it over.
inline constexpr const char* kLockName = ".kdw-inbox.lock";

// Throws DatabaseError when the database fails; what was committed before
// stays, and every file not recorded stays in incoming.
PassResult RunPass(Database& db, const PassOptions& options, std::ostream& out, std::ostream& err);

// The requests files alone (after a pass, or on their own).
void WriteRequests(Database& db, const PassOptions& options, PassResult& result, std::ostream& out, std::ostream& err);

// The days a shop lacks in the window, oldest first.
std::vector<std::string> MissingDays(Database& db, const std::string& shop, const std::string& firstDelivery,
                                     const PassOptions& options);

// "%6s_braki.kdw" of the shop code: the name the shop's run fetches.
std::string RequestsFileName(const std::string& shop);

}  // namespace kdw::inbox
