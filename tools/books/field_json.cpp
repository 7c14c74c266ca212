/*
 * Converts between JSON objects and the fixed-layout records of the books, driven by a table of
 * JsonField entries. StoreRecord checks the keys and sends each value by field kind to the date,
 * text or number path, which writes into the record only once the value has passed its checks. Bad
 * values are added to Refusals with their place in the JSON instead of stopping the work, so one
 * run can report many. ShowRecord goes the other way and leaves out values that equal their
 * fallback, unless the field is marked as always shown.
 */
#include "tools/books/field_json.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "host/calendar/calendar.h"
#include "tools/books/code_page.h"

namespace veldra::bookstool {

namespace {

using books::FieldKind;

// Reads `count` digits at `at`; -1 when they are not all digits.
int Digits(const std::string& text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    // The length is checked before the character is read, so a text that ends early gives -1 as
    // well.
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

struct Range {
  int64_t lowest, highest;
};
Range RangeOf(FieldKind kind) {
  switch (kind) {
    case FieldKind::kByte:
      return {0, 255};
    case FieldKind::kInt16:
      return {-32768, 32767};
    case FieldKind::kUInt16:
      return {0, 65535};
    // The remaining integer kinds get the signed 32-bit range. Double fields never ask for a
    // range.
    default:
      return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
  }
}

double Factor(Scale scale) { return scale == Scale::kAmount ? 10000.0 : scale == Scale::kQuantity ? 1000.0 : 1.0; }

// Ill-formed UTF-8 is replaced in the output; the library's default would throw while a refusal is
// being worded.
std::string Shown(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A number in JSON units turned into books units: a whole number of them,
// within the field's range when the field is an integer.
std::optional<double> ScaledNumber(const Json& value, const JsonField& f, const std::string& where,
                                   Refusals& refusals) {
  if (!value.is_number()) {
    refusals.Add(where, "must be a number, not " + Shown(value));
    return std::nullopt;
  }
  const double scaled = value.get<double>() * Factor(f.scale);
  const double whole = std::round(scaled);
  // Decimal fractions are rarely exact in binary, so a tiny distance from a whole number is
  // forgiven. As an amount, 1.2345 becomes 12345 and passes, while 0.12345 becomes 1234.5 and is
  // refused. The relative part takes over above a scaled value of 1000000, where a fixed 1e-6
  // would become too strict for double rounding.
  if (!std::isfinite(scaled) || std::fabs(scaled - whole) > std::max(1e-6, std::fabs(scaled) * 1e-12)) {
    refusals.Add(where, Shown(value) + (f.scale == Scale::kAmount ? " has more than 4 decimal places"
                                                                  : " has more than 3 decimal places"));
    return std::nullopt;
  }
  if (f.field.kind != FieldKind::kDouble) {
    const Range range = RangeOf(f.field.kind);
    if (whole < static_cast<double>(range.lowest) || whole > static_cast<double>(range.highest)) {
      refusals.Add(where, Shown(value) + " does not fit the field");
      return std::nullopt;
    }
  }
  return whole;
}

void StoreNumber(const Json& value, const JsonField& f, unsigned char* record, const std::string& where,
                 Refusals& refusals) {
  // Unscaled integers go through WholeNumber, which names the allowed range in its refusal. Scaled
  // values and doubles need the rounding in ScaledNumber.
  if (f.scale == Scale::kNone && f.field.kind != FieldKind::kDouble) {
    const Range range = RangeOf(f.field.kind);
    Json number = value;
    // Only byte fields accept true and false, stored as 1 and 0; for wider integers a boolean is
    // refused as not a whole number.
    if (value.is_boolean() && f.field.kind == FieldKind::kByte) number = value.get<bool>() ? 1 : 0;
    if (auto whole = WholeNumber(number, range.lowest, range.highest, where, refusals))
      books::SetInteger(record, f.field, *whole);
    return;
  }
  const std::optional<double> scaled = ScaledNumber(value, f, where, refusals);
  if (!scaled) return;
  if (f.field.kind == FieldKind::kDouble)
    books::SetDouble(record, f.field, *scaled);
  else
    books::SetInteger(record, f.field, static_cast<int64_t>(*scaled));
}

void StoreDate(const Json& value, const JsonField& f, unsigned char* record, const std::string& where,
               Refusals& refusals) {
  if (!value.is_string()) {
    refusals.Add(where, "must be a day as text (YYYY-MM-DD), not " + Shown(value));
    return;
  }
  const std::string text = value.get<std::string>();
  // Empty text is accepted and stores an empty date, so a record without a date can be written.
  if (text.empty()) {
    books::SetText(record, f.field, "");
    return;
  }
  const std::optional<std::string> hostDate = HostDateOf(text);
  if (!hostDate) {
    refusals.Add(where, Shown(value) + " is not a day (YYYY-MM-DD)");
    return;
  }
  books::SetText(record, f.field, *hostDate);
}

void StoreValue(const Json& value, const JsonField& f, unsigned char* record, const std::string& where,
                Refusals& refusals) {
  switch (f.field.kind) {
    case FieldKind::kDateText:
      StoreDate(value, f, record, where, refusals);
      return;
    case FieldKind::kText:
      if (auto text = MazoviaText(value, f.field.room, where, refusals)) books::SetText(record, f.field, *text);
      return;
    default:
      StoreNumber(value, f, record, where, refusals);
  }
}

// A whole amount or quantity is shown without a fraction: 40, not 40.0.
Json Number(double value) {
  // Below 1e15 a double holds each whole number exactly, so the cast loses nothing. The finite
  // check comes first because casting an infinity or NaN to an integer is undefined.
  if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 1e15)
    return Json(static_cast<int64_t>(value));
  return Json(value);
}

Json ShowNumber(const unsigned char* record, const JsonField& f) {
  // Divides by the factor that storing multiplied by: an amount kept as 123400 is shown as 12.34,
  // and 400000 as 40.
  if (f.field.kind == FieldKind::kDouble) return Number(books::GetDouble(record, f.field) / Factor(f.scale));
  const int64_t value = books::GetInteger(record, f.field);
  if (f.scale == Scale::kNone) return Json(value);
  return Number(static_cast<double>(value) / Factor(f.scale));
}

}  // namespace

std::optional<std::string> HostDateOf(const std::string& iso) {
  // The length must be exactly 10, so "2024-3-05" is refused and the fixed positions used below
  // exist.
  if (iso.size() != 10 || iso[4] != '-' || iso[7] != '-') return std::nullopt;
  const int year = Digits(iso, 0, 4), month = Digits(iso, 5, 2), day = Digits(iso, 8, 2);
  if (!calendar::IsDay(year, month, day)) return std::nullopt;
  return iso.substr(8, 2) + "." + iso.substr(5, 2) + "." + iso.substr(0, 4);
}

std::optional<std::string> IsoDateOf(const std::string& host) {
  // Text in another form gives nullopt, which ShowRecord answers by showing the text as it stands.
  if (host.size() != 10 || host[2] != '.' || host[5] != '.') return std::nullopt;
  const int day = Digits(host, 0, 2), month = Digits(host, 3, 2), year = Digits(host, 6, 4);
  if (!calendar::IsDay(year, month, day)) return std::nullopt;
  return host.substr(6, 4) + "-" + host.substr(3, 2) + "-" + host.substr(0, 2);
}

std::optional<int64_t> WholeNumber(const Json& value, int64_t lowest, int64_t highest, const std::string& where,
                                   Refusals& refusals) {
  int64_t number = 0;
  // The library also counts unsigned values as integers, so they are tested first. One above the
  // int64 maximum is clamped to it instead of turning negative, and then fails the range check for
  // any narrower range.
  if (value.is_number_unsigned()) {
    const uint64_t big = value.get<uint64_t>();
    number = big > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                              : static_cast<int64_t>(big);
  } else if (value.is_number_integer()) {
    number = value.get<int64_t>();
  } else if (value.is_number_float() && std::trunc(value.get<double>()) == value.get<double>() &&
             std::fabs(value.get<double>()) < 9e18) {
    // A float without a fraction counts as whole, so 3.0 is taken as 3. The 9e18 bound stays below
    // the int64 limit of about 9.22e18, which keeps this cast defined.
    number = static_cast<int64_t>(value.get<double>());
  } else {
    refusals.Add(where, "must be a whole number, not " + Shown(value));
    return std::nullopt;
  }
  if (number < lowest || number > highest) {
    refusals.Add(where,
                 Shown(value) + " does not fit (" + std::to_string(lowest) + " to " + std::to_string(highest) + ")");
    return std::nullopt;
  }
  return number;
}

std::optional<std::string> MazoviaText(const Json& value, std::size_t room, const std::string& where,
                                       Refusals& refusals) {
  if (!value.is_string()) {
    refusals.Add(where, "must be text, not " + Shown(value));
    return std::nullopt;
  }
  const std::string utf8 = value.get<std::string>();
  // Checked before conversion, since a stored text would otherwise end early at the zero.
  if (utf8.find('\0') != std::string::npos) {
    refusals.Add(where, "holds a zero character, which ends a text in the books");
    return std::nullopt;
  }
  std::string refused;
  const std::optional<std::string> mazovia = ToMazovia(utf8, &refused);
  if (!mazovia) {
    refusals.Add(where, "\"" + refused + "\" is outside the Mazovia code page");
    return std::nullopt;
  }
  // Room is measured after conversion, in Mazovia bytes: "ą" takes two bytes in UTF-8 but one
  // here.
  if (mazovia->size() > room) {
    refusals.Add(where, std::to_string(mazovia->size()) + " characters, room for " + std::to_string(room));
    return std::nullopt;
  }
  return mazovia;
}

void StoreRecord(const Json& object, std::span<const JsonField> fields, const std::vector<std::string>& otherKeys,
                 unsigned char* record, const std::string& where, Refusals& refusals) {
  // Unknown keys are refused by name, so a misspelt key does not quietly become a fallback. Keys
  // in `otherKeys` are let through without being stored, and the known fields are still processed
  // afterwards.
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    for (const JsonField& f : fields) known = known || key == f.key;
    for (const std::string& other : otherKeys) known = known || key == other;
    if (!known) refusals.Add(where + "." + key, "unknown field");
  }
  for (const JsonField& f : fields) {
    const auto found = object.find(f.key);
    if (found != object.end())
      StoreValue(*found, f, record, where + "." + f.key, refusals);
    else if (f.fallback != 0)
      StoreValue(Json(f.fallback), f, record, where + "." + f.key, refusals);
  }
}

Json ShowRecord(const unsigned char* record, std::span<const JsonField> fields) {
  Json object = Json::object();
  for (const JsonField& f : fields) {
    if (f.field.kind == FieldKind::kDateText) {
      const std::string text = books::GetText(record, f.field);
      // A stored date that cannot be read as a day is shown as its raw text, so the dump does not
      // hide it.
      if (!text.empty() || f.alwaysShown) object[f.key] = IsoDateOf(text).value_or(FromMazovia(text));
    } else if (f.field.kind == FieldKind::kText) {
      const std::string text = FromMazovia(books::GetText(record, f.field));
      if (!text.empty() || f.alwaysShown) object[f.key] = text;
    } else {
      Json value = ShowNumber(record, f);
      // The comparison is with the field's own fallback, not with zero: for "admission", whose
      // fallback is 1, a stored 0 is shown and a 1 is left out, and StoreRecord puts the 1 back.
      if (f.alwaysShown || value.get<double>() != f.fallback) object[f.key] = std::move(value);
    }
  }
  return object;
}

}  // namespace veldra::bookstool
