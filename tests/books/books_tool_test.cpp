// veldra-books run as a user runs it: build, dump, generate, files-of-day.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "tests/books/books_test_support.h"

namespace veldra::bookstest {
namespace {

namespace L = books;
using nlohmann::json;

// Runs the books tool as a separate process through the shell and judges it by exit status,
// captured output and the files it leaves. A test writes its JSON into a scratch folder, builds
// books from it, then reads the records byte by byte, through the host's services or through the
// tool's own dump. Every step needs the one before it, so a failed build ends the test at once
// where later checks would have nothing to read.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

class BooksToolTest : public ::testing::Test {
 protected:
  // The arguments reach the shell as they stand, so paths in them must go through Quoted. Both
  // output files are overwritten by the next run; their contents are therefore copied into the
  // result here.
  ToolRun Tool(const std::string& arguments) {
    const fs::path out = scratch_.path() / "out.txt", err = scratch_.path() / "err.txt";
    const std::string command =
        std::string("'") + VELDRA_BOOKS_TOOL + "' " + arguments + " >'" + out.string() + "' 2>'" + err.string() + "'";
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, not the exit code. A tool ended by a signal has no exit
    // code and is reported as -1, so it can never pass for a success.
    return ToolRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadBytes(out), ReadBytes(err)};
  }

  fs::path WriteJson(const std::string& name, const std::string& text) {
    const fs::path path = scratch_.path() / name;
    WriteBytes(path, text);
    return path;
  }

  std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

  // A folder that does not exist gives an empty list, the same as an empty one. Directory order is
  // unspecified, hence the sort; it goes by byte value, so GRUPY.TXT comes before f1.PAR and
  // u103.UNR before u24.UNR.
  std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The test framework makes a new fixture for each test, so no test sees the files of another,
  // and the folder goes away with the fixture.
  ScratchFolder scratch_;
};

const fs::path kSample = fs::path(VELDRA_SOURCE_DIR) / "examples" / "sample-shop.json";

TEST_F(BooksToolTest, TheSampleShopBuildsAndDumpsBackTheSameBooks) {
  const fs::path books = scratch_.path() / "books";
  ASSERT_EQ(Tool("build " + Quoted(kSample) + " " + Quoted(books)).status, 0);
  const ToolRun dump = Tool("dump " + Quoted(books));
  ASSERT_EQ(dump.status, 0) << dump.err;
  // Parsed values are compared first, which ignores key order and spacing; the byte comparison
  // after it also fixes the layout. A change to how dump formats its output therefore needs the
  // sample file rewritten too.
  EXPECT_EQ(json::parse(dump.out), json::parse(ReadBytes(kSample)));
  EXPECT_EQ(dump.out, ReadBytes(kSample)) << "the sample is written as dump writes it";
}

TEST_F(BooksToolTest, BuiltRecordsHoldTheirFieldsWhereTheHostReadsThem) {
  // Admission, position file number and amount A are left out on purpose of the receipt, so the
  // header checks below also cover the values that build fills in.
  const fs::path source = WriteJson("books.json", R"({
    "groups": [{"number": 3, "name": "Żywność"}],
    "warehouses": [{"number": 2, "products": [{"number": 15, "name": "Żółw", "unit": "szt", "purchasePrice": 1.5}]}],
    "receipts": [{"date": "2024-01-05", "positions": [
      {"code": "5901234123457", "warehouse": 2, "product": 15, "quantity": 2.5, "saleValueBasisClear": 12.34},
      {"code": "1", "warehouse": 2, "product": 15, "quantity": 1, "saleValueBasisClear": 0.66}]}]
  })");
  const fs::path books = scratch_.path() / "books";
  const ToolRun build = Tool("build " + Quoted(source) + " " + Quoted(books));
  ASSERT_EQ(build.status, 0) << build.err;
  EXPECT_EQ(FilesIn(books), (std::vector<std::string>{"GRUPY.TXT", "f1.PAR", "g2.MGR", "u24.UNR"}));

  const std::string header = ReadBytes(books / "u24.UNR");
  ASSERT_EQ(header.size(), 984u);
  // The explicit length keeps the terminating NUL in the expected text, so the byte after the date
  // is checked as well. The JSON day 2024-01-05 is stored in the host's form, day first.
  EXPECT_EQ(header.substr(221, 11), std::string("05.01.2024\0", 11));
  // Money is stored in ten-thousandths: 12.34 becomes 123400 and 0.66 becomes 6600, together
  // 130000.
  EXPECT_EQ(L::GetDouble(header.data(), L::tspr::kAmountA), 130000) << "amount A: the sum of the sale values";
  EXPECT_EQ(L::GetInteger(header.data(), L::tspr::kAdmission), 1);
  EXPECT_EQ(L::GetInteger(header.data(), L::tspr::kPositionFile), 1);

  const std::string positions = ReadBytes(books / "f1.PAR");
  // Two positions make two records of 298 bytes one after the other; the checks below read the
  // first. Quantities are stored in thousandths, so 2.5 becomes 2500.
  ASSERT_EQ(positions.size(), 2 * 298u);
  EXPECT_EQ(positions.substr(123, 14), std::string("5901234123457\0", 14));
  EXPECT_EQ(L::GetInteger(positions.data(), L::tspr_dok::kQuantity), 2500);
  EXPECT_EQ(L::GetDouble(positions.data(), L::tspr_dok::kSaleValueBasisClear), 123400);
  EXPECT_EQ(L::GetInteger(positions.data(), L::tspr_dok::kWarehouse), 2);
  EXPECT_EQ(L::GetInteger(positions.data(), L::tspr_dok::kProduct), 15);

  const std::string card = ReadBytes(books / "g2.MGR");
  ASSERT_EQ(card.size(), 1024u);
  EXPECT_EQ(card.substr(2, 5), std::string("\xA1\xA2\x92w\0", 5)) << "names are Mazovia";
  EXPECT_EQ(card.substr(157, 4), std::string("szt\0", 4));
  EXPECT_EQ(L::GetInteger(card.data(), L::k9::kProduct), 15);
  EXPECT_EQ(ReadBytes(books / "GRUPY.TXT"), "3;\xA1ywno\x9E\x8D\r\n");

  // The host reads what was built.
  hostlib::Configure(QuietOptions(books));
  *BOOKS_SERVICE(CurrentWarehouse)() = 2;
  *BOOKS_SERVICE(CurrentProduct)() = 15;
  // The search takes its warehouse and product from the two current numbers set just before. The
  // card it finds is then read from the record of table 49, where the price 1.5 stands as 15000.
  ASSERT_NE(BOOKS_SERVICE(FindProductCard)(-1, 0), 0);
  EXPECT_EQ(L::GetDouble(BOOKS_SERVICE(GetTableDescriptor)(49)->record, L::k9::kPurchasePrice), 15000);
}

TEST_F(BooksToolTest, LeftOutValuesTakeTheirDefaultsAndPositionFilesTheirNumbers) {
  // The invoice takes number 1 explicitly, so the correction, which shares its .FAK files, gets 2.
  // Receipts use .PAR files and start at 1 again. The second receipt gets number 2 although no
  // f2.PAR is written for it.
  const fs::path source = WriteJson("books.json", R"({
    "invoices": [{"positionFile": 1, "date": "2024-01-05", "positions": []}],
    "corrections": [{"date": "2024-01-05", "positions": [{"product": 1, "quantity": 1, "kind": 2}]}],
    "receipts": [{"date": "2024-01-05", "priceBasis": 1, "positions": [{"product": 1, "saleValueBasisSet": 2.5}]},
                 {"date": "2024-01-05"}],
    "returns": [{"date": "2024-01-05", "positionFile": 0}]
  })");
  const fs::path books = scratch_.path() / "books";
  ASSERT_EQ(Tool("build " + Quoted(source) + " " + Quoted(books)).status, 0);
  const json dumped = json::parse(Tool("dump " + Quoted(books)).out);
  EXPECT_EQ(dumped["corrections"][0]["positionFile"], 2) << "invoices and corrections share .FAK numbers";
  EXPECT_EQ(dumped["receipts"][0]["positionFile"], 1);
  // With price basis 1 the sum is taken from saleValueBasisSet, here 2.5 from the single position.
  EXPECT_EQ(dumped["receipts"][0]["amountA"], 2.5);
  EXPECT_FALSE(dumped["receipts"][0].contains("admission")) << "admitted unless told otherwise";
  EXPECT_EQ(dumped["receipts"][1]["positionFile"], 2);
  EXPECT_FALSE(dumped["receipts"][1].contains("positions")) << "no positions given: no position file";
  // An empty list is not the same as a missing one: it still creates f1.FAK, and dump gives the
  // empty list back.
  EXPECT_EQ(dumped["invoices"][0]["positions"], json::array()) << "an empty position file";
  EXPECT_EQ(dumped["returns"][0]["positionFile"], 0);
  EXPECT_EQ(FilesIn(books),
            (std::vector<std::string>{"f1.FAK", "f1.PAR", "f2.FAK", "u103.UNR", "u24.UNR", "u69.UNR", "u811.UNR"}));
}

TEST_F(BooksToolTest, ValuesThatCannotBeStoredAreRefusedWithTheirPlace) {
  struct Case {
    const char* books;
    const char* message;
  };
  // Each case breaks one rule, and the message must name the exact place with indexes counted from
  // 0. Limits are passed narrowly where possible: 18 characters for 17, or 1.0005, which would be
  // 1000.5 thousandths. 2024-02-30 has the right form but is no day, while 05.01.2024 is a day in
  // the wrong form.
  const Case cases[] = {
      {R"({"receipts": [{}, {}, {}, {"positions": [{}, {"code": "123456789012345678"}]}]})",
       "receipts[3].positions[1].code: 18 characters, room for 17"},
      {R"({"warehouses": [{"number": 1, "products": [{"number": 1, "name": "Cena 5 €"}]}]})",
       "warehouses[0].products[0].name: \"€\" is outside the Mazovia code page"},
      {R"({"purchases": [{"date": "2024-02-30"}]})", "purchases[0].date: \"2024-02-30\" is not a day (YYYY-MM-DD)"},
      {R"({"returns": [{"date": "05.01.2024"}]})", "returns[0].date: \"05.01.2024\" is not a day (YYYY-MM-DD)"},
      {R"({"purchases": [{"supplierNip": "123-456-78-901"}]})", "purchases[0].supplierNip: 14 characters, room for 13"},
      {R"({"receipts": [{"positions": [{"quantity": 1.0005}]}]})",
       "receipts[0].positions[0].quantity: 1.0005 has more than 3 decimal places"},
      {R"({"receipts": [{"positions": [{"product": 40000}]}]})",
       "receipts[0].positions[0].product: 40000 does not fit (-32768 to 32767)"},
      {R"({"receipts": [{"positionFile": 4}], "returns": [{"positionFile": 4}]})",
       "returns[0].positionFile: 4 is taken by receipts[0] already"},
      {R"({"receipts": [{"positionFile": 0, "positions": []}]})",
       "receipts[0].positions: a document with positionFile 0 has no position file"},
      {R"({"invoices": [{"amout": 1}]})", "invoices[0].amout: unknown field"},
      {R"({"warehouses": [{"number": 1, "products": [{"number": 2}, {"number": 2}]}]})",
       "warehouses[0].products[1].number: 2 is the number of another card of this warehouse"},
      {R"({"switchRecords": [{"stockSwitch": "yes"}]})", "switchRecords[0].stockSwitch: must be a whole number"},
      {R"({"receits": []})", "receits: unknown section"},
  };
  for (const Case& c : cases) {
    const fs::path source = WriteJson("refused.json", c.books);
    const fs::path books = scratch_.path() / "refused";
    const ToolRun run = Tool("build " + Quoted(source) + " " + Quoted(books));
    EXPECT_NE(run.status, 0) << c.books;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.books << "\n" << run.err;
    // All cases share this target folder, so a file written by one refused build would also fail
    // the cases after it. A folder that was never created counts as empty.
    EXPECT_TRUE(FilesIn(books).empty()) << "nothing is written: " << c.books;
  }
}

TEST_F(BooksToolTest, BooksAreNotWrittenOverUnlessAskedTo) {
  const fs::path books = scratch_.path() / "books";
  ASSERT_EQ(Tool("build " + Quoted(kSample) + " " + Quoted(books)).status, 0);
  // A file that is not part of the books, placed among them to show what a replacing build leaves
  // alone.
  WriteBytes(books / "KDW.ini", "[OstatniRaport]\n");
  const fs::path small = WriteJson("small.json", R"({"receipts": []})");
  const ToolRun refused = Tool("build " + Quoted(small) + " " + Quoted(books));
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("--replace"), std::string::npos) << refused.err;
  ASSERT_EQ(Tool("build --replace " + Quoted(small) + " " + Quoted(books)).status, 0);
  // The sample's other books files must be gone, not just overwritten, or old records would mix
  // with the new books. The empty receipts list still produces u24.UNR.
  EXPECT_EQ(FilesIn(books), (std::vector<std::string>{"KDW.ini", "u24.UNR"})) << "only books files are replaced";
}

TEST_F(BooksToolTest, GeneratedBooksAreTheSameForTheSameSeed) {
  const std::string options = "--days 3 --warehouses 2 --products 30 --documents-per-day 20 --positions 4 ";
  const fs::path first = scratch_.path() / "a", second = scratch_.path() / "b", other = scratch_.path() / "c";
  ASSERT_EQ(Tool("generate " + options + "--seed 7 " + Quoted(first)).status, 0);
  ASSERT_EQ(Tool("generate " + options + "--seed 7 " + Quoted(second)).status, 0);
  ASSERT_EQ(Tool("generate " + options + "--seed 8 " + Quoted(other)).status, 0);
  const std::vector<std::string> names = FilesIn(first);
  ASSERT_EQ(names, FilesIn(second));
  // Another seed may change the set of files or only their contents; either counts as a
  // difference. A name missing from the other folder reads as empty bytes in the loop.
  bool differs = FilesIn(other) != names;
  for (const std::string& name : names) {
    EXPECT_EQ(ReadBytes(first / name), ReadBytes(second / name)) << name;
    differs = differs || ReadBytes(first / name) != ReadBytes(other / name);
  }
  EXPECT_TRUE(differs) << "another seed, other books";
  // Three days of 20 documents give 60 receipt headers of 984 bytes each, the same 60 that the
  // dump must list below.
  EXPECT_EQ(fs::file_size(first / "u24.UNR"), 3 * 20 * 984u);

  const ToolRun dump = Tool("dump " + Quoted(first));
  ASSERT_EQ(dump.status, 0) << dump.err;
  const json books = json::parse(dump.out);
  EXPECT_EQ(books["receipts"].size(), 60u);
  EXPECT_EQ(books["warehouses"].size(), 2u);
  EXPECT_EQ(books["switchRecords"][0]["stockSwitch"], 1);
}

TEST_F(BooksToolTest, FilesOfDayListWhatTheExportOfTheDayReads) {
  const fs::path books = scratch_.path() / "books";
  ASSERT_EQ(Tool("build " + Quoted(kSample) + " " + Quoted(books)).status, 0);
  const ToolRun run = Tool("files-of-day " + Quoted(books) + " 2024-01-04");
  ASSERT_EQ(run.status, 0) << run.err;
  // The output is compared unsorted, so the order of the names is part of what is tested, as are
  // the folder in front of each name and the line feed after the last.
  std::string expected;
  for (const char* name :
       {"u3.UNR", "u713.UNR", "u811.UNR", "f1.FAK", "u24.UNR", "u103.UNR", "u69.UNR", "g1.MGR", "g2.MGR", "k1_4.KAR"})
    expected += (books / name).string() + "\n";
  EXPECT_EQ(run.out, expected);
}

}  // namespace
}  // namespace veldra::bookstest
