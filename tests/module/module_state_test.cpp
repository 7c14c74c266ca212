// Module-wide state: after ResetModuleState the module in the same process
// behaves as a freshly loaded one, whatever the run before the reset learnt
// (entries bound to fallbacks, the ignore-all answer, deferred imports, the
// translator, the registration).
#include "binding/module_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "entry/lifecycle.h"
#include "tests/module/run_fixture.h"
#include "tools/books/books_files.h"
#include "tools/books/generate.h"

namespace kdwexport {
namespace {

namespace fs = std::filesystem;
namespace bookstool = ::veldra::bookstool;

int HostPointer;  // any non-null pointer of the host's

class ModuleStateReset : public testing::RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    // A small busy shop, so that the day's file has every section filled
    // and its TOW lines describe products from their cards.
    bookstool::PrepareBooksFolder(books_, true);
    bookstool::GenerateOptions shop;
    shop.days = 10;
    shop.warehouses = 1;
    shop.products = 40;
    shop.documentsPerDay = 12;
    shop.positions = 3;
    bookstool::GenerateBooks(shop, books_);
    options_.arguments = {"-wh=exp_korvalen"};
  }

  // The host's session with the module as the host program makes it
  // (initialise, the automatic run, the closing initialisation without a
  // host) in a shop folder that holds no earlier run's files; answers the
  // bytes of the one export file it leaves.
  std::string Session(const hostlib::HostOptions& host) {
    for (const auto& entry : fs::directory_iterator(work_))
      if (entry.path() != books_) fs::remove_all(entry.path());
    hostlib::Configure(host);
    EXPECT_EQ(PluginInit(&HostPointer, nullptr), 0);
    EXPECT_EQ(PluginAutoRun(), 0);
    EXPECT_EQ(PluginInit(nullptr, nullptr), 0);
    EXPECT_EQ(hostlib::StopReason(), std::nullopt);
    const std::vector<std::string> files = testing::FilesStartingWith(work_, "QTRW");
    EXPECT_EQ(files, std::vector<std::string>{DayFile("20240105")});
    return files.size() == 1 ? testing::ReadFile(work_ / files.front()) : std::string();
  }
};

TEST_F(ModuleStateReset, ARunAfterAResetMakesTheSameBytesAsTheFirst) {
  entry::OnProcessAttach();  // the load
  const std::string first = Session(options_);
  ASSERT_NE(first.find("\r\nTOW|"), std::string::npos);
  EXPECT_TRUE(MessagesOfKind("system").empty()) << "no service was missing";

  // A run against a host without the product-card lookup, answered Ignore:
  // the entry is bound to its fallback, which finds no card, and every later
  // miss would be ignored unasked.
  hostlib::HostOptions lacking = options_;
  lacking.without = {host::ordinal::FindProductCard};
  lacking.answers = {"ignore"};
  binding::ResetModuleState();
  const std::string withoutCards = Session(lacking);
  EXPECT_NE(withoutCards, first) << "the products are described without their cards";
  EXPECT_EQ(MessagesOfKind("system").size(), 1u);

  // After the reset the full host's card lookup is bound again.
  binding::ResetModuleState();
  EXPECT_EQ(Session(options_), first);
  EXPECT_TRUE(MessagesOfKind("system").empty());

  // And the run after that, reset again, is the same once more.
  binding::ResetModuleState();
  EXPECT_EQ(Session(options_), first);
}

}  // namespace
}  // namespace kdwexport
