/*
 * Builds the data files that the collector tests read and sets the host up over them. Numbers and
 * text are placed in an in-memory record, and the Add helpers pass one finished record per call to
 * Append. SetUp has to make the temporary folders before it configures the host, because the host
 * options carry the books path.
 */
#include "books_fixture.h"

#include <bit>
#include <cstdlib>
#include <fstream>

#include "binding/host_binding.h"
#include "host/veldra_host.h"
#include "tests/support/host_setup.h"

namespace kdwexport::testing {

// Stores the lowest byte first: 0x0102 at width 2 becomes 02 01. Signed callers cast to unsigned
// first, so -1 in two bytes becomes FF FF. The bound is checked before the first write, so a
// rejected field leaves the record unchanged.
RecordBytes& RecordBytes::Unsigned(std::size_t position, uint64_t value, std::size_t width) {
  if (position + width > bytes_.size()) throw std::out_of_range("field beyond the record");
  for (std::size_t i = 0; i < width; ++i) bytes_[position + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return *this;
}

RecordBytes& RecordBytes::Byte(std::size_t position, uint8_t value) { return Unsigned(position, value, 1); }
RecordBytes& RecordBytes::Int16(std::size_t position, int16_t value) {
  return Unsigned(position, static_cast<uint16_t>(value), 2);
}
RecordBytes& RecordBytes::Int32(std::size_t position, int32_t value) {
  return Unsigned(position, static_cast<uint32_t>(value), 4);
}
RecordBytes& RecordBytes::Float64(std::size_t position, double value) {
  return Unsigned(position, std::bit_cast<uint64_t>(value), 8);
}
// Only the record's end is checked, so a text longer than its field runs on into the following
// one.
RecordBytes& RecordBytes::Text(std::size_t position, std::string_view text) {
  if (position + text.size() > bytes_.size()) throw std::out_of_range("text beyond the record");
  for (std::size_t i = 0; i < text.size(); ++i) bytes_[position + i] = text[i];
  return *this;
}

void BooksFixture::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "veldra-collect-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the buffer must be writable and afterwards holds the
  // real folder name.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  root_ = pattern;
  books_ = root_ / "books";
  std::filesystem::create_directories(books_);
  // The export job keeps its settings file in the current folder.
  previous_ = std::filesystem::current_path();
  std::filesystem::current_path(root_);
  ConfigureHost();
}

void BooksFixture::TearDown() {
  // Step out of the work folder before deleting it, or the process would be left in a removed
  // directory.
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void BooksFixture::ConfigureHost(const std::map<int, int>& recordLengths) {
  hostlib::HostOptions options;
  options.books = books_.string();
  options.recordLengths = recordLengths;
  options.echo = false;
  RestartHost(options);
}

// Records lie back to back in call order. A failed assertion returns from this helper only; the
// calling code goes on.
void BooksFixture::Append(const std::string& file, const RecordBytes& record) {
  std::ofstream out(books_ / file, std::ios::binary | std::ios::app);
  out.write(record.bytes().data(), static_cast<std::streamsize>(record.bytes().size()));
  ASSERT_TRUE(out.good()) << file;
}

void BooksFixture::AddCard(int warehouse, const Card& card) {
  RecordBytes record(kK9Length);
  record.Text(2, card.name)
      .Text(123, card.code)
      .Text(140, card.plu)
      .Text(157, card.unit)
      .Int16(227, card.vatCode)
      .Float64(231, card.purchasePrice)
      .Int16(524, card.group)
      .Text(528, card.pkwiu)
      .Int16(1022, card.product);
  Append("g" + std::to_string(warehouse) + ".MGR", record);
}

void BooksFixture::AddStockEntry(int warehouse, int product, const StockEntry& entry) {
  RecordBytes record(kK11Length);
  record.Text(136, entry.date).Int32(178, entry.quantity).Float64(182, entry.valueIn).Float64(190, entry.valueOut);
  Append("k" + std::to_string(warehouse) + "_" + std::to_string(product) + ".KAR", record);
}

void BooksFixture::AddSwitch(uint8_t value) { Append("u3.UNR", RecordBytes(kW3Length).Byte(2, value)); }

}  // namespace kdwexport::testing
