// One record in the JSON form: storing the named values of a JSON object
// into a record, and showing a record's fields as a JSON object.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tools/books/books_schema.h"

namespace veldra::bookstool {

using Json = nlohmann::ordered_json;

// The values that cannot be stored, each with the place where it stands.
class Refusals {
 public:
  void Add(const std::string& where, const std::string& why) { lines_.push_back(where + ": " + why); }
  bool empty() const { return lines_.empty(); }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// "2024-01-05" -> "05.01.2024"; nullopt when it is no day.
std::optional<std::string> HostDateOf(const std::string& isoDate);
// "05.01.2024" -> "2024-01-05"; nullopt when the text is no such date.
std::optional<std::string> IsoDateOf(const std::string& hostDate);

// Stores every field of `fields` from `object` into `record` (a key left out
// takes its fallback). Keys that are neither in `fields` nor in `otherKeys`
// are refused, so that a misspelt name does not go unnoticed.
void StoreRecord(const Json& object, std::span<const JsonField> fields, const std::vector<std::string>& otherKeys,
                 unsigned char* record, const std::string& where, Refusals& refusals);

// The fields of a record as a JSON object, in the order of `fields`; a field
// equal to its fallback is left out unless it is always shown.
Json ShowRecord(const unsigned char* record, std::span<const JsonField> fields);

// A whole number within [lowest, highest], or a refusal.
std::optional<int64_t> WholeNumber(const Json& value, int64_t lowest, int64_t highest, const std::string& where,
                                   Refusals& refusals);

// A text in the Mazovia code page of at most `room` characters, or a refusal.
std::optional<std::string> MazoviaText(const Json& value, std::size_t room, const std::string& where,
                                       Refusals& refusals);

}  // namespace veldra::bookstool
