// The message services: what is shown, in UTF-8, without the host's markup.
#include <gtest/gtest.h>

#include <string>

#include "host_test_support.h"

namespace veldra::testing {
namespace {

// Checks how message texts reach the user: markup removed, Mazovia letters turned into UTF-8 and
// arguments filled in. The host records what it shows, and the tests read the latest record
// through Last. SetUp configures the host anew, which also empties that record and closes an open
// notice.
class Messages : public ::testing::Test {
 protected:
  void SetUp() override { hostlib::Configure(QuietOptions()); }
  // Needs at least one shown message, since back() of an empty list is undefined.
  const hostlib::ShownMessage& Last() const { return hostlib::Messages().back(); }
};

TEST_F(Messages, RemovesTheMarkupAndTurnsMazoviaIntoUtf8) {
  // Some literals are split because a hex escape takes in the hex digits that follow: without the
  // break, the digits of 52028 would become part of \x02. In the third row the letter after \x01
  // belongs to the markup and disappears with it, while \x92 and \x86 become "ł" and "ą".
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"W module \x02kdwexport.so\x01\nbrak wpisu \x02"
       "52028\x01.",
       "W module kdwexport.so\nbrak wpisu 52028."},
      {":\n\n\x01tl18l33\x01TABELA\tWE WTYCZCE\n\x01tp25p40\x01k9\t984\tbrak\n",
       ":\n\nTABELA\tWE WTYCZCE\nk9\t984\tbrak\n"},
      {"\x01"
       "cB\x92\x86"
       "d nr 2 operacji dyskowej!\nOperacja niekompletna!\x01",
       "Błąd nr 2 operacji dyskowej!\nOperacja niekompletna!"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) {
    HOST_SERVICE(MessageBox)("Uwaga", c.text, 1);
    EXPECT_EQ(Last().kind, "box");
    EXPECT_EQ(Last().title, "Uwaga");
    EXPECT_EQ(Last().text, c.shown);
    EXPECT_EQ(Last().style, 1);
  }
}

TEST_F(Messages, TheNoticeWindowStaysOpenUntilClosed) {
  EXPECT_FALSE(hostlib::NoticeOpen());
  // Style 512 opens the notice window. The box with style 1 shown after it must not close it.
  HOST_SERVICE(MessageBox)("Uwaga", "Eksport zakonczono.", 512);
  EXPECT_TRUE(hostlib::NoticeOpen());
  HOST_SERVICE(MessageBox)
  ("B\x92\x86"
   "d",
   "other", 1);
  EXPECT_TRUE(hostlib::NoticeOpen());
  // Titles are converted in the same way as texts.
  EXPECT_EQ(Last().title, "Błąd");
  HOST_SERVICE(CloseNotice)();
  EXPECT_FALSE(hostlib::NoticeOpen());
  // Closing a notice that is already closed changes nothing.
  HOST_SERVICE(CloseNotice)();
  EXPECT_FALSE(hostlib::NoticeOpen());
}

TEST_F(Messages, FormatsItsArguments) {
  // The format itself is in Mazovia, so the result shows both steps: the arguments are filled in
  // and \x92 becomes "ł".
  HOST_SERVICE(FormattedMessageBox)
  ("Komunikat", 0,
   "Wys\x92"
   "ano %d z %s",
   3, "4");
  EXPECT_EQ(Last().kind, "formatted");
  EXPECT_EQ(Last().text, "Wysłano 3 z 4");
  HOST_SERVICE(ShowMessage)("Nie udalo sie otworzyc zbioru do eksportu danych");
  EXPECT_EQ(Last().kind, "message");
  EXPECT_EQ(Last().text, "Nie udalo sie otworzyc zbioru do eksportu danych");
}

// Turns ordinary arguments into the va_list the service takes. The list is valid only between
// va_start and va_end, so the call has to stand between them.
int ShowWithList(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = HOST_SERVICE(FormattedMessageBoxV)(0, "FTP", format, 1, args);
  va_end(args);
  return result;
}

TEST_F(Messages, FormatsAnArgumentList) {
  ShowWithList("plik %s: %d", "QTRW.DAT", 550);
  EXPECT_EQ(Last().kind, "formatted");
  EXPECT_EQ(Last().title, "FTP");
  EXPECT_EQ(Last().text, "plik QTRW.DAT: 550");
}

TEST_F(Messages, TheNoticeLeavesTheChoiceAsItWas) {
  // A value set beforehand shows that the service does not write an answer through the pointer.
  int choice = 0x10000;
  HOST_SERVICE(AskNotice)(1194, &choice, 0, "Zainstalowano wtyczk\x91 do programu:\nEksport do KDW Korvalen");
  EXPECT_EQ(choice, 0x10000);
  EXPECT_EQ(Last().kind, "notice");
  EXPECT_EQ(Last().style, 1194);
  EXPECT_EQ(Last().text, "Zainstalowano wtyczkę do programu:\nEksport do KDW Korvalen");
}

TEST_F(Messages, ConfigureForgetsWhatWasShown) {
  // Style 512 leaves both a record and an open notice, so Configure has both to clear.
  HOST_SERVICE(MessageBox)("Uwaga", "x", 512);
  hostlib::Configure(QuietOptions());
  EXPECT_TRUE(hostlib::Messages().empty());
  EXPECT_FALSE(hostlib::NoticeOpen());
}

}  // namespace
}  // namespace veldra::testing
