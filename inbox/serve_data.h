// What the helpdesk's page shows, as the JSON it is built from: the grid of
// shops by the window's days, one shop's deliveries, requests and BIZ
// totals, one delivery's findings, and a token that changes with every
// pass and every file taken (the page polls it to refresh itself).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "inbox/database.h"

namespace kdw::inbox {

// The days the page shows: from `window` days before `today` up to
// yesterday, the days a pass on `today` asks for.
struct PageWindow {
  std::string today;  // YYYY-MM-DD
  int window = 31;
};

// What a day of a shop holds, one letter a day in the grid's "cells".
inline constexpr char kCellLoaded = 'L';    // a whole file's rows
inline constexpr char kCellReplaced = 'P';  // a later file's rows replaced an earlier one's
inline constexpr char kCellRejected = 'X';  // only damaged files: their findings are one click away
inline constexpr char kCellAsked = 'A';     // nothing whole; the last pass asked the shop for it
inline constexpr char kCellMissing = 'M';   // nothing whole, and not asked for yet
inline constexpr char kCellNone = '-';      // before the shop's first delivery: nothing expected

nlohmann::json GridJson(Database& db, const PageWindow& window);

// Null when the database knows no delivery of the shop.
nlohmann::json ShopJson(Database& db, const std::string& shop, const PageWindow& window);

// Null when there is no such delivery.
nlohmann::json DeliveryJson(Database& db, int64_t id);

nlohmann::json ChangesJson(Database& db);

}  // namespace kdw::inbox
