// The shop's books on disk, as the host's table store and the books tool
// read and write them: the tables of the host contract (contract/host_tables.h)
// with the names of their data files and the reading and writing of fields.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "contract/host_tables.h"

namespace veldra::books {

using namespace ::veldra::host::tables;  // NOLINT(google-build-using-namespace): the books are the contract's tables

// "<letter><number><extension>": u24.UNR, f17.PAR, g0.MGR.
inline std::string DataFileName(char letter, long number, const char* extension) {
  return std::string(1, letter) + std::to_string(number) + extension;
}
// "<letter><warehouse>_<product><extension>": k1_15.KAR.
inline std::string ProductFileName(char letter, long warehouse, long product, const char* extension) {
  return std::string(1, letter) + std::to_string(warehouse) + "_" + std::to_string(product) + extension;
}
inline std::string CardFileName(int warehouse) { return DataFileName(kCardLetter, warehouse, kCardExtension); }
inline std::string StockCardFileName(int warehouse, int product) {
  return ProductFileName(kStockCardLetter, warehouse, product, kStockCardExtension);
}

// ---------------------------------------------------------------------------
// Reading and writing fields (little-endian whatever the machine)
// ---------------------------------------------------------------------------

inline uint64_t LoadUnsigned(const unsigned char* at, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}
inline void StoreUnsigned(unsigned char* at, int width, uint64_t value) {
  for (int i = 0; i < width; ++i, value >>= 8) at[i] = static_cast<unsigned char>(value & 0xFF);
}

inline const unsigned char* Bytes(const void* record, const Field& field) {
  return static_cast<const unsigned char*>(record) + field.offset;
}
inline unsigned char* Bytes(void* record, const Field& field) {
  return static_cast<unsigned char*>(record) + field.offset;
}

// Integer fields, sign-extended according to their kind.
inline int64_t GetInteger(const void* record, const Field& field) {
  const uint64_t raw = LoadUnsigned(Bytes(record, field), field.width);
  switch (field.kind) {
    case FieldKind::kInt16:
      return static_cast<int16_t>(raw);
    case FieldKind::kInt32:
      return static_cast<int32_t>(raw);
    default:
      return static_cast<int64_t>(raw);
  }
}
inline void SetInteger(void* record, const Field& field, int64_t value) {
  StoreUnsigned(Bytes(record, field), field.width, static_cast<uint64_t>(value));
}

inline double GetDouble(const void* record, const Field& field) {
  const uint64_t raw = LoadUnsigned(Bytes(record, field), 8);
  double value;
  std::memcpy(&value, &raw, sizeof value);
  return value;
}
inline void SetDouble(void* record, const Field& field, double value) {
  uint64_t raw;
  std::memcpy(&raw, &value, sizeof raw);
  StoreUnsigned(Bytes(record, field), 8, raw);
}

// Texts and dates: the bytes up to the terminator, at most the room.
inline std::string GetText(const void* record, const Field& field) {
  const auto* at = reinterpret_cast<const char*>(Bytes(record, field));
  return std::string(at, strnlen(at, field.room));
}
// The caller makes sure the text fits; the rest of the field is zeroed.
inline void SetText(void* record, const Field& field, const std::string& text) {
  unsigned char* at = Bytes(record, field);
  std::memset(at, 0, field.width);
  std::memcpy(at, text.data(), text.size() < field.room ? text.size() : field.room);
}

}  // namespace veldra::books
