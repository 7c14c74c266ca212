/*
 * Turns the inbox's stored deliveries and passes into the JSON answers of the web page. Each call
 * reads the database afresh and keeps nothing between calls. For the grid and for a single shop,
 * the page window becomes a span of day numbers, the last pass gives the span it asked for, and
 * one grouped query sums up each shop-day; a row then gets one letter a day from these three. The
 * grid and the shop page share the same row and window code, so a day reads alike in both.
 */
#include "inbox/serve_data.h"

#include <algorithm>
#include <unordered_map>

#include "inbox/dates.h"
#include "inbox/pass.h"
#include "inbox/passes.h"
#include "inbox/store.h"

namespace kdw::inbox {

namespace {

using nlohmann::json;

// A NULL column becomes an empty text, so callers that must tell the two apart test the Value
// itself.
std::string Text(const Value& value) { return value ? *value : std::string(); }

// What the deliveries of one shop-day came to.
struct DayDeliveries {
  // Both can be true for one day: an earlier file was replaced and a later one is loaded.
  bool loaded = false, replaced = false;
  std::string rejectedId;  // the latest rejected delivery
};

// The default is an empty span: its end lies before its start, so loops over it do nothing and no
// day falls within it.
struct Span {
  long from = 0, to = -1;  // day numbers, both included
};

// With today 2024-03-10 and a window of 3 the span is 7, 8 and 9 March. The window's today must be
// a day ParseDay accepts, as the result is used without a test.
Span SpanOf(const PageWindow& window) {
  const long today = *ParseDay(window.today);
  return {today - window.window, today - 1};
}

// The days the last pass asked the shops for (before the shop's first
// delivery too: that bound is the shop's own).
Span AskedSpan(const std::optional<PassRecord>& pass) {
  // Without a pass, or with one whose day cannot be read, the empty span makes no day count as
  // asked for.
  if (!pass) return {};
  const auto today = ParseDay(pass->today);
  if (!today) return {};
  Span asked{*today - pass->window, *today - 1};
  // The later start wins; a first day after yesterday leaves the span empty.
  if (const auto first = ParseDay(pass->firstDay)) asked.from = std::max(asked.from, *first);
  return asked;
}

// The order of the tests is the rule: whole rows outrank a rejected file of the same day, and a
// delivery outranks what the dates alone would say.
char CellOf(long day, long shopFirst, const DayDeliveries* found, const Span& asked) {
  // A replaced file counts only beside a loaded one; alone it falls through to the tests below.
  if (found != nullptr && found->replaced && found->loaded) return kCellReplaced;
  if (found != nullptr && found->loaded) return kCellLoaded;
  if (found != nullptr && !found->rejectedId.empty()) return kCellRejected;
  if (day < shopFirst) return kCellNone;
  return day >= asked.from && day <= asked.to ? kCellAsked : kCellMissing;
}

json PassJson(const std::optional<PassRecord>& pass) {
  if (!pass) return nullptr;
  return {{"started_at", pass->startedAt},      {"finished_at", pass->finishedAt}, {"today", pass->today},
          {"outcome", pass->outcome},           {"loaded", pass->loaded},          {"recorded", pass->recorded},
          {"rejected", pass->rejected},         {"recovered", pass->recovered},    {"left", pass->left},
          {"request_files", pass->requestFiles}};
}

// Runs over the span in the same order as the cells of a row, so the letter at position i belongs
// to the day at position i.
json DaysJson(const Span& span) {
  json days = json::array();
  for (long day = span.from; day <= span.to; ++day) days.push_back(DayText(day));
  return days;
}

// Every shop and the day of its first delivery, by one look-up a shop in the
// index of (shop, day) instead of a scan of every delivery: the deliveries
// of years would make the grid slower and slower.
const char* const kShopsWith =
    "WITH RECURSIVE every_shop (shop) AS ("
    " SELECT MIN(shop) FROM deliveries"
    " UNION ALL"
    " SELECT (SELECT MIN(d.shop) FROM deliveries d WHERE d.shop > every_shop.shop) FROM every_shop"
    " WHERE every_shop.shop IS NOT NULL),"
    " shops (shop) AS (SELECT shop FROM every_shop WHERE shop IS NOT NULL)";
// Each step of the recursion finds the next greater shop code. After the last shop MIN gives NULL,
// which ends the recursion and is filtered out: shops A and B come as A, B, NULL. An empty table
// starts with NULL and yields no shop.
const std::string kShopsAndFirstDays =
    std::string(kShopsWith) +
    " SELECT shop, (SELECT MIN(d.day) FROM deliveries d WHERE d.shop = shops.shop) FROM shops";

// The shop-days of the window that have a delivery, by shop and day number.
using WindowDeliveries = std::unordered_map<std::string, std::unordered_map<long, DayDeliveries>>;

WindowDeliveries DeliveriesIn(Database& db, const Span& span, const std::optional<std::string>& shop) {
  // The window of every shop is read shop by shop from the index of (shop,
  // day), as the deliveries of all days would be a scan of years.
  const char* const sums =
      "SUM(CASE WHEN d.outcome = 'loaded' THEN 1 ELSE 0 END), SUM(CASE WHEN d.outcome = 'replaced' THEN 1 ELSE 0 END),"
      " MAX(CASE WHEN d.outcome = 'rejected' THEN d.id END)";
  // In the order of the placeholders: both queries take the two days first, and the shop, if one
  // is given, last.
  std::vector<Value> params{DayText(span.from), DayText(span.to)};
  std::string sql;
  if (shop) {
    sql = std::string("SELECT d.shop, d.day, ") + sums + " FROM deliveries d WHERE d.day >= ? AND d.day <= ?" +
          " AND d.shop = ? GROUP BY d.shop, d.day";
    params.push_back(*shop);
  } else {
    sql = std::string(kShopsWith) + " SELECT d.shop, d.day, " + sums +
          " FROM shops JOIN deliveries d ON d.shop = shops.shop WHERE d.day >= ? AND d.day <= ?"
          " GROUP BY d.shop, d.day";
  }
  // Both queries return the same five columns, so one loop reads either. A shop without a delivery
  // in the span gets no entry at all.
  WindowDeliveries found;
  for (const Record& r : db.Query(sql, params)) {
    const auto day = ParseDay(Text(r[1]));
    if (!day) continue;
    DayDeliveries& d = found[Text(r[0])][*day];
    d.loaded = Text(r[2]) != "0";
    d.replaced = Text(r[3]) != "0";
    // The CASE has no ELSE, so a day without a rejected file gives NULL, here an empty id, which
    // CellOf takes as none rejected.
    d.rejectedId = Text(r[4]);
  }
  return found;
}

// A shop's row: its cells, and the rejected days' latest delivery ids.
json RowJson(const std::string& shop, const std::string& firstDay, const Span& span, const Span& asked,
             const WindowDeliveries& found) {
  // If the first day cannot be read, it is put just after the span, so days without a delivery
  // show as before the shop's start rather than as missing.
  const long shopFirst = ParseDay(firstDay).value_or(span.to + 1);
  const auto days = found.find(shop);
  std::string cells;
  json rejected = json::object();
  for (long day = span.from; day <= span.to; ++day) {
    const DayDeliveries* d = nullptr;
    if (days != found.end()) {
      const auto at = days->second.find(day);
      if (at != days->second.end()) d = &at->second;
    }
    const char cell = CellOf(day, shopFirst, d, asked);
    cells += cell;
    // CellOf gives this letter only for a found day with a rejected id, so d is not null and the
    // id is not empty here.
    if (cell == kCellRejected) rejected[DayText(day)] = std::stoll(d->rejectedId);
  }
  // The last cell is yesterday's; an empty window counts as nothing expected. So "LLX" and "LLM"
  // are missed, "LLL" and "LL-" are not.
  const char last = cells.empty() ? kCellNone : cells.back();
  const bool missed = last != kCellLoaded && last != kCellReplaced && last != kCellNone;
  return {
      {"shop", shop}, {"first_day", firstDay}, {"cells", cells}, {"missed_last_night", missed}, {"rejected", rejected}};
}

json WindowJson(const PageWindow& window, const Span& span, const std::optional<PassRecord>& pass) {
  return {{"today", window.today}, {"window", window.window}, {"days", DaysJson(span)}, {"last_pass", PassJson(pass)}};
}

}  // namespace

json GridJson(Database& db, const PageWindow& window) {
  const Span span = SpanOf(window);
  const auto pass = LastPass(db);
  const Span asked = AskedSpan(pass);
  const WindowDeliveries found = DeliveriesIn(db, span, std::nullopt);
  std::vector<json> rows;
  for (const Record& shop : db.Query(kShopsAndFirstDays))
    rows.push_back(RowJson(Text(shop[0]), Text(shop[1]), span, asked, found));
  // The shops that missed last night first, each part by shop code (in
  // bytes: the engines' collations differ).
  std::sort(rows.begin(), rows.end(), [](const json& a, const json& b) {
    return a["shop"].get_ref<const std::string&>() < b["shop"].get_ref<const std::string&>();
  });
  // The partition must be stable to keep the order just sorted: A, B, C with B and C missed
  // becomes B, C, A.
  std::stable_partition(rows.begin(), rows.end(), [](const json& row) { return row["missed_last_night"].get<bool>(); });
  json grid = WindowJson(window, span, pass);
  grid["shops"] = std::move(rows);
  return grid;
}

json ShopJson(Database& db, const std::string& shop, const PageWindow& window) {
  const auto first = db.Query("SELECT MIN(day) FROM deliveries WHERE shop = ?", {shop});
  // MIN over no rows still returns one row, holding NULL: that NULL marks an unknown shop. A known
  // shop with nothing in the window still gets its page, with empty lists.
  if (first.empty() || !first[0][0]) return nullptr;
  const Span span = SpanOf(window);
  // Read once, so that the pass shown and the cells marked as asked come from the same record.
  const auto pass = LastPass(db);
  json page = WindowJson(window, span, pass);
  page["row"] = RowJson(shop, *first[0][0], span, AskedSpan(pass), DeliveriesIn(db, span, shop));
  page["requests_file"] = RequestsFileName(shop);

  // Every delivery of the window is listed, whatever its outcome, newest day first and the highest
  // id first within a day. The findings themselves stay out; DeliveryJson gives them for one id.
  json deliveries = json::array();
  for (const Record& r :
       db.Query("SELECT id, day, file_name, generated_at, received_at, outcome, size_bytes, stored_as,"
                " CASE WHEN findings IS NULL THEN 0 ELSE 1 END FROM deliveries"
                " WHERE shop = ? AND day >= ? AND day <= ? ORDER BY day DESC, id DESC",
                {shop, DayText(span.from), DayText(span.to)}))
    deliveries.push_back({{"id", std::stoll(Text(r[0]))},
                          {"day", Text(r[1])},
                          {"file_name", Text(r[2])},
                          {"generated_at", Text(r[3])},
                          {"received_at", Text(r[4])},
                          {"outcome", Text(r[5])},
                          {"size_bytes", std::stoll(Text(r[6]))},
                          {"stored_as", Text(r[7])},
                          {"has_findings", Text(r[8]) == "1"}});
  page["deliveries"] = std::move(deliveries);

  // The BIZ totals of the days loaded, in thousandths: sales at selling
  // prices (WART_S_CS) and purchases (WART_Z_CZ).
  json totals = json::array();
  // The join follows the delivery that the day's row names. Days without such a row are left out,
  // so the list can be shorter than the cells and is matched by day, not by position. Amounts go
  // out as whole thousandths: 1234500 stands for 1234.5.
  for (const Record& r :
       db.Query("SELECT days.day, biz.wart_s_cs, biz.wart_z_cz FROM days JOIN biz ON biz.delivery_id = days.delivery_id"
                " WHERE days.shop = ? AND days.day >= ? AND days.day <= ? ORDER BY days.day",
                {shop, DayText(span.from), DayText(span.to)}))
    totals.push_back({{"day", Text(r[0])}, {"sales", std::stoll(Text(r[1]))}, {"purchases", std::stoll(Text(r[2]))}});
  page["totals"] = std::move(totals);
  return page;
}

json DeliveryJson(Database& db, int64_t id) {
  const auto rows = db.Query(
      "SELECT id, shop, day, file_name, generated_at, received_at, outcome, stored_as, findings FROM deliveries"
      " WHERE id = ?",
      {std::to_string(id)});
  if (rows.empty()) return nullptr;
  const Record& r = rows[0];
  return {{"id", std::stoll(Text(r[0]))}, {"shop", Text(r[1])},         {"day", Text(r[2])},
          {"file_name", Text(r[3])},      {"generated_at", Text(r[4])}, {"received_at", Text(r[5])},
          {"outcome", Text(r[6])},        {"stored_as", Text(r[7])},    {"findings", Text(r[8])}};
}

// With highest delivery id 57 and pass number 12 the token is "57.12"; before any pass it is "57",
// and with a pass but no delivery ".12". The dot keeps 57 and 1 apart from 5 and 71.
json ChangesJson(Database& db) {
  const auto rows = db.Query("SELECT MAX(id) FROM deliveries");
  std::string token = rows.empty() ? "" : Text(rows[0][0]);
  if (const auto pass = LastPass(db)) token += "." + std::to_string(pass->number);
  return {{"token", token}};
}

}  // namespace kdw::inbox
