// A shop that never set its codes is told so at the end of every run,
// whether the run made files or not; its files are still made as ever.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/module/run_fixture.h"

namespace kdwexport {
namespace {

struct CodesCase {
  const char* name;
  const char* settings;  // [NazwaPliku] and the stored day
  const char* told;      // the run's last message; "" when none is about the codes
};

class ShopCodes : public testing::RunTest, public ::testing::WithParamInterface<CodesCase> {};

std::string Told(const std::string& fileCode, const std::string& infoCode) {
  return "Kod sklepu w pliku KDW.ini nie jest ustawiony: kod_KDW_sklepu=" + fileCode + ", kodSklepu=" + infoCode +
         " (sekcja NazwaPliku). Pliki z domyslnym kodem 123456 siec KDW odrzuca; wpisz pod oba klucze kod sklepu "
         "nadany przez siec.";
}

TEST_P(ShopCodes, WhileEitherIsTheDefaultEveryRunSaysSo) {
  testing::WriteFile("KDW.ini", GetParam().settings);
  Run();
  const std::vector<std::string> texts = Texts("message");
  const std::string told = GetParam().told;
  if (told.empty()) {
    for (const std::string& text : texts) EXPECT_EQ(text.find("kod_KDW_sklepu"), std::string::npos) << text;
  } else {
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), told);
  }
}

const std::string kBothDefault = Told("123456", "123456");
const std::string kFileCodeDefault = Told("123456", "305120");
const std::string kInfoCodeDefault = Told("305120", "123456");

INSTANTIATE_TEST_SUITE_P(
    Settings, ShopCodes,
    ::testing::Values(
        CodesCase{"BothSet", "[NazwaPliku]\r\nkod_KDW_sklepu=305120\r\nkodSklepu=305120\r\n", ""},
        CodesCase{"NeitherThere", "", kBothDefault.c_str()},
        CodesCase{"FileCodeDefault", "[NazwaPliku]\r\nkod_KDW_sklepu=123456\r\nkodSklepu=305120\r\n",
                  kFileCodeDefault.c_str()},
        CodesCase{"InfoCodeMissing", "[NazwaPliku]\r\nkod_KDW_sklepu=305120\r\n", kInfoCodeDefault.c_str()},
        // A run that makes no file reads the INFO code for the message alone.
        CodesCase{"NoDayToExport",
                  "[NazwaPliku]\r\nkod_KDW_sklepu=305120\r\n[OstatniRaport]\r\nDataRaportu=06.01.2024\r\n",
                  kInfoCodeDefault.c_str()}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kdwexport
