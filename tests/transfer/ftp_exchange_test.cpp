// The FTP exchange against a real FTP server: what is sent, what is deleted
// here, what is fetched, and where a failure ends it.
#include "transfer/ftp_exchange.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "job/export_job.h"
#include "tests/transfer/transfer_fixture.h"

namespace kdwexport {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::WriteBytes;

// Each exchange runs in-process and is judged by three traces: the files left in the shop's folder
// and in the server's folders, the commands and events the server counted, and the messages the
// host recorded. A test puts pending files in the current folder and a missing-days file in the
// server's import folder, then sets server faults or rewrites the settings, and only then starts
// the exchange. Tests with a second run clear the faults first, to show that what stayed behind is
// delivered. The fixture's teardown compares the bytes of the pending files, so the tests
// themselves mostly check presence.
constexpr const char* kFileA = "QTRW_123456_TW0001_20240107_213000.DAT";
constexpr const char* kFileB = "QTRW_123456_TW0001_20240108_213000.DAT";
constexpr const char* kFileC = "QTRW_123456_TW0001_20240109_213000.DAT";
// The names that uploads carry on the server until they are renamed. They are seen there only when
// the rename did not happen.
constexpr const char* kTemporaryA = "QTRW_123456_TW0001_20240107_213000.TMP";
constexpr const char* kTemporaryB = "QTRW_123456_TW0001_20240108_213000.TMP";
constexpr const char* kMissingDays = "123456_braki.kdw";
// One whole line with its CR LF. The tests compare it byte for byte, so a download that altered
// line ends would fail.
const std::string kRequest = "20240105\r\n";

class Exchange : public testing::TransferTest {
 protected:
  // Makes a new job for each call, so a second run in a test takes over nothing from the first
  // one's job. The result is dropped here; the test that needs it calls the exchange itself.
  void Run(int unattended = 0) {
    job::ExportJob job;
    transfer::ExchangeWithServer(job, unattended);
  }
  // Lists whatever lies in the export folder, temporary names included, so an exact match also
  // proves that no .TMP was left there.
  std::vector<std::string> Sent() const { return Names(server.root() / "home" / "export"); }
  // Messages of the same kind but another style are left out; the rest keep the order in which
  // Shown gives them.
  std::vector<std::string> NoticesOfKind(const std::string& kind, int style = 512) const {
    std::vector<std::string> texts;
    for (const auto& m : Shown(kind))
      if (m.style == style) texts.push_back(m.text);
    return texts;
  }
};

TEST(TemporaryRemoteName, EverythingFromTheLastDotBecomesTmp) {
  struct Case {
    const char* name;
    const char* temporary;
  };
  // The result can be longer than the name: "QTRW." grows by three characters. A name without a
  // dot comes back unchanged, so its temporary and final names are the same.
  for (const Case& c :
       std::vector<Case>{{"QTRW_305120_TW0001_20240105_213000.DAT", "QTRW_305120_TW0001_20240105_213000.TMP"},
                         {"a.b.DAT", "a.b.TMP"},
                         {"QTRW_NODOT", "QTRW_NODOT"},
                         {"QTRW.", "QTRW.TMP"},
                         {"  1234_braki.kdw", "  1234_braki.TMP"}}) {
    char temporary[64];
    transfer::TemporaryRemoteName(temporary, sizeof temporary, c.name);
    EXPECT_STREQ(temporary, c.temporary) << c.name;
  }
  // Room for seven characters and the terminator, while "QTRW_123.TMP" needs 13 bytes. The cut
  // falls before the dot, so nothing of the new ending is left.
  char small[8];
  transfer::TemporaryRemoteName(small, sizeof small, "QTRW_123.DAT");
  EXPECT_STREQ(small, "QTRW_12") << "cut to the room, always terminated";
}

TEST_F(Exchange, WithNoPendingFileTheMissingDaysFileIsStillFetched) {
  WriteBytes(Imported(kMissingDays), kRequest);
  Run();
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(ReadBytes(work.path() / kMissingDays), kRequest);
  // The search goes by the shop code, so a partly fetched file whose name starts with the code
  // would show up beside the finished one.
  EXPECT_EQ(Names(work.path(), "123456"), std::vector<std::string>{kMissingDays}) << "no partial download left";
  EXPECT_EQ(server.CountCommands("STOR"), 0);
  EXPECT_EQ(server.CountCommands("QUIT"), 1);
  EXPECT_EQ(NoticesOfKind("box"), std::vector<std::string>{"Otwarcie połączenia FTP"});
  EXPECT_EQ(NoticesOfKind("formatted"), std::vector<std::string>{"Pobieranie pliku 123456_braki.kdw."});
  EXPECT_FALSE(hostlib::NoticeOpen());
}

TEST_F(Exchange, EveryPendingFileArrivesUnderItsNameOverOneConnection) {
  for (const char* name : {kFileA, kFileB, kFileC}) AddPending(name);
  AddPending("qtrw_123456_TW0001_20240106_213000.dat");  // the mask takes no account of case
  // Shares the QTRW_ start with the export files, so a mask that looked at the start alone would
  // send and delete it.
  WriteBytes(work.path() / "QTRW_notes.txt", "not an export file");
  WriteBytes(Imported(kMissingDays), kRequest);
  Run();
  // The names are sorted by character code, which puts the lower-case name after the three
  // upper-case ones.
  EXPECT_EQ(Sent(), (std::vector<std::string>{kFileA, kFileB, kFileC, "qtrw_123456_TW0001_20240106_213000.dat"}));
  for (const auto& [name, bytes] : pending) EXPECT_FALSE(IsLocal(name)) << name << " sent, so deleted here";
  EXPECT_TRUE(IsLocal("QTRW_notes.txt"));
  EXPECT_EQ(ReadBytes(work.path() / kMissingDays), kRequest);
  EXPECT_EQ(server.Count("connect"), 1);
  EXPECT_EQ(server.Count("login"), 1);
  // The order matters here: the uploads are announced in the order of their names, and the
  // download comes last.
  const std::vector<std::string> expected = {
      "Wysylanie pliku \n" + std::string(kFileA), "Wysylanie pliku \n" + std::string(kFileB),
      "Wysylanie pliku \n" + std::string(kFileC), "Wysylanie pliku \nqtrw_123456_TW0001_20240106_213000.dat",
      "Pobieranie pliku 123456_braki.kdw."};
  EXPECT_EQ(NoticesOfKind("formatted"), expected);
  EXPECT_FALSE(hostlib::NoticeOpen());
}

TEST_F(Exchange, ARefusedUploadEndsTheExchange) {
  for (const char* name : {kFileA, kFileB, kFileC}) AddPending(name);
  WriteBytes(Imported(kMissingDays), kRequest);
  // The list holds the numbers of the uploads to refuse. File A is number 1 and arrives, B is
  // number 2 and is refused, and C is not reached.
  server.SetFaults({{"refuse_stor", {2}}});
  Run();
  EXPECT_EQ(Sent(), std::vector<std::string>{kFileA});
  EXPECT_FALSE(IsLocal(kFileA));
  EXPECT_TRUE(IsLocal(kFileB));
  EXPECT_TRUE(IsLocal(kFileC));
  EXPECT_FALSE(IsLocal(kMissingDays)) << "no missing-days file after a failed upload";
  EXPECT_EQ(server.CountCommands("STOR"), 2) << "the third file is not tried";
  EXPECT_EQ(server.CountCommands("RETR"), 0);
  EXPECT_EQ(server.CountCommands("QUIT"), 1) << "the connection is closed";
  EXPECT_TRUE(Shown("message").empty());
  EXPECT_FALSE(hostlib::NoticeOpen());
}

// Whether the exchange delivered everything, and how many files then wait
// here for the next run (which delivers them).
TEST_F(Exchange, SaysWhetherEveryFileWasDelivered) {
  struct Case {
    const char* what;
    nlohmann::json faults;
    bool delivered;
    // A refused upload leaves itself and those after it (B and C: 2). Failed renames leave all
    // three, although each was uploaded, because a file is deleted here only once the server holds
    // it whole under its own name.
    int waiting;
  };
  // The refusal by number has to come first: that case and its repeat use up uploads one to four,
  // so number two could not occur in a later case.
  const Case cases[] = {
      // The server counts uploads from its start.
      {"the second upload refused", {{"refuse_stor", {2}}}, false, 2},
      {"everything sent", nlohmann::json::object(), true, 0},
      {"every rename refused", {{"refuse_rnto", true}}, false, 3},
      // The server renames and keeps only part of each file.
      {"part of each file kept", {{"short_rnto", 10}}, false, 3},
  };
  for (const Case& c : cases) {
    // The previous case ended with nothing pending, so the same three names can be written again.
    // Their bytes depend on the name alone, which keeps the teardown's comparison valid.
    for (const char* name : {kFileA, kFileB, kFileC}) AddPending(name);
    server.SetFaults(c.faults);
    job::ExportJob job;
    EXPECT_EQ(transfer::ExchangeWithServer(job, 1), c.delivered) << c.what;
    EXPECT_EQ(transfer::CountPendingFiles(), c.waiting) << c.what;
    server.SetFaults(nlohmann::json::object());
    EXPECT_TRUE(transfer::ExchangeWithServer(job, 1)) << c.what;
    EXPECT_EQ(transfer::CountPendingFiles(), 0) << c.what;
  }
}

TEST_F(Exchange, AFileWhoseRenameFailsStaysAndGoesWithTheNextRun) {
  for (const char* name : {kFileA, kFileB}) AddPending(name);
  WriteBytes(Imported(kMissingDays), kRequest);
  server.SetFaults({{"refuse_rnto", true}});
  Run();
  EXPECT_TRUE(IsLocal(kFileA));
  EXPECT_TRUE(IsLocal(kFileB));
  EXPECT_EQ(Sent(), (std::vector<std::string>{kTemporaryA, kTemporaryB}));
  EXPECT_EQ(ReadBytes(work.path() / kMissingDays), kRequest) << "a failed rename does not end the exchange";

  server.SetFaults({});
  Run();
  EXPECT_FALSE(IsLocal(kFileA));
  EXPECT_FALSE(IsLocal(kFileB));
  // No .TMP remains: the second run uploads under the same temporary names and this time renames
  // them away.
  EXPECT_EQ(Sent(), (std::vector<std::string>{kFileA, kFileB}));
}

// A server that answers 250 to RNTO without renaming: the file stays here,
// and the shop is told that the server did not keep it.
TEST_F(Exchange, AFileThatTheServerDidNotKeepStaysAndIsNamed) {
  AddPending(kFileA);
  server.SetFaults({{"fake_rnto", true}});
  Run();
  EXPECT_TRUE(IsLocal(kFileA));
  EXPECT_EQ(Sent(), std::vector<std::string>{kTemporaryA});
  // Stops the test here when there is no message, since the next line reads the first element.
  ASSERT_EQ(Shown("message").size(), 1u);
  EXPECT_EQ(Shown("message")[0].text, std::string("Serwer KDW nie zachowal pliku ") + kFileA +
                                          " pod jego nazwa. Plik zostaje w folderze eksportu i zostanie wyslany "
                                          "przy nastepnym eksporcie.");
}

// RNFR is the first half of an FTP rename and names the source. By then the bytes are already on
// the server under the temporary name.
TEST_F(Exchange, ARefusedRenameSourceKeepsTheFileToo) {
  AddPending(kFileA);
  server.SetFaults({{"refuse_rnfr", true}});
  Run();
  EXPECT_TRUE(IsLocal(kFileA));
  EXPECT_EQ(Sent(), std::vector<std::string>{kTemporaryA});
}

struct NoConnectionCase {
  const char* what;
  // A plain function pointer, so the lambdas given for it cannot capture. They change only the
  // settings or the server passed to them.
  void (*spoil)(testing::ShopSettings&, testing::FtpTestServer&);
};

class NoConnection : public Exchange, public ::testing::WithParamInterface<NoConnectionCase> {};

TEST_P(NoConnection, EveryFileStays) {
  for (const char* name : {kFileA, kFileB}) AddPending(name);
  WriteBytes(Imported(kMissingDays), kRequest);
  // Some cases change only the settings in memory, so the file has to be written again afterwards
  // for the exchange to see them; the fixture's set-up has already written the good ones.
  GetParam().spoil(settings, server);
  WriteSettings();
  Run();
  EXPECT_TRUE(IsLocal(kFileA));
  EXPECT_TRUE(IsLocal(kFileB));
  EXPECT_FALSE(IsLocal(kMissingDays));
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(NoticesOfKind("formatted").empty());
  EXPECT_EQ(server.CountCommands("STOR") + server.CountCommands("RETR"), 0);
  EXPECT_FALSE(hostlib::NoticeOpen());
}

// With NoUploadFolder the login data are still right and the download folder exists, yet nothing
// is fetched either: an upload folder that cannot be entered ends the exchange.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoConnection,
    ::testing::Values(
        NoConnectionCase{"ServerDown", [](testing::ShopSettings&, testing::FtpTestServer& s) { s.Stop(); }},
        NoConnectionCase{"WrongPassword",
                         [](testing::ShopSettings& c, testing::FtpTestServer&) { c.password = "zle"; }},
        NoConnectionCase{"EmptyPassword", [](testing::ShopSettings& c, testing::FtpTestServer&) { c.password = ""; }},
        NoConnectionCase{"NoUploadFolder",
                         [](testing::ShopSettings& c, testing::FtpTestServer&) { c.uploadFolder = "/home/none/"; }},
        NoConnectionCase{"NoServerSet", [](testing::ShopSettings& c, testing::FtpTestServer&) { c.server = ""; }}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Exchange, AConnectionDroppedInTheMiddleOfAnUploadDeletesNothingUnsent) {
  for (const char* name : {kFileA, kFileB, kFileC}) AddPending(name);
  WriteBytes(Imported(kMissingDays), kRequest);
  // Pending files are at least 2000 bytes long, so a cut after 500 falls inside the second one.
  server.SetFaults({{"drop_stor", {2}}, {"drop_after_bytes", 500}});
  Run();
  EXPECT_EQ(server.Count("cut"), 1);
  EXPECT_FALSE(IsLocal(kFileA));
  EXPECT_TRUE(IsLocal(kFileB));
  EXPECT_TRUE(IsLocal(kFileC));
  // The part that did arrive must not stand under the final name, where it would look like a
  // complete export.
  EXPECT_FALSE(fs::exists(Exported(kFileB)));
  EXPECT_FALSE(IsLocal(kMissingDays));

  server.SetFaults({});
  Run();
  EXPECT_EQ(Sent(), (std::vector<std::string>{kFileA, kFileB, kFileC}));
  EXPECT_EQ(ReadBytes(work.path() / kMissingDays), kRequest);
}

TEST_F(Exchange, TheFirstUploadDroppedLeavesEverything) {
  for (const char* name : {kFileA, kFileB}) AddPending(name);
  server.SetFaults({{"drop_stor", {1}}, {"drop_after_bytes", 1}});
  Run();
  EXPECT_TRUE(IsLocal(kFileA));
  EXPECT_TRUE(IsLocal(kFileB));
}

// Unlike a wrong upload folder, this one costs only the missing-days file: the upload is already
// done and its file deleted here, and the connection is still closed with QUIT.
TEST_F(Exchange, ADownloadFolderThatCannotBeEnteredIsReported) {
  AddPending(kFileA);
  settings.downloadFolder = "/home/nowhere/";
  WriteSettings();
  Run();
  EXPECT_FALSE(IsLocal(kFileA));
  ASSERT_EQ(Shown("message").size(), 1u);
  EXPECT_EQ(Shown("message")[0].text, "Nie udalo sie pobrac pliku brakow.");
  EXPECT_EQ(server.CountCommands("RETR"), 0);
  EXPECT_EQ(server.CountCommands("QUIT"), 1);
}

// The import folder exists but is empty. That is an ordinary day, so no message is shown, in
// contrast to a folder that cannot be entered.
TEST_F(Exchange, AMissingDaysFileThatIsNotThereIsPassedOverSilently) {
  AddPending(kFileA);
  Run();
  EXPECT_FALSE(IsLocal(kFileA));
  EXPECT_EQ(Names(work.path(), "123456"), std::vector<std::string>{});
  EXPECT_TRUE(Shown("message").empty());
  EXPECT_EQ(server.CountCommands("QUIT"), 1);
}

TEST_F(Exchange, AnInterruptedDownloadLeavesNoMissingDaysFile) {
  std::string request;
  // 28 lines of ten bytes, 280 in all. A cut after 30 bytes leaves three whole lines, which would
  // pass for a complete, valid request if they were kept.
  for (int day = 1; day <= 28; ++day)
    request += "202312" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "\r\n";
  WriteBytes(Imported(kMissingDays), request);
  server.SetFaults({{"drop_retr_names", {"*_braki.kdw"}}, {"drop_after_bytes", 30}});
  Run();
  EXPECT_EQ(server.Count("cut"), 1);
  EXPECT_EQ(Names(work.path(), "123456"), std::vector<std::string>{}) << "not half a list of days";
}

// The code is filled up to six characters with two leading blanks, both in the missing-days name
// and in the export file's name.
TEST_F(Exchange, AShopCodeOfFourCharactersIsRightAlignedInTheName) {
  settings.shopCode = "1234";
  WriteSettings();
  WriteBytes(Imported("  1234_braki.kdw"), kRequest);
  AddPending("QTRW_  1234_TW0001_20240109_213000.DAT");
  Run();
  EXPECT_EQ(ReadBytes(work.path() / "  1234_braki.kdw"), kRequest);
  EXPECT_EQ(Sent(), std::vector<std::string>{"QTRW_  1234_TW0001_20240109_213000.DAT"});
  // Three blanks in a row: one belongs to the sentence and two to the file name.
  EXPECT_EQ(NoticesOfKind("formatted").back(), "Pobieranie pliku   1234_braki.kdw.");
}

TEST_F(Exchange, TheUnattendedRunExchangesAlike) {
  AddPending(kFileA);
  WriteBytes(Imported(kMissingDays), kRequest);
  Run(1);
  EXPECT_FALSE(IsLocal(kFileA));
  EXPECT_EQ(ReadBytes(work.path() / kMissingDays), kRequest);
}

}  // namespace
}  // namespace kdwexport
