// The product-card lookup as the module makes it: current warehouse and
// product set, lookup mode switched off and on, the card read from the k9
// buffer.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/books/books_test_support.h"

namespace veldra::bookstest {
namespace {

namespace L = books;

// One full-length record with only these three fields set. Because records lie back to back in a
// card file, strings from Card can be added together to make one.
std::string Card(int product, const std::string& name, double price = 0) {
  std::string card = EmptyRecord(L::k9::kTable);
  L::SetInteger(card.data(), L::k9::kProduct, product);
  L::SetText(card.data(), L::k9::kName, name);
  L::SetDouble(card.data(), L::k9::kPurchasePrice, price);
  return card;
}

class CardLookupTest : public ::testing::Test {
 protected:
  // Points the host at this test's own folder before a service is called, so card files and
  // current numbers left by another test cannot show up here.
  void SetUp() override { hostlib::Configure(QuietOptions(folder_.path())); }

  // Looks the card up as the module does; its name, or nullopt when the
  // host found none.
  std::optional<std::string> Lookup(int16_t warehouse, int32_t product) {
    *BOOKS_SERVICE(CurrentWarehouse)() = warehouse;
    *BOOKS_SERVICE(CurrentProduct)() = product;
    // Lookup mode is off just for the search. It goes back to 1 before the result is examined, so
    // both ways out of this function leave it on.
    BOOKS_SERVICE(SetLookupMode)(0);
    const int16_t found = BOOKS_SERVICE(FindProductCard)(-1, 0);
    BOOKS_SERVICE(SetLookupMode)(1);
    if (found == 0) return std::nullopt;
    // The service returns only found or not found. The card itself is left in the record of table
    // 49, where the next lookup or scan may replace it.
    return L::GetText(BOOKS_SERVICE(GetTableDescriptor)(49)->record, L::k9::kName);
  }

  ScratchFolder folder_;
};

TEST_F(CardLookupTest, FindsTheCardOfTheCurrentProductInTheCurrentWarehouse) {
  WriteBytes(folder_.path() / "g1.MGR", Card(0, "empty") + Card(5, "five", 12300) + Card(7, "seven"));
  WriteBytes(folder_.path() / "g2.MGR", Card(5, "five of two"));
  EXPECT_EQ(Lookup(1, 5), "five");
  // Reads the buffer that the lookup just above filled, so this check has to stay ahead of the
  // next Lookup.
  EXPECT_EQ(L::GetDouble(BOOKS_SERVICE(GetTableDescriptor)(49)->record, L::k9::kPurchasePrice), 12300);
  EXPECT_EQ(Lookup(1, 7), "seven");
  EXPECT_EQ(Lookup(2, 5), "five of two");
  EXPECT_EQ(Lookup(1, 9), std::nullopt);
  EXPECT_EQ(Lookup(1, 0), std::nullopt) << "an empty card is no product";
  EXPECT_EQ(Lookup(3, 5), std::nullopt) << "no card file";
  // 65536 + 5 is 65541, whose low 16 bits are 5. A lookup that cut the number down to 16 bits
  // would wrongly return "five".
  EXPECT_EQ(Lookup(1, 65536 + 5), std::nullopt) << "product numbers of cards are 16-bit";
}

TEST_F(CardLookupTest, TheFirstOfTwoCardsWithOneNumberIsFound) {
  WriteBytes(folder_.path() / "g0.MGR", Card(4, "first") + Card(4, "second"));
  EXPECT_EQ(Lookup(0, 4), "first");
}

TEST_F(CardLookupTest, ANewCardFileIsReadAgain) {
  const fs::path cards = folder_.path() / "g1.MGR";
  WriteBytes(cards, Card(5, "five"));
  // The miss comes first on purpose: it makes the host read the one-card file, so the next lookup
  // must notice that the file has grown.
  EXPECT_EQ(Lookup(1, 9), std::nullopt);
  WriteBytes(cards, Card(5, "five") + Card(9, "nine"));  // grown
  EXPECT_EQ(Lookup(1, 9), "nine");

  WriteBytes(cards, Card(5, "FIVE") + Card(9, "NINE"));  // same size, changed later
  // Records have a fixed length, so the file size cannot reveal this change. Moving the write time
  // five seconds on makes it visible even where both writes fall within one tick of the file
  // clock.
  fs::last_write_time(cards, fs::last_write_time(cards) + std::chrono::seconds(5));
  EXPECT_EQ(Lookup(1, 5), "FIVE");

  fs::remove(cards);
  EXPECT_EQ(Lookup(1, 5), std::nullopt);
}

// A scan over all cards of a warehouse: the names in file order.
std::vector<std::string> WalkCards(const fs::path& cards) {
  host::TableDescriptor* k9 = BOOKS_SERVICE(GetTableDescriptor)(49);
  host::ScanContext scan;
  std::vector<std::string> names;
  // A scan that did not open gives an empty list and needs no close.
  if (BOOKS_SERVICE(OpenScan)(&scan, k9, 4, cards.c_str(), 0, 0) == 0) return names;
  while (BOOKS_SERVICE(ReadNext)(&scan) == 1) names.push_back(L::GetText(k9->record, L::k9::kName));
  BOOKS_SERVICE(CloseScan)(&scan);
  return names;
}

// The lookups and the walk over the cards share one read of the card file;
// the walk still sees the file as it is, empty cards and changes included.
TEST_F(CardLookupTest, TheWalkOverTheCardsSeesTheFileAsItIs) {
  const fs::path cards = folder_.path() / "g1.MGR";
  WriteBytes(cards, Card(5, "five") + Card(0, "empty") + Card(7, "seven"));
  EXPECT_EQ(Lookup(1, 7), "seven");
  EXPECT_EQ(WalkCards(cards), (std::vector<std::string>{"five", "empty", "seven"}));
  EXPECT_EQ(Lookup(1, 5), "five") << "a lookup after the walk";

  WriteBytes(cards, Card(5, "five") + Card(0, "empty") + Card(7, "seven") + Card(9, "nine"));
  EXPECT_EQ(WalkCards(cards), (std::vector<std::string>{"five", "empty", "seven", "nine"}));
  EXPECT_EQ(Lookup(1, 9), "nine");

  fs::remove(cards);
  EXPECT_EQ(WalkCards(cards), std::vector<std::string>{});
  EXPECT_EQ(Lookup(1, 5), std::nullopt);
}

TEST_F(CardLookupTest, ADamagedCardFileGivesItsWholeCards) {
  // The second card stops after 1000 bytes, short of a full record, so only product 5 can be
  // found.
  WriteBytes(folder_.path() / "g1.MGR", Card(5, "five") + Card(6, "six").substr(0, 1000));
  EXPECT_EQ(Lookup(1, 5), "five");
  EXPECT_EQ(Lookup(1, 6), std::nullopt);
  EXPECT_EQ(WalkCards(folder_.path() / "g1.MGR"), std::vector<std::string>{"five"});
  // Two lookups and a walk met the same damage, yet it is reported once.
  ASSERT_EQ(BooksMessages().size(), 1u);
  EXPECT_NE(BooksMessages()[0].text.find("g1.MGR"), std::string::npos);
}

TEST_F(CardLookupTest, CurrentNumbersAreTheHostsOwnAndLookupModeIsKept) {
  int16_t* warehouse = BOOKS_SERVICE(CurrentWarehouse)();
  int32_t* product = BOOKS_SERVICE(CurrentProduct)();
  ASSERT_NE(warehouse, nullptr);
  ASSERT_NE(product, nullptr);
  *warehouse = 42;
  *product = 4242;
  EXPECT_EQ(*BOOKS_SERVICE(CurrentWarehouse)(), 42);
  EXPECT_EQ(*BOOKS_SERVICE(CurrentProduct)(), 4242);
  // SetLookupMode returns the mode it replaces: 1 at the start of a run, then the 0 set by this
  // call.
  EXPECT_EQ(BOOKS_SERVICE(SetLookupMode)(0), 1);
  EXPECT_EQ(BOOKS_SERVICE(SetLookupMode)(1), 0);
  hostlib::Configure(QuietOptions(folder_.path()));
  EXPECT_EQ(*BOOKS_SERVICE(CurrentWarehouse)(), 0) << "a new run starts afresh";
}

}  // namespace
}  // namespace veldra::bookstest
