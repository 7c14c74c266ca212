// Reading fields of a host table record. The host keeps its records as
// fixed-length byte blocks with little-endian integers and IEEE-754 doubles
// at fixed byte positions; fields are read by position, never through a
// struct overlay, so the module does not depend on its own alignment or byte
// order.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "contract/host_services.h"
#include "contract/host_tables.h"

namespace kdwexport::collect {

// A host date text as the date services take it: at most 11 characters and
// a terminator.
struct HostDate {
  char text[host::kDateRoom] = {};
};

// A view of one record in a table's current-record buffer.
class Record {
 public:
  explicit Record(const char* bytes) : bytes_(bytes) {}

  uint8_t Byte(std::size_t position) const { return static_cast<uint8_t>(Unsigned<1>(position)); }
  bool Bit0(std::size_t position) const { return (Byte(position) & 1u) != 0; }
  uint16_t UInt16(std::size_t position) const { return static_cast<uint16_t>(Unsigned<2>(position)); }
  int16_t Int16(std::size_t position) const { return static_cast<int16_t>(UInt16(position)); }
  uint32_t UInt32(std::size_t position) const { return static_cast<uint32_t>(Unsigned<4>(position)); }
  int32_t Int32(std::size_t position) const { return static_cast<int32_t>(UInt32(position)); }
  double Float64(std::size_t position) const { return std::bit_cast<double>(Unsigned<8>(position)); }
  // A zero-terminated text field, as it stands in the record.
  const char* Text(std::size_t position) const { return bytes_ + position; }
  // A date field copied out with a terminator, so that the date services
  // never read past the field.
  HostDate Date(std::size_t position) const {
    HostDate date;
    for (std::size_t i = 0; i + 1 < sizeof date.text && bytes_[position + i] != 0; ++i)
      date.text[i] = bytes_[position + i];
    return date;
  }
  // The date text of a field for the date services: the field itself when a
  // terminator ends it within its kDateRoom - 1 bytes (as the books hold
  // every date), otherwise its copy in `room`. The same text either way; the
  // field is read in place because copying it out for each of the hundreds
  // of thousands of records a day's export compares costs more than the
  // comparison.
  const char* DateText(std::size_t position, HostDate& room) const {
    if (bytes_[position + sizeof room.text - 2] == 0) return bytes_ + position;
    room = Date(position);
    return room.text;
  }
  // The same, by the field of the host's table layout.
  using Field = host::tables::Field;
  uint8_t Byte(const Field& field) const { return Byte(field.offset); }
  bool Bit0(const Field& field) const { return Bit0(field.offset); }
  uint16_t UInt16(const Field& field) const { return UInt16(field.offset); }
  int16_t Int16(const Field& field) const { return Int16(field.offset); }
  uint32_t UInt32(const Field& field) const { return UInt32(field.offset); }
  int32_t Int32(const Field& field) const { return Int32(field.offset); }
  double Float64(const Field& field) const { return Float64(field.offset); }
  const char* Text(const Field& field) const { return Text(field.offset); }
  HostDate Date(const Field& field) const { return Date(field.offset); }
  const char* DateText(const Field& field, HostDate& room) const { return DateText(field.offset, room); }

  const char* bytes() const { return bytes_; }

 private:
  template <std::size_t N>
  uint64_t Unsigned(std::size_t position) const {
    unsigned char raw[N];
    std::memcpy(raw, bytes_ + position, N);
    uint64_t value = 0;
    for (std::size_t i = N; i-- > 0;) value = (value << 8) | raw[i];
    return value;
  }

  const char* bytes_;
};

}  // namespace kdwexport::collect
