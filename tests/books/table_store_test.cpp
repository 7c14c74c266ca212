// The table services as the module calls them: descriptors, data-file
// paths and scans over the books' files.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/books/books_test_support.h"

namespace veldra::bookstest {
namespace {

namespace L = books;
using host::ScanContext;
using host::TableDescriptor;

// Shared ground of the table tests: a scratch folder as the books folder, the host configured for
// it, and helpers that write and read receipt headers. Each test gets a new object, and so a new
// folder and a new run of the host.
class TableStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { hostlib::Configure(QuietOptions(folder_.path())); }

  // Has the host build the path in a local buffer and returns it as a string of its own. The
  // callers pass c_str() of the temporary straight into OpenScan, which is valid until that call
  // returns.
  std::string PathOf(int fileNumber, const char* extension, char letter) {
    char path[260];
    BOOKS_SERVICE(DataFilePath)(path, fileNumber, "MMM", extension, letter);
    return path;
  }

  // A receipt header file of `count` records, each carrying its index as its
  // position-file number.
  void WriteReceiptHeaders(int count, std::size_t extraBytes = 0) {
    // Records are numbered from 1, so record i carries i + 1 and a file of three reads back as 1,
    // 2, 3. The name u24.UNR is the one PathOf(24, ".UNR", 'u') gives.
    std::string bytes;
    for (int i = 0; i < count; ++i) {
      std::string record = EmptyRecord(L::tspr::kTable);
      L::SetInteger(record.data(), L::tspr::kPositionFile, i + 1);
      L::SetText(record.data(), L::tspr::kDate, "05.01.2024");
      bytes += record;
    }
    // Bytes after the last whole record make the file length no multiple of the record length,
    // which is how a test gets a damaged file.
    bytes += std::string(extraBytes, 'x');
    WriteBytes(folder_.path() / "u24.UNR", bytes);
  }

  // Reads all records of a scan; their position-file numbers.
  std::vector<int64_t> ReadAll(ScanContext& scan, TableDescriptor* table, const L::Field& numberField) {
    // The number is taken out before the next ReadNext replaces the record. The loop stops at any
    // result but 1, so a failed read ends the list just as the normal end does; a test that must
    // tell them apart calls ReadNext itself.
    std::vector<int64_t> numbers;
    while (BOOKS_SERVICE(ReadNext)(&scan) == 1) numbers.push_back(L::GetInteger(table->record, numberField));
    return numbers;
  }

  ScratchFolder folder_;
};

TEST_F(TableStoreTest, DescriptorsReportTheElevenTablesWithTheirRecordLengths) {
  for (const L::TableInfo& info : L::kTables) {
    TableDescriptor* table = BOOKS_SERVICE(GetTableDescriptor)(info.number);
    ASSERT_NE(table, nullptr) << info.name;
    int16_t length = 0;
    // Reads the two bytes at offset 6 instead of the named field, so the test fails if the layout
    // of the descriptor shifts. memcpy avoids reading through a pointer of the wrong type.
    std::memcpy(&length, reinterpret_cast<const char*>(table) + 6, sizeof length);  // as the module reads it
    EXPECT_EQ(length, info.recordLength) << info.name;
    EXPECT_EQ(table->number, info.number);
    ASSERT_NE(table->record, nullptr);
  }
  // A number between those of known tables that belongs to none gives null, not a neighbour's
  // descriptor.
  EXPECT_EQ(BOOKS_SERVICE(GetTableDescriptor)(50), nullptr);
}

TEST_F(TableStoreTest, RecordLengthOverridesReplaceTheLengthOrRemoveTheTable) {
  hostlib::HostOptions options = QuietOptions(folder_.path());
  // Pairs of table number and record length. 630 replaces the length of table 53, and a length of
  // 0 takes table 99 away, so its descriptor is null. Table 52 is not listed and keeps 901.
  options.recordLengths = {{53, 630}, {99, 0}};
  hostlib::Configure(options);
  EXPECT_EQ(BOOKS_SERVICE(GetTableDescriptor)(53)->recordLength, 630);
  EXPECT_EQ(BOOKS_SERVICE(GetTableDescriptor)(99), nullptr);
  EXPECT_EQ(BOOKS_SERVICE(GetTableDescriptor)(52)->recordLength, 901);
}

TEST_F(TableStoreTest, SetModeIsKeptInTheDescriptor) {
  TableDescriptor* table = BOOKS_SERVICE(GetTableDescriptor)(44);
  BOOKS_SERVICE(SetTableMode)(table, 106);
  EXPECT_EQ(table->mode, 106);
  BOOKS_SERVICE(SetTableMode)(table, 255);
  // Fetches the descriptor again rather than using the pointer at hand, which shows that the mode
  // is stored with the table and not in a copy given to one caller.
  EXPECT_EQ(BOOKS_SERVICE(GetTableDescriptor)(44)->mode, 255);
}

TEST_F(TableStoreTest, DataFilePathsNameTheFilesOfTheBooksFolder) {
  struct Case {
    int number;
    const char* extension;
    char letter;
    const char* name;
  };
  // A name is the letter, the number without padding, and the extension: 'u', 811 and ".UNR" give
  // u811.UNR. The "MMM" argument leaves no trace in the expected paths.
  const Case cases[] = {{24, ".UNR", 'u', "u24.UNR"}, {811, ".UNR", 'u', "u811.UNR"}, {17, ".PAR", 'f', "f17.PAR"},
                        {3, ".FAK", 'f', "f3.FAK"},   {5, ".PZK", 'p', "p5.PZK"},     {0, ".MGR", 'g', "g0.MGR"},
                        {99, ".MGR", 'g', "g99.MGR"}};
  for (const Case& c : cases) EXPECT_EQ(PathOf(c.number, c.extension, c.letter), (folder_.path() / c.name).string());

  char path[260];
  // The service returns the buffer it was given. The order of the numbers is turned round in the
  // name: the arguments 15, 1 give k1_15, so the second one stands before the underscore and the
  // product after it.
  EXPECT_EQ(BOOKS_SERVICE(ProductDataFilePath)(15, 1, path, "MMM", ".KAR", 'k', 5), path);
  EXPECT_EQ(std::string(path), (folder_.path() / "k1_15.KAR").string());
  BOOKS_SERVICE(ProductDataFilePath)(7, 0, path, "MMM", ".KAR", 'k', 5);
  EXPECT_EQ(std::string(path), (folder_.path() / "k0_7.KAR").string());
}

TEST_F(TableStoreTest, ScanStreamsEveryRecordInOrderIntoTheCurrentRecordBuffer) {
  const int count = 3000;  // about 3 MB, more than one read of the scan
  WriteReceiptHeaders(count);
  TableDescriptor* table = BOOKS_SERVICE(GetTableDescriptor)(44);
  BOOKS_SERVICE(SetTableMode)(table, 106);
  ScanContext scan;
  ASSERT_NE(BOOKS_SERVICE(OpenScan)(&scan, table, 24, PathOf(24, ".UNR", 'u').c_str(), 0, 0), 0);
  const std::vector<int64_t> numbers = ReadAll(scan, table, L::tspr::kPositionFile);
  ASSERT_EQ(numbers.size(), static_cast<std::size_t>(count));
  // Comparing each number, and not just how many there are, catches a record lost, repeated or
  // shifted where one read of the file ends and the next begins.
  for (int i = 0; i < count; ++i) ASSERT_EQ(numbers[i], i + 1);
  // ReadAll has already run into the end by now, and the last record must still be in the buffer.
  EXPECT_EQ(L::GetText(table->record, L::tspr::kDate), "05.01.2024");
  EXPECT_EQ(BOOKS_SERVICE(ReadNext)(&scan), 0) << "the end stays the end";
  BOOKS_SERVICE(CloseScan)(&scan);
  EXPECT_EQ(BOOKS_SERVICE(ReadNext)(&scan), 0) << "a closed scan reads nothing";
  EXPECT_TRUE(BooksMessages().empty());
}

TEST_F(TableStoreTest, NestedScansKeepTheirOwnPlaces) {
  WriteReceiptHeaders(3);
  // File f1.PAR holds products 10 and 11, f2.PAR 20 and 21, f3.PAR 30 and 31, so a product number
  // tells which file and which place it came from.
  for (int file = 1; file <= 3; ++file) {
    std::string positions;
    for (int i = 0; i < 2; ++i) {
      std::string record = EmptyRecord(L::tspr_dok::kTable);
      L::SetInteger(record.data(), L::tspr_dok::kProduct, file * 10 + i);
      positions += record;
    }
    WriteBytes(folder_.path() / ("f" + std::to_string(file) + ".PAR"), positions);
  }
  std::string cards;
  // Four cards for six positions: the card scan runs out before the position scans do.
  for (int product = 1; product <= 4; ++product) {
    std::string card = EmptyRecord(L::k9::kTable);
    L::SetInteger(card.data(), L::k9::kProduct, product);
    cards += card;
  }
  WriteBytes(folder_.path() / "g0.MGR", cards);

  TableDescriptor* headers = BOOKS_SERVICE(GetTableDescriptor)(44);
  TableDescriptor* positions = BOOKS_SERVICE(GetTableDescriptor)(45);
  TableDescriptor* k9 = BOOKS_SERVICE(GetTableDescriptor)(49);
  ScanContext outer, cardScan;
  ASSERT_NE(BOOKS_SERVICE(OpenScan)(&outer, headers, 24, PathOf(24, ".UNR", 'u').c_str(), 0, 0), 0);
  ASSERT_NE(BOOKS_SERVICE(OpenScan)(&cardScan, k9, 4, PathOf(0, ".MGR", 'g').c_str(), 0, 0), 0);
  std::vector<int64_t> seen;
  while (BOOKS_SERVICE(ReadNext)(&outer) == 1) {
    // Copied out before the inner scan starts; the check after the inner loop compares the header
    // buffer with this value.
    const auto file = static_cast<int>(L::GetInteger(headers->record, L::tspr::kPositionFile));
    // A new context for each header, opened and closed while the two outer scans stay open. That
    // is the nesting under test.
    ScanContext inner;
    ASSERT_NE(BOOKS_SERVICE(OpenScan)(&inner, positions, 68, PathOf(file, ".PAR", 'f').c_str(), 0, 0), 0);
    while (BOOKS_SERVICE(ReadNext)(&inner) == 1) {
      seen.push_back(L::GetInteger(positions->record, L::tspr_dok::kProduct));
      // Cards go in with a minus sign to tell them from positions. The card scan moves on one step
      // per position across all three files, so it must keep its place while position scans open
      // and close around it.
      if (BOOKS_SERVICE(ReadNext)(&cardScan) == 1) seen.push_back(-L::GetInteger(k9->record, L::k9::kProduct));
    }
    EXPECT_EQ(L::GetInteger(headers->record, L::tspr::kPositionFile), file) << "the header stays in its buffer";
    BOOKS_SERVICE(CloseScan)(&inner);
  }
  BOOKS_SERVICE(CloseScan)(&outer);
  BOOKS_SERVICE(CloseScan)(&cardScan);
  BOOKS_SERVICE(CloseScan)(&cardScan);  // a second close does nothing
  // Cards 1 to 4 follow positions 10, 11, 20 and 21. The card scan is then at its end, so 30 and
  // 31 stand alone.
  EXPECT_EQ(seen, (std::vector<int64_t>{10, -1, 11, -2, 20, -3, 21, -4, 30, 31}));
}

// A scan may point the descriptor at the record where it was read rather
// than copy it; to the caller the record must behave as one in the table's
// own buffer: written over by the caller without harm to the records that
// follow, kept after the close while other scans reuse the read buffer, and
// the last one read of two scans of one table.
TEST_F(TableStoreTest, TheCurrentRecordBehavesAsTheTablesOwnBuffer) {
  WriteReceiptHeaders(3000);  // more than one read of the scan
  TableDescriptor* headers = BOOKS_SERVICE(GetTableDescriptor)(44);
  const auto number = [](const TableDescriptor* table) { return L::GetInteger(table->record, L::tspr::kPositionFile); };
  const std::string path = PathOf(24, ".UNR", 'u');

  ScanContext first;
  ASSERT_NE(BOOKS_SERVICE(OpenScan)(&first, headers, 24, path.c_str(), 0, 0), 0);
  std::vector<int64_t> numbers;
  while (BOOKS_SERVICE(ReadNext)(&first) == 1) {
    numbers.push_back(number(headers));
    // Overwrites exactly one record length, the whole of what the caller may treat as its own. If
    // the record lay directly in the read buffer, going beyond that would spoil the next one.
    std::memset(headers->record, 0x5A, static_cast<std::size_t>(headers->recordLength));  // the caller's own use
    L::SetInteger(headers->record, L::tspr::kPositionFile, -1);
    // Stops in the middle with 2000 records left, so the first scan is still open when the second
    // one starts on the same table.
    if (numbers.size() == 1000) break;
  }
  ASSERT_EQ(numbers.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(numbers[i], i + 1) << "records after one written over are as read";

  ScanContext second;
  ASSERT_NE(BOOKS_SERVICE(OpenScan)(&second, headers, 24, path.c_str(), 0, 0), 0);
  // The first scan goes on at 1001 although another scan of its table was opened in between. The
  // second then starts at 1, and the shared descriptor shows whichever was read last.
  ASSERT_EQ(BOOKS_SERVICE(ReadNext)(&first), 1);
  EXPECT_EQ(number(headers), 1001);
  ASSERT_EQ(BOOKS_SERVICE(ReadNext)(&second), 1);
  EXPECT_EQ(number(headers), 1) << "the last record read, of either scan";
  BOOKS_SERVICE(CloseScan)(&first);
  EXPECT_EQ(number(headers), 1) << "closing the other scan leaves the record";
  // Moves the second scan to record 2 and closes it straight away, so no scan of this table is
  // open while the record is checked from here on.
  ASSERT_EQ(BOOKS_SERVICE(ReadNext)(&second), 1);
  BOOKS_SERVICE(CloseScan)(&second);
  EXPECT_EQ(number(headers), 2) << "the record outlives its scan";

  // Scans of another table take over the freed read buffers.
  WriteBytes(folder_.path() / "f1.PAR",
             std::string(static_cast<std::size_t>(L::tspr_dok::kTable.recordLength) * 2000, 'p'));
  TableDescriptor* positions = BOOKS_SERVICE(GetTableDescriptor)(45);
  // Both scans are opened and read to the end before either is closed, so two read buffers are in
  // use at once. With a single scan, the buffer that still held record 2 might go untouched and
  // the test would pass without proving anything.
  ScanContext other[2];
  for (ScanContext& scan : other) {
    ASSERT_NE(BOOKS_SERVICE(OpenScan)(&scan, positions, 68, PathOf(1, ".PAR", 'f').c_str(), 0, 0), 0);
    // The body is empty because only the reading matters: it fills the buffers with 'p' bytes,
    // which would show up in the header record if that still pointed there.
    while (BOOKS_SERVICE(ReadNext)(&scan) == 1) {
    }
  }
  for (ScanContext& scan : other) BOOKS_SERVICE(CloseScan)(&scan);
  EXPECT_EQ(number(headers), 2);
  EXPECT_EQ(L::GetText(headers->record, L::tspr::kDate), "05.01.2024");
}

// A file that a scan names and that is not in the books opens nothing, and
// closing its scan is safe. It is reported once a run, unless it is a card
// file: product cards and stock cards exist only where there are any.
struct MissingFileCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  int table;
  int fileNumber;  // the product number for a stock card
  const char* extension;
  char letter;
  // False for the two kinds of card file, whose absence is an ordinary state of the books.
  bool reported;
};

// Adds a parameter to the existing fixture, so these tests keep its folder and its SetUp.
class MissingFile : public TableStoreTest, public ::testing::WithParamInterface<MissingFileCase> {};

TEST_P(MissingFile, OpensNothingAndIsReportedOnceUnlessACardFile) {
  const MissingFileCase& c = GetParam();
  TableDescriptor* table = BOOKS_SERVICE(GetTableDescriptor)(c.table);
  char path[260];
  // Stock cards are named by warehouse and product and need the other path service. Product 5 in
  // warehouse 1 gives k1_5.KAR; the remaining cases take a single number.
  if (c.table == L::k11::kTable.number)
    BOOKS_SERVICE(ProductDataFilePath)(c.fileNumber, 1, path, "MMM", c.extension, c.letter, 5);
  else
    BOOKS_SERVICE(DataFilePath)(path, c.fileNumber, "MMM", c.extension, c.letter);
  // The second pass opens the same missing file again, which must not add a second message.
  for (int pass = 0; pass < 2; ++pass) {
    ScanContext scan;
    // Fills the context with a pattern first, so that ReadNext and CloseScan cannot pass merely
    // because the memory happened to be zero.
    std::memset(&scan, 0xAB, sizeof scan);
    EXPECT_EQ(BOOKS_SERVICE(OpenScan)(&scan, table, 4, path, 0, 0), 0);
    EXPECT_EQ(BOOKS_SERVICE(ReadNext)(&scan), 0);
    BOOKS_SERVICE(CloseScan)(&scan);
  }
  const auto messages = BooksMessages();
  if (!c.reported) {
    EXPECT_TRUE(messages.empty()) << "a card file that is not there means no cards";
    return;
  }
  ASSERT_EQ(messages.size(), 1u);
  // Compares the whole text, with the path exactly as it was passed to OpenScan.
  EXPECT_EQ(messages[0].text, std::string("Brak pliku ksiąg ") + path + ".");
}

INSTANTIATE_TEST_SUITE_P(Files, MissingFile,
                         ::testing::Values(MissingFileCase{"PurchaseHeaders", 52, 713, ".UNR", 'u', true},
                                           MissingFileCase{"ReceiptPositions", 45, 7, ".PAR", 'f', true},
                                           MissingFileCase{"SwitchRecords", 48, 3, ".UNR", 'u', true},
                                           MissingFileCase{"ProductCards", 49, 5, ".MGR", 'g', false},
                                           MissingFileCase{"StockCard", 51, 5, ".KAR", 'k', false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TableStoreTest, AnEmptyFileIsATableWithoutRecords) {
  WriteBytes(folder_.path() / "u24.UNR", "");
  TableDescriptor* table = BOOKS_SERVICE(GetTableDescriptor)(44);
  ScanContext scan;
  // Unlike a missing file, an empty one opens, so the result is not 0 and the scan goes directly
  // to its end. A length of zero is also a whole number of records, hence no message about damage.
  ASSERT_NE(BOOKS_SERVICE(OpenScan)(&scan, table, 24, PathOf(24, ".UNR", 'u').c_str(), 0, 0), 0);
  EXPECT_EQ(BOOKS_SERVICE(ReadNext)(&scan), 0);
  BOOKS_SERVICE(CloseScan)(&scan);
  EXPECT_TRUE(BooksMessages().empty()) << "an empty table is no damage";
}

TEST_F(TableStoreTest, ClosingAContextThatNeverOpenedDoesNothing) {
  WriteReceiptHeaders(2);
  TableDescriptor* table = BOOKS_SERVICE(GetTableDescriptor)(44);
  ScanContext open;
  ASSERT_NE(BOOKS_SERVICE(OpenScan)(&open, table, 24, PathOf(24, ".UNR", 'u').c_str(), 0, 0), 0);
  ScanContext garbage;
  // Stands for a context on the caller's stack that was never passed to OpenScan. Its bytes are
  // not zero, so the host has to recognise its own open scans by something better than a field
  // that is not null.
  std::memset(&garbage, 0xCD, sizeof garbage);
  EXPECT_EQ(BOOKS_SERVICE(ReadNext)(&garbage), 0);
  BOOKS_SERVICE(CloseScan)(&garbage);
  ScanContext copy = open;  // a stale copy of an open context
  BOOKS_SERVICE(CloseScan)(&open);
  // The copy holds the same bytes as the context did while it was open. Once the original is
  // closed, those bytes must no longer lead to a scan, neither for reading nor for a second close.
  EXPECT_EQ(BOOKS_SERVICE(ReadNext)(&copy), 0);
  BOOKS_SERVICE(CloseScan)(&copy);
}

TEST_F(TableStoreTest, ADamagedFileDeliversItsWholeRecordsAndIsReportedOnce) {
  // Two whole records and 500 bytes of a third: the scan gives 1 and 2 and drops the rest.
  WriteReceiptHeaders(2, 500);
  TableDescriptor* table = BOOKS_SERVICE(GetTableDescriptor)(44);
  const std::string path = PathOf(24, ".UNR", 'u');
  // Both passes must deliver the same records, while the damage is reported in the first one only.
  for (int pass = 0; pass < 2; ++pass) {
    ScanContext scan;
    ASSERT_NE(BOOKS_SERVICE(OpenScan)(&scan, table, 24, path.c_str(), 0, 0), 0);
    EXPECT_EQ(ReadAll(scan, table, L::tspr::kPositionFile), (std::vector<int64_t>{1, 2}));
    BOOKS_SERVICE(CloseScan)(&scan);
  }
  const auto messages = BooksMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].text.find(path), std::string::npos) << messages[0].text;
  EXPECT_NE(messages[0].text.find("uszkodzony"), std::string::npos) << messages[0].text;

  hostlib::Configure(QuietOptions(folder_.path()));  // a new run reports it again
  ScanContext scan;
  // No record is read here, so the report has to come from opening or closing the scan alone.
  BOOKS_SERVICE(OpenScan)(&scan, table, 24, path.c_str(), 0, 0);
  BOOKS_SERVICE(CloseScan)(&scan);
  // The count is 1 and not 2, so the message of the first run is no longer in the list.
  EXPECT_EQ(BooksMessages().size(), 1u);
}

TEST_F(TableStoreTest, AFileShorterThanOneRecordDeliversNothing) {
  // 100 bytes do not fill one record of table 48. The file still opens, since it exists and can be
  // read, but it has no whole record to give and is reported as damaged.
  WriteBytes(folder_.path() / "u3.UNR", std::string(100, '\1'));
  TableDescriptor* table = BOOKS_SERVICE(GetTableDescriptor)(48);
  ScanContext scan;
  ASSERT_NE(BOOKS_SERVICE(OpenScan)(&scan, table, 3, PathOf(3, ".UNR", 'u').c_str(), 0, 0), 0);
  EXPECT_EQ(BOOKS_SERVICE(ReadNext)(&scan), 0);
  BOOKS_SERVICE(CloseScan)(&scan);
  EXPECT_EQ(BooksMessages().size(), 1u);
}

// A file cut shorter after its scan opened (as a read error leaves it):
// the records that could be read are delivered, and the end is no end but a
// failed read, so that the caller does not take them for all.
TEST_F(TableStoreTest, RecordsThatEndShortOfTheOpenedFileEndInAFailedRead) {
  WriteReceiptHeaders(3);
  TableDescriptor* table = BOOKS_SERVICE(GetTableDescriptor)(44);
  ScanContext scan;
  ASSERT_NE(BOOKS_SERVICE(OpenScan)(&scan, table, 24, PathOf(24, ".UNR", 'u').c_str(), 0, 0), 0);
  // Leaves one whole record and 10 bytes of the second, while the scan opened on a file of three.
  // The first read still succeeds; the second must return kReadNextFailed, because a plain 0 would
  // tell the caller that one record was all there was.
  fs::resize_file(folder_.path() / "u24.UNR", static_cast<std::uintmax_t>(L::tspr::kTable.recordLength) + 10);
  EXPECT_EQ(BOOKS_SERVICE(ReadNext)(&scan), 1);
  EXPECT_EQ(BOOKS_SERVICE(ReadNext)(&scan), host::kReadNextFailed);
  BOOKS_SERVICE(CloseScan)(&scan);
}

TEST_F(TableStoreTest, AnUnreadableFileOpensNothingAndIsReported) {
  // A folder with the name of a data file: the path exists, so this is not the missing-file case,
  // yet no records can be read from it.
  fs::create_directory(folder_.path() / "u69.UNR");
  TableDescriptor* table = BOOKS_SERVICE(GetTableDescriptor)(99);
  ScanContext scan;
  EXPECT_EQ(BOOKS_SERVICE(OpenScan)(&scan, table, 69, PathOf(69, ".UNR", 'u').c_str(), 0, 0), 0);
  BOOKS_SERVICE(CloseScan)(&scan);
  const auto messages = BooksMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].text.find("u69.UNR"), std::string::npos) << messages[0].text;
}

TEST_F(TableStoreTest, AScanReadsRecordsOfTheReportedLength) {
  hostlib::HostOptions options = QuietOptions(folder_.path());
  // With a length of 10 the 20 bytes written below are exactly two records. A scan that used the
  // table's built-in length instead would not find two records and a clean end.
  options.recordLengths = {{48, 10}};
  hostlib::Configure(options);
  WriteBytes(folder_.path() / "u3.UNR", std::string(10, '\0') + std::string(10, '\7'));
  TableDescriptor* table = BOOKS_SERVICE(GetTableDescriptor)(48);
  ScanContext scan;
  ASSERT_NE(BOOKS_SERVICE(OpenScan)(&scan, table, 3, PathOf(3, ".UNR", 'u').c_str(), 0, 0), 0);
  EXPECT_EQ(BOOKS_SERVICE(ReadNext)(&scan), 1);
  // The first record is all zeros and the second all sevens, so one byte from the middle is enough
  // to tell which of them is in the buffer.
  EXPECT_EQ(table->record[2], 0);
  EXPECT_EQ(BOOKS_SERVICE(ReadNext)(&scan), 1);
  EXPECT_EQ(table->record[2], 7);
  EXPECT_EQ(BOOKS_SERVICE(ReadNext)(&scan), 0);
  BOOKS_SERVICE(CloseScan)(&scan);
  EXPECT_TRUE(BooksMessages().empty());
}

}  // namespace
}  // namespace veldra::bookstest
