// A shop's books written by hand for the collector tests: host table
// records built field by field at their byte positions, appended to the
// data files of a books folder of their own, with the host set up over it.
//
// The record lengths below and the byte positions the tests write at are
// literal numbers on purpose, not taken from contract/host_tables.h: they
// are the one check of the books' record layout that does not come from the
// header that the collectors, the host's table store and the books tool all
// share, so a wrong position there fails here. Between them the tests write
// every field that the collectors read; a field the collectors start to
// read gets its literal position here too.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/host_setup.h"

namespace kdwexport::testing {

// One fixed-length host record, zero-filled, written field by field.
class RecordBytes {
 public:
  explicit RecordBytes(std::size_t length) : bytes_(length, 0) {}

  RecordBytes& Byte(std::size_t position, uint8_t value);
  RecordBytes& Int16(std::size_t position, int16_t value);
  RecordBytes& Int32(std::size_t position, int32_t value);
  RecordBytes& Float64(std::size_t position, double value);
  // Text bytes as they stand (Mazovia), without a terminator of their own:
  // the record's zero bytes end them.
  RecordBytes& Text(std::size_t position, std::string_view text);

  const std::vector<char>& bytes() const { return bytes_; }

 private:
  RecordBytes& Unsigned(std::size_t position, uint64_t value, std::size_t width);
  std::vector<char> bytes_;
};

// Record lengths of the host tables the collectors read.
inline constexpr std::size_t kTsprLength = 984;
inline constexpr std::size_t kTsprDokLength = 298;
inline constexpr std::size_t kTsprKorLength = 736;
inline constexpr std::size_t kTsprKorDokLength = 256;
inline constexpr std::size_t kPZwrotLength = 675;
inline constexpr std::size_t kPZwrotDokLength = 242;
inline constexpr std::size_t kK9Length = 1024;
inline constexpr std::size_t kK11Length = 435;
inline constexpr std::size_t kW3Length = 210;
inline constexpr std::size_t kTzakLength = 901;
inline constexpr std::size_t kTzakDokLength = 626;

// The day the tests report, in the host's date text.
inline constexpr const char* kReportDay = "15.03.2024";
inline constexpr const char* kDayBefore = "14.03.2024";
inline constexpr const char* kDayAfter = "16.03.2024";

// A product card of `k9`.
struct Card {
  int16_t product = 0;
  std::string name = {};
  std::string code = {};
  std::string plu = {};
  std::string unit = {};
  int16_t vatCode = 0;
  int16_t group = 0;
  std::string pkwiu = {};
  double purchasePrice = 0;  // x10^4
};

// A stock-card entry of `k11`.
struct StockEntry {
  std::string date = {};
  int32_t quantity = 0;  // stock after the entry, thousandths
  double valueIn = 0;    // x10^4
  double valueOut = 0;   // x10^4
};

// A case of a position valued from the product card: with or without a
// card, and the purchase value that the position then gets.
struct CardValueCase {
  const char* name;
  bool withCard;
  double purchaseValue;
};

// A temporary books folder (and work folder) with the host configured over
// it and the module's bindings forgotten, for each test.
class BooksFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sets the host up afresh over the same books; a record length of 0 makes
  // a table missing.
  void ConfigureHost(const std::map<int, int>& recordLengths = {});

  // Appends one record to a data file of the books, e.g. "u24.UNR".
  void Append(const std::string& file, const RecordBytes& record);

  void AddCard(int warehouse, const Card& card);
  void AddStockEntry(int warehouse, int product, const StockEntry& entry);
  // A `w3` record whose byte 2 is `value`.
  void AddSwitch(uint8_t value);

  std::filesystem::path root_;
  std::filesystem::path books_;

 private:
  std::filesystem::path previous_;
};

}  // namespace kdwexport::testing
