// The host's FTP services against a real FTP server on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "contract/host_services.h"
#include "host/veldra_host.h"
#include "tests/ftp/ftp_test_server.h"

namespace veldra {
namespace {

namespace fs = std::filesystem;
using testing::CurrentFolder;
using testing::FtpTestServer;
using testing::ReadBytes;
using testing::TempFolder;
using testing::VsftpdTestServer;
using testing::WriteBytes;

// Asks the host for the address behind an ordinal and casts it to the service's function type. The
// cast checks nothing, so the ordinal and the type have to be changed together: a mismatched pair
// still compiles and would call the function with the wrong arguments.
template <typename Function>
Function Service(unsigned ordinal) {
  return reinterpret_cast<Function>(VeldraServiceAddress(ordinal));
}

// The six services as the module reaches them: by ordinal.
struct FtpServices {
  // The default initializers look the addresses up again whenever an FtpServices is made, so the
  // fixtures and the TLS test get the six pointers without further code. In each pair the type and
  // the ordinal bear the same name.
  host::service_type::FtpSetup setup = Service<host::service_type::FtpSetup>(host::ordinal::FtpSetup);
  host::service_type::FtpConnect connect = Service<host::service_type::FtpConnect>(host::ordinal::FtpConnect);
  host::service_type::FtpTransfer transfer = Service<host::service_type::FtpTransfer>(host::ordinal::FtpTransfer);
  host::service_type::FtpRename rename = Service<host::service_type::FtpRename>(host::ordinal::FtpRename);
  host::service_type::FtpChangeFolder changeFolder =
      Service<host::service_type::FtpChangeFolder>(host::ordinal::FtpChangeFolder);
  host::service_type::FtpDisconnect disconnect =
      Service<host::service_type::FtpDisconnect>(host::ordinal::FtpDisconnect);
};

// Bytes that a text-mode transfer would change: line ends, a zero byte and
// bytes above 0x7F.
std::string SampleBytes(const std::string& tag) {
  // For the tag "a" the two lines take 8 and 10 bytes, the zero byte one, the letters 400 and the
  // last line end one: 420 bytes, or 419 plus the length of the tag. Different tags give different
  // contents, so a mixed-up file shows.
  std::string bytes = "INFO|" + tag + "\r\nTOW|1|\x8F\x92\r\n";
  // Built as a string of length one, because appending the literal "\0" as a C string would add
  // nothing.
  bytes += std::string(1, '\0');
  // The letters make the file longer than the 100 bytes after which the dropped-connection cases
  // cut the transfer, so such a cut falls inside the file.
  for (int i = 0; i < 400; ++i) bytes += static_cast<char>('A' + i % 26);
  return bytes + "\n";
}

// Gives each test its own server, an empty work folder made the current folder, and host options
// set afresh. Local names in the tests are therefore relative to the work folder, while the
// server's files are checked directly on disk through Exported and Imported, without asking FTP.
class FtpServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checked before the first call through any of the pointers, so a missing ordinal shows as a
    // failed assertion here.
    ASSERT_TRUE(ftp.setup && ftp.connect && ftp.transfer && ftp.rename && ftp.changeFolder && ftp.disconnect);
    // Starts from new HostOptions, so that a setting made by an earlier test in the same process,
    // such as the lowered stall limit, does not carry over. Tests that read standard error
    // configure the host again with echo on.
    hostlib::HostOptions options;
    options.echo = false;
    options.interactive = false;
    hostlib::Configure(options);
    // Both folders have to exist before a login, since a connect to a missing upload folder is
    // expected to fail.
    fs::create_directories(server.root() / "home" / "export");
    fs::create_directories(server.root() / "home" / "import");
    ftp.setup(1, 0);
  }
  // Also runs after tests that have disconnected already or never got a session, so disconnect has
  // to accept being called without one.
  void TearDown() override { ftp.disconnect(); }

  // Returns the service's own result, 0 for success. The limit is the waiting limit in seconds,
  // and 0 leaves the wait to the host's default stall limit.
  int Connect(const std::string& folder = "/home/export/", uint32_t passive = 1, int32_t limit = 0) {
    return ftp.connect(server.address().c_str(), server.user().c_str(), server.password().c_str(), folder.c_str(),
                       passive, 1, limit);
  }
  // Sends a fresh local file under a temporary name and renames it.
  void SendAndRename(const std::string& name, const std::string& bytes) {
    // The two services report success in opposite ways: transfer returns 0 and rename returns
    // something other than 0. A failed ASSERT leaves just this helper and not the calling test, so
    // callers go on to compare the bytes that arrived.
    WriteBytes(name, bytes);
    const std::string temporary = name + ".TMP";
    // The local name comes first and the remote name second in both directions; the third argument
    // is 0 to send and 1 to fetch.
    ASSERT_EQ(ftp.transfer(name.c_str(), temporary.c_str(), 0, 1, 0), 0);
    ASSERT_NE(ftp.rename(temporary.c_str(), name.c_str()), 0);
  }
  fs::path Exported(const std::string& name) const { return server.root() / "home" / "export" / name; }
  fs::path Imported(const std::string& name) const { return server.root() / "home" / "import" / name; }

  FtpServices ftp;
  FtpTestServer server;
  // Has to stay above inWork, which takes its path when it is constructed. Members are destroyed
  // in reverse order, so inWork also ends before the folder is removed.
  TempFolder work{"veldra-work"};
  CurrentFolder inWork{work.path()};
};

// Goes through a whole exchange in one session: two uploads with their renames, a change of folder
// and a download. The server's counters then show that none of these steps logged in again.
TEST_F(FtpServicesTest, OneLoginCarriesUploadsRenamesAndTheDownload) {
  ASSERT_EQ(Connect(), 0);
  SendAndRename("QTRW_A.DAT", SampleBytes("a"));
  SendAndRename("QTRW_B.DAT", SampleBytes("b"));
  const std::string request = "20170105\r\n20170106\r\n";
  // Placed straight into the server's folder. The two leading blanks belong to the name and have
  // to survive the request.
  WriteBytes(Imported("  1234_braki.kdw"), request);
  ASSERT_EQ(ftp.changeFolder("/home/import/", 1), 0);
  ASSERT_EQ(ftp.transfer("", "  1234_braki.kdw", 1, 1, 1), 0);
  // Disconnects before the counters are read, since the QUIT expected below is sent by this call.
  ftp.disconnect();

  EXPECT_EQ(ReadBytes(Exported("QTRW_A.DAT")), SampleBytes("a"));
  EXPECT_EQ(ReadBytes(Exported("QTRW_B.DAT")), SampleBytes("b"));
  EXPECT_FALSE(fs::exists(Exported("QTRW_A.DAT.TMP")));
  EXPECT_EQ(ReadBytes("  1234_braki.kdw"), request);
  EXPECT_EQ(server.Count("connect"), 1) << "one control connection for the whole exchange";
  EXPECT_EQ(server.Count("login"), 1);
  EXPECT_EQ(server.CountCommands("QUIT"), 1);
}

TEST_F(FtpServicesTest, ActiveModeSendsToo) {
  ASSERT_EQ(Connect("/home/export/", 0), 0);
  SendAndRename("QTRW_A.DAT", SampleBytes("a"));
  EXPECT_EQ(ReadBytes(Exported("QTRW_A.DAT")), SampleBytes("a"));
  // Either command opens an active data connection, so their sum is checked and the client may
  // choose. The zero below rules out that the transfer fell back to passive mode.
  EXPECT_GE(server.CountCommands("EPRT") + server.CountCommands("PORT"), 1);
  EXPECT_EQ(server.CountCommands("EPSV") + server.CountCommands("PASV"), 0);
}

TEST_F(FtpServicesTest, UploadFolderInEveryWrittenForm) {
  struct Case {
    const char* folder;
    fs::path landing;  // below the server's root
  };
  // The first five spellings name the same folder: a missing leading or trailing slash and doubled
  // slashes make no difference. The path "/" lands in the server's root.
  const std::vector<Case> cases = {
      {"/home/export/", "home/export"},
      {"/home/export", "home/export"},
      {"home/export/", "home/export"},
      {"home/export", "home/export"},
      {"//home//export//", "home/export"},
      {"/", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    ASSERT_EQ(Connect(c.folder), 0);
    // The index comes from the address of the element, so c has to stay a reference into the
    // vector. Names run from QTRW_0.DAT to QTRW_6.DAT; as five cases share a folder, a file sent
    // by an earlier case cannot pass for this one's.
    const std::string name = "QTRW_" + std::to_string(&c - cases.data()) + ".DAT";
    SendAndRename(name, SampleBytes(c.folder));
    ftp.disconnect();
    EXPECT_EQ(ReadBytes(server.root() / c.landing / name), SampleBytes(c.folder));
  }
}

TEST_F(FtpServicesTest, NamesWithBlanksAndFoldersWithBlanks) {
  // This folder lies outside home, so the fixture has not made it. Blanks inside the path and at
  // the start of the file name have to reach the server unchanged.
  fs::create_directories(server.root() / "dane kdw" / "wysylane");
  ASSERT_EQ(Connect("/dane kdw/wysylane"), 0);
  SendAndRename("  1234_braki.kdw", "x\r\n");
  EXPECT_EQ(ReadBytes(server.root() / "dane kdw" / "wysylane" / "  1234_braki.kdw"), "x\r\n");
}

// After each failed connect the other services are tried as well: all have to report failure,
// which for transfer and changeFolder is a value other than 0 and for rename is 0. A session left
// half open would let one of them through.
TEST_F(FtpServicesTest, FailedConnectsLeaveNoSession) {
  const std::string address = server.address();
  struct Case {
    const char* what;
    std::string server, user, password, folder;
  };
  // Login, folder and server name are each made wrong in turn while the other values stay valid,
  // so a failure belongs to the one named. The last case would put a second command on the control
  // connection if the line break were passed on.
  const std::vector<Case> cases = {
      {"wrong password", address, server.user(), "not-the-password", "/home/export/"},
      {"unknown user", address, "nobody", server.password(), "/home/export/"},
      {"missing upload folder", address, server.user(), server.password(), "/home/nowhere/"},
      {"user part in the server name", "kdw@" + address, server.user(), server.password(), "/home/export/"},
      {"path in the server name", address + "/home", server.user(), server.password(), "/home/export/"},
      {"empty server name", "", server.user(), server.password(), "/home/export/"},
      {"line break in the folder", address, server.user(), server.password(), "/home/export\r\nDELE x"},
  };
  // The local file exists, so a failing transfer in the loop is due to the missing session and not
  // to a missing file.
  WriteBytes("QTRW_A.DAT", SampleBytes("a"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(ftp.connect(c.server.c_str(), c.user.c_str(), c.password.c_str(), c.folder.c_str(), 1, 0, 5), 0);
    EXPECT_NE(ftp.transfer("QTRW_A.DAT", "QTRW_A.TMP", 0, 1, 0), 0);
    EXPECT_EQ(ftp.rename("QTRW_A.TMP", "QTRW_A.DAT"), 0);
    EXPECT_NE(ftp.changeFolder("/home/import/", 1), 0);
  }
  // Checked once after the loop: had any case uploaded something after all, the file would still
  // lie here.
  EXPECT_TRUE(fs::is_empty(server.root() / "home" / "export"));
}

TEST_F(FtpServicesTest, ServerDownIsAFailedConnect) {
  // The address and the login stay those of the stopped server, so the connect fails for want of a
  // listener.
  server.Stop();
  EXPECT_NE(Connect("/home/export/", 1, 5), 0);
}

TEST_F(FtpServicesTest, ThePasswordIsNeverPrinted) {
  hostlib::HostOptions options;
  options.echo = true;
  options.interactive = false;
  hostlib::Configure(options);
  ::testing::internal::CaptureStderr();
  // The first failure is a refused login with a wrong password; the ones below happen after a good
  // login. Both passwords are searched for in the output, so messages from either stage are
  // covered.
  EXPECT_NE(ftp.connect(server.address().c_str(), server.user().c_str(), "Pw-7rq!wrong", "/home/export/", 1, 0, 5), 0);
  ASSERT_EQ(Connect(), 0);
  server.SetFaults({{"refuse_stor", {1}}, {"refuse_rnfr", true}});
  WriteBytes("QTRW_A.DAT", SampleBytes("a"));
  EXPECT_NE(ftp.transfer("QTRW_A.DAT", "QTRW_A.TMP", 0, 1, 0), 0);
  EXPECT_EQ(ftp.rename("QTRW_A.TMP", "QTRW_A.DAT"), 0);
  EXPECT_NE(ftp.changeFolder("/home/none/", 1), 0);
  EXPECT_NE(ftp.transfer("", "missing.kdw", 1, 1, 1), 0);
  ftp.disconnect();
  const std::string printed = ::testing::internal::GetCapturedStderr();
  // Keeps the two checks below from passing on empty output: something about FTP has to have been
  // printed before the absence of a password says anything.
  EXPECT_NE(printed.find("FTP"), std::string::npos) << "failures are reported on standard error";
  EXPECT_EQ(printed.find(server.password()), std::string::npos) << printed;
  EXPECT_EQ(printed.find("Pw-7rq!wrong"), std::string::npos) << printed;
}

TEST_F(FtpServicesTest, AnUploadReplacesAnEarlierRemoteFile) {
  ASSERT_EQ(Connect(), 0);
  // These 24 bytes are replaced by 420. Comparing the whole file rules out appending, which would
  // leave 444 bytes.
  WriteBytes(Exported("QTRW_A.TMP"), "left from an earlier run");
  WriteBytes("QTRW_A.DAT", SampleBytes("a"));
  ASSERT_EQ(ftp.transfer("QTRW_A.DAT", "QTRW_A.TMP", 0, 1, 0), 0);
  EXPECT_EQ(ReadBytes(Exported("QTRW_A.TMP")), SampleBytes("a"));
}

TEST_F(FtpServicesTest, FailedUploadsReportFailure) {
  struct Case {
    const char* what;
    nlohmann::json faults;
  };
  // The first two cases refuse the upload before any data is taken; the third takes 100 of the 420
  // bytes and then drops the connection.
  const std::vector<Case> cases = {
      {"refused by number", {{"refuse_stor", {1, 2, 3, 4, 5, 6}}}},
      {"refused by name", {{"refuse_stor_names", {"QTRW_*"}}}},
      {"connection dropped in the middle", {{"drop_stor", {1, 2, 3, 4, 5, 6}}, {"drop_after_bytes", 100}}},
  };
  WriteBytes("QTRW_A.DAT", SampleBytes("a"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.SetFaults(c.faults);
    // The counter runs on from case to case, so the difference is what this case added. Exactly
    // one cut in the drop case also shows that a broken upload is not tried again, although the
    // fault is set for six uploads.
    const int cuts = server.Count("cut");
    ASSERT_EQ(Connect(), 0);
    EXPECT_NE(ftp.transfer("QTRW_A.DAT", "QTRW_A.TMP", 0, 1, 0), 0);
    ftp.disconnect();
    EXPECT_EQ(server.Count("cut") - cuts, c.faults.contains("drop_stor") ? 1 : 0);
  }
  EXPECT_NE(ftp.transfer("QTRW_NONE.DAT", "QTRW_NONE.TMP", 0, 1, 0), 0) << "no session";
  ASSERT_EQ(Connect(), 0);
  // Faults are cleared and a session is open, so the missing local file is the one reason left to
  // fail. The check below makes sure that no empty remote file was created on the way.
  server.SetFaults({});
  EXPECT_NE(ftp.transfer("QTRW_NONE.DAT", "QTRW_NONE.TMP", 0, 1, 0), 0) << "no local file";
  EXPECT_FALSE(fs::exists(Exported("QTRW_NONE.TMP")));
}

TEST_F(FtpServicesTest, AStalledUploadEndsAtTheWaitingLimit) {
  // The server stalls the upload while the session's limit is one second, so the call has to come
  // back with a failure by itself.
  server.SetFaults({{"stall_stor", true}});
  ASSERT_EQ(Connect("/home/export/", 1, 1), 0);
  WriteBytes("QTRW_A.DAT", SampleBytes("a"));
  EXPECT_NE(ftp.transfer("QTRW_A.DAT", "QTRW_A.TMP", 0, 1, 0), 0);
}

// A download whose data connection opens and then carries nothing ends at
// the waiting limit, and with a limit of 0 at the host's default stall limit
// (lowered here from its 60 seconds so that the test waits seconds).
TEST_F(FtpServicesTest, AStalledDownloadEndsAtTheWaitingLimit) {
  // Starts from the options now in force, so that the stall limit changes and the fixture's
  // settings for echo and interaction stay.
  hostlib::HostOptions options = hostlib::Options();
  options.defaultStallSeconds = 2;
  hostlib::Configure(options);
  // With 2 the limit comes from the connect; with 0 it comes from defaultStallSeconds, also 2
  // here. Both rounds should therefore end after a few seconds.
  for (const int32_t limit : {2, 0}) {
    SCOPED_TRACE(limit);
    WriteBytes(Imported("123456_braki.kdw"), SampleBytes("request"));
    server.SetFaults({{"stall_retr", true}});
    ASSERT_EQ(Connect("/home/import/", 1, limit), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(ftp.transfer("", "123456_braki.kdw", 1, 1, 1), 0);
    // Ended by the lowered limit, not by the 60 seconds it replaces.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // No earlier local file existed, so a failed download must not have created one, not even an
    // empty one.
    EXPECT_FALSE(fs::exists("123456_braki.kdw"));
    ftp.disconnect();
  }
}

// A download that stops moving part-way ends at the waiting limit counted
// from its last byte (checked about once a second), not later.
TEST_F(FtpServicesTest, ADownloadThatStopsMovingEndsAtTheLimitAfterItsLastByte) {
  // A quarter of the file arrives before the stall, so data has already moved when the wait
  // begins. That tells this case from a download that never starts.
  WriteBytes(Imported("123456_braki.kdw"), std::string(200000, '1'));
  server.SetFaults({{"stall_retr_after", 50000}});
  ASSERT_EQ(Connect("/home/import/", 1, 2), 0);
  hostlib::HostOptions options;
  options.echo = true;
  options.interactive = false;
  hostlib::Configure(options);
  ::testing::internal::CaptureStderr();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_NE(ftp.transfer("", "123456_braki.kdw", 1, 1, 1), 0);
  const auto took = std::chrono::steady_clock::now() - started;
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("the transfer stopped moving"), std::string::npos) << printed;
  // Two seconds of silence plus up to one more until the next check make about three, which leaves
  // some room below 4.5 for a slow machine.
  EXPECT_LT(took, std::chrono::milliseconds(4500)) << "the limit is 2 s";
  EXPECT_FALSE(fs::exists("123456_braki.kdw"));
  EXPECT_FALSE(fs::exists("123456_braki.kdw.part"));
}

// The limit bounds each answer, not the whole login: a server that answers
// every command within the limit can be logged into however many commands
// the login takes.
TEST_F(FtpServicesTest, ASlowServerThatAnswersWithinTheLimitCanBeUsed) {
  // Each answer comes a second late against a limit of two. Three answers in a row already take
  // longer than the limit, so a limit on the login as a whole would fail here.
  server.SetFaults({{"answer_delay", 1.0}});
  ASSERT_EQ(Connect("/home/export/", 1, 2), 0);
  SendAndRename("QTRW_A.DAT", SampleBytes("a"));
  EXPECT_EQ(ReadBytes(Exported("QTRW_A.DAT")), SampleBytes("a"));
}

TEST_F(FtpServicesTest, RenameReportsWhetherTheFileHasItsName) {
  ASSERT_EQ(Connect(), 0);
  WriteBytes(Exported("QTRW_A.TMP"), "a");
  // RNFR and RNTO are the two steps of a rename, and each is refused in turn. Each SetFaults call
  // replaces the faults before it, so the second round meets a refused RNTO alone.
  server.SetFaults({{"refuse_rnfr", true}});
  EXPECT_EQ(ftp.rename("QTRW_A.TMP", "QTRW_A.DAT"), 0);
  server.SetFaults({{"refuse_rnto", true}});
  EXPECT_EQ(ftp.rename("QTRW_A.TMP", "QTRW_A.DAT"), 0);
  server.SetFaults({});
  EXPECT_EQ(ftp.rename("QTRW_NONE.TMP", "QTRW_NONE.DAT"), 0) << "no such remote file";
  EXPECT_EQ(ftp.rename("QTRW_A.TMP", "QTRW_A.DAT\r\nDELE x"), 0) << "a second command smuggled in";
  // Checked before the rename that is meant to work, so that a file made by one of the failed
  // attempts is noticed. The success below in turn shows that those attempts left the temporary
  // file in place.
  EXPECT_FALSE(fs::exists(Exported("QTRW_A.DAT")));
  EXPECT_NE(ftp.rename("QTRW_A.TMP", "QTRW_A.DAT"), 0);
  EXPECT_EQ(ReadBytes(Exported("QTRW_A.DAT")), "a");
}

// A rename is done only when the server holds the new name with the bytes
// sent; a server that does not know SIZE is taken at its RNTO.
TEST_F(FtpServicesTest, ARenameIsDoneOnlyWhenTheServerKeepsTheFile) {
  struct Case {
    const char* what;
    nlohmann::json faults;
    bool renamed;
  } cases[] = {
      {"AnHonestServer", nlohmann::json::object(), true},
      {"RntoAnswered250WithoutRenaming", {{"fake_rnto", true}}, false},
      {"PartOfTheFileKept", {{"short_rnto", 3}}, false},
      {"NoSizeCommand", {{"no_size", true}}, true},
  };
  ASSERT_EQ(Connect(), 0);
  for (const Case& c : cases) {
    const std::string name = std::string("QTRW_") + c.what + ".DAT";
    const std::string temporary = std::string("QTRW_") + c.what + ".TMP";
    // The name is built from the case, so the four uploads of this one session do not overwrite
    // each other.
    WriteBytes(name, SampleBytes(c.what));
    // The upload runs without faults and the case's faults follow it, so it is the rename alone
    // that meets them.
    server.SetFaults({});
    ASSERT_EQ(ftp.transfer(name.c_str(), temporary.c_str(), 0, 1, 0), 0) << c.what;
    server.SetFaults(c.faults);
    EXPECT_EQ(ftp.rename(temporary.c_str(), name.c_str()) != 0, c.renamed) << c.what;
  }
  server.SetFaults({});
  EXPECT_EQ(ReadBytes(Exported("QTRW_AnHonestServer.DAT")), SampleBytes("AnHonestServer"));
  // This server answered that the rename was done but kept the temporary name, which is why the
  // answer by itself is not enough.
  EXPECT_TRUE(fs::exists(Exported("QTRW_RntoAnswered250WithoutRenaming.TMP")));
}

TEST_F(FtpServicesTest, AFailedRequestDoesNotSpoilTheNextOne) {
  ASSERT_EQ(Connect(), 0);
  // A failed download, a refused upload and a refused rename follow one another in a single
  // session. The connect is not repeated, so the last upload works only if none of them left the
  // session in a bad state.
  EXPECT_NE(ftp.transfer("", "missing.kdw", 1, 1, 1), 0);
  server.SetFaults({{"refuse_stor", {1}}});
  WriteBytes("QTRW_A.DAT", "a");
  EXPECT_NE(ftp.transfer("QTRW_A.DAT", "QTRW_A.TMP", 0, 1, 0), 0);
  server.SetFaults({{"refuse_rnto", true}});
  // Setting refuse_rnto has lifted the refusal of uploads, so this transfer has to succeed before
  // the rename can fail.
  ASSERT_EQ(ftp.transfer("QTRW_A.DAT", "QTRW_A.TMP", 0, 1, 0), 0);
  EXPECT_EQ(ftp.rename("QTRW_A.TMP", "QTRW_A.DAT"), 0);
  server.SetFaults({});
  SendAndRename("QTRW_B.DAT", "b");
  EXPECT_EQ(ReadBytes(Exported("QTRW_B.DAT")), "b");
  EXPECT_EQ(ReadBytes(Exported("QTRW_A.TMP")), "a");
}

TEST_F(FtpServicesTest, ChangeFolderNeedsAnExistingFolder) {
  ASSERT_EQ(Connect(), 0);
  EXPECT_NE(ftp.changeFolder("/home/nowhere/", 1), 0);
  // A failed change keeps the session in its folder.
  SendAndRename("QTRW_A.DAT", "a");
  EXPECT_EQ(ReadBytes(Exported("QTRW_A.DAT")), "a");
  // Given without the trailing slash, and taken all the same. The file sent next lands in the
  // import folder, which proves that the session moved.
  ASSERT_EQ(ftp.changeFolder("/home/import", 1), 0);
  SendAndRename("QTRW_B.DAT", "b");
  EXPECT_EQ(ReadBytes(Imported("QTRW_B.DAT")), "b");
}

// A download lands under its name only when complete; otherwise neither a
// partial file nor a changed earlier file is left.
TEST_F(FtpServicesTest, ADownloadLandsOnlyWhenComplete) {
  const std::string earlier = "earlier request\r\n";
  const std::string name = "123456_braki.kdw";
  struct Case {
    const char* what;
    nlohmann::json faults;
    bool remoteExists;
    int overwrite;
  };
  // Each case fails for its own reason while a local file of the same name exists. The cut after
  // 100 bytes falls inside the 426 bytes of this sample.
  const std::vector<Case> cases = {
      {"connection dropped in the middle", {{"drop_retr_names", {"*_braki.kdw"}}, {"drop_after_bytes", 100}}, true, 1},
      {"no such remote file", nlohmann::json::object(), false, 1},
      {"a local file that may not be replaced", nlohmann::json::object(), true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the remote file of the case before, without which the case of the missing file would
    // find one.
    fs::remove(Imported(name));
    if (c.remoteExists) WriteBytes(Imported(name), SampleBytes("request"));
    WriteBytes(name, earlier);
    server.SetFaults(c.faults);
    const int cuts = server.Count("cut");
    ASSERT_EQ(Connect("/home/import/"), 0);
    EXPECT_NE(ftp.transfer("", name.c_str(), 1, 1, c.overwrite), 0);
    ftp.disconnect();
    EXPECT_EQ(server.Count("cut") - cuts, c.faults.contains("drop_retr_names") ? 1 : 0);
    EXPECT_EQ(ReadBytes(name), earlier);
    // Lists the whole work folder instead of asking for particular names, so a leftover under any
    // temporary name fails the comparison.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(work.path())) files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{name});
  }
  // With the local file gone, the same overwrite value of 0 that failed in the third case now
  // succeeds: it forbids replacing a file, not creating one.
  fs::remove(name);
  server.SetFaults({});
  ASSERT_EQ(Connect("/home/import/"), 0);
  ASSERT_EQ(ftp.transfer("", name.c_str(), 1, 1, 0), 0);
  EXPECT_EQ(ReadBytes(name), SampleBytes("request"));
}

TEST_F(FtpServicesTest, ADownloadMayGoUnderAnotherLocalName) {
  WriteBytes(Imported("123456_braki.kdw"), "20240105\r\n");
  ASSERT_EQ(Connect("/home/import/"), 0);
  // When a local name is given, the download is stored under it, and no second copy may appear
  // under the remote name.
  ASSERT_EQ(ftp.transfer("copy.kdw", "123456_braki.kdw", 1, 1, 1), 0);
  EXPECT_EQ(ReadBytes("copy.kdw"), "20240105\r\n");
  EXPECT_FALSE(fs::exists("123456_braki.kdw"));
}

// A server that offers TLS is spoken to over TLS, control and data alike,
// once its certificate is trusted; an untrusted certificate is refused.
TEST(FtpTls, TlsWhenTheServerOffersIt) {
  // Does without the fixture, because the server has to be started with TLS on; the options and
  // the folders are set up here instead.
  FtpServices ftp;
  hostlib::HostOptions options;
  options.echo = false;
  options.interactive = false;
  hostlib::Configure(options);
  FtpTestServer::Options serverOptions;
  serverOptions.tls = true;
  FtpTestServer server(serverOptions);
  fs::create_directories(server.root() / "home" / "export");
  TempFolder work{"veldra-work"};
  CurrentFolder inWork{work.path()};
  WriteBytes("QTRW_A.DAT", SampleBytes("a"));
  // Called twice with the same arguments, so that the trusted certificate is the one difference
  // between the refusal and the success.
  auto connect = [&] {
    return ftp.connect(server.address().c_str(), server.user().c_str(), server.password().c_str(), "/home/export/", 1,
                       1, 5);
  };

  EXPECT_NE(connect(), 0) << "a certificate that nobody trusts";
  EXPECT_EQ(server.Count("login"), 0) << "no password sent before the server was trusted";

  ::setenv("VELDRA_FTP_CA_FILE", server.certificate().c_str(), 1);
  // The results are kept and checked after the variable is unset, so that no failing check can
  // leave the setting behind for later tests.
  const int connected = connect();
  const int sent = ftp.transfer("QTRW_A.DAT", "QTRW_A.TMP", 0, 1, 0);
  const int renamed = ftp.rename("QTRW_A.TMP", "QTRW_A.DAT");
  ftp.disconnect();
  ::unsetenv("VELDRA_FTP_CA_FILE");
  EXPECT_EQ(connected, 0);
  EXPECT_EQ(sent, 0);
  EXPECT_NE(renamed, 0);
  EXPECT_EQ(ReadBytes(server.root() / "home" / "export" / "QTRW_A.DAT"), SampleBytes("a"));
  // One AUTH for each of the two connects; the first got that far and ended before the login. PROT
  // is the command that sets the protection of the data connections.
  EXPECT_GE(server.CountCommands("AUTH"), 2);
  EXPECT_GE(server.CountCommands("PROT"), 1);
}

// The server's own answer, not the FTP client's inner workings, says why a
// request failed, in passive and in active mode.
TEST_F(FtpServicesTest, AFailureCarriesTheServersAnswer) {
  hostlib::HostOptions options;
  options.echo = true;
  options.interactive = false;
  hostlib::Configure(options);
  WriteBytes("QTRW_A.DAT", SampleBytes("a"));
  for (const uint32_t passive : {1u, 0u}) {
    SCOPED_TRACE(passive);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(Connect("/home/export/", passive, 5), 0);
    // Set after the login and before the step it refuses, so that each of the two messages has one
    // known cause.
    server.SetFaults({{"refuse_stor_names", {"QTRW_*"}}});
    EXPECT_NE(ftp.transfer("QTRW_A.DAT", "QTRW_A.TMP", 0, 1, 0), 0);
    server.SetFaults({{"refuse_rnfr", true}});
    // Puts the file there directly, since uploads of QTRW names are still refused or have just
    // been. The rename then fails by the server's refusal and not for want of a file.
    WriteBytes(Exported("QTRW_B.TMP"), "b");
    EXPECT_EQ(ftp.rename("QTRW_B.TMP", "QTRW_B.DAT"), 0);
    server.SetFaults({});
    ftp.disconnect();
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("FTP upload failed: the server answered 550 Upload refused by the test."), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("FTP rename failed: the server answered 550 Rename refused by the test."), std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("QUOT"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("sa_addr"), std::string::npos) << printed;
  }
}

// The missing-days file is a few lines: a download of more than 1 MiB is
// refused, with a message, and leaves the earlier local file as it was.
TEST_F(FtpServicesTest, ADownloadOfMoreThanOneMebibyteIsRefused) {
  hostlib::HostOptions options;
  options.echo = true;
  options.interactive = false;
  hostlib::Configure(options);
  const std::string name = "123456_braki.kdw";
  const std::string earlier = "20240105\r\n";
  struct Case {
    std::size_t size;
    bool taken;
  };
  // The limit is tried from both sides: 1048577 bytes and 8388608 bytes are refused, and exactly
  // 1048576 bytes are taken.
  for (const Case& c : {Case{(1u << 20) + 1, false}, Case{8u << 20, false}, Case{1u << 20, true}}) {
    SCOPED_TRACE(c.size);
    WriteBytes(Imported(name), std::string(c.size, '7'));
    WriteBytes(name, earlier);
    ASSERT_EQ(Connect("/home/import/"), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ftp.transfer("", name.c_str(), 1, 1, 1) == 0, c.taken);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    ftp.disconnect();
    // The sizes tell the outcomes apart: a refused download leaves the 10 bytes of the earlier
    // file, an accepted one the full size of the remote file.
    EXPECT_EQ(ReadBytes(name).size(), c.taken ? c.size : earlier.size());
    EXPECT_FALSE(fs::exists(name + ".part"));
    if (!c.taken) {
      EXPECT_NE(printed.find("larger than 1048576 bytes"), std::string::npos) << printed;
    }
  }
}

// With VELDRA_FTP_REQUIRE_TLS set, a server that refuses AUTH never sees the
// user name or the password; without it, such a server is used in plain FTP.
TEST_F(FtpServicesTest, RequiredTlsEndsTheConnectionBeforeTheLogin) {
  hostlib::HostOptions options;
  options.echo = true;
  options.interactive = false;
  hostlib::Configure(options);
  ::setenv("VELDRA_FTP_REQUIRE_TLS", "1", 1);
  ::testing::internal::CaptureStderr();
  // The result and the output are taken before the variable is unset and the checks begin, so the
  // setting ends here whatever the checks find.
  const int connected = Connect("/home/export/", 1, 5);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  ::unsetenv("VELDRA_FTP_REQUIRE_TLS");
  EXPECT_NE(connected, 0);
  EXPECT_GE(server.CountCommands("AUTH"), 1);
  // Neither command may have been sent: the connection has to end after the refused AUTH and
  // before the login starts.
  EXPECT_EQ(server.CountCommands("USER") + server.CountCommands("PASS"), 0);
  EXPECT_NE(printed.find("TLS is required"), std::string::npos) << printed;
  // Matches any reply that begins with 5, the class of permanent refusals in FTP, so the exact
  // code is left to the server.
  EXPECT_NE(printed.find("the server answered 5"), std::string::npos) << printed;
  EXPECT_EQ(printed.find(server.password()), std::string::npos) << printed;
  ::setenv("VELDRA_FTP_REQUIRE_TLS", "0", 1);
  EXPECT_EQ(Connect("/home/export/", 1, 5), 0) << "0 requires nothing";
  ::unsetenv("VELDRA_FTP_REQUIRE_TLS");
}

// Debian's vsftpd, as chains run it: passive and active, plain and over TLS,
// with and without a bandwidth limit.
struct VsftpdCase {
  const char* name;
  bool passive;
  bool tls;
  // 0 runs the server without a bandwidth limit and also makes the test send six files instead of
  // one.
  long bytesPerSecond;
  std::size_t fileBytes;
  // The waiting limit in seconds handed to the connect. In the bandwidth cases it is shorter than
  // the transfer takes.
  int32_t limit;
};

// Repeats the exchange against vsftpd, once for each VsftpdCase. The server is held by pointer
// because its options come from the parameter and it is started only once the machine is known to
// have what it needs.
class Vsftpd : public ::testing::TestWithParam<VsftpdCase> {
 protected:
  void SetUp() override {
    // The skip leaves SetUp at once with the reason as its message; server stays null then, and
    // the test body does not run.
    if (const std::string why = VsftpdTestServer::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    VsftpdTestServer::Options serverOptions;
    serverOptions.tls = GetParam().tls;
    serverOptions.bytesPerSecond = GetParam().bytesPerSecond;
    server = std::make_unique<VsftpdTestServer>(serverOptions);
    server->MakeFolder("home/export");
    server->MakeFolder("home/import");
    hostlib::HostOptions options;
    options.echo = true;
    options.interactive = false;
    hostlib::Configure(options);
    // Set before any connect, since an untrusted certificate is refused. TearDown unsets it in
    // every case, so the plain cases that follow do not inherit it.
    if (GetParam().tls) ::setenv("VELDRA_FTP_CA_FILE", server->certificate().c_str(), 1);
    ftp.setup(1, 0);
  }
  void TearDown() override {
    ftp.disconnect();
    ::unsetenv("VELDRA_FTP_CA_FILE");
  }
  int Connect(const std::string& folder) {
    return ftp.connect(server->address().c_str(), server->user().c_str(), server->password().c_str(), folder.c_str(),
                       GetParam().passive ? 1 : 0, 0, GetParam().limit);
  }
  static std::string Bytes(const std::string& tag, std::size_t size) {
    // Starts with the sample and pads it with values from 0 to 250 that depend on the position,
    // zero bytes and line ends among them. For the tag QTRW_0.DAT the sample has 429 bytes, and
    // the first one added is 429 * 7919 % 251 = 217. Lost or shifted bytes therefore show in the
    // comparison.
    std::string bytes = SampleBytes(tag);
    while (bytes.size() < size) bytes += static_cast<char>(bytes.size() * 7919 % 251);
    return bytes.substr(0, size);
  }

  FtpServices ftp;
  std::unique_ptr<VsftpdTestServer> server;
  TempFolder work{"veldra-work"};
  CurrentFolder inWork{work.path()};
};

// Files go up under a temporary name and are renamed, the request comes
// down: every upload arrives whole (over TLS 1.3 too, where a data
// connection closed with the server's session tickets unread was reset and
// the upload lost), and one that moves at the server's pace arrives however
// long it takes beside the waiting limit.
TEST_P(Vsftpd, TheExchangeArrivesWhole) {
  const VsftpdCase& c = GetParam();
  const fs::path sent = server->root() / "home" / "export";
  WriteBytes(server->root() / "home" / "import" / "123456_braki.kdw", "20240105\r\n");
  ::testing::internal::CaptureStderr();
  const int connected = Connect("/home/export/");
  std::vector<std::string> names;
  // Guarded by an if and not by an ASSERT, because the capture of standard error has to be ended
  // below whether or not the connect worked.
  if (connected == 0) {
    // At the limited rate one file of 1000000 bytes already takes about four seconds; without a
    // limit six files check that repeated transfers in one session all arrive.
    const int files = c.bytesPerSecond > 0 ? 1 : 6;
    for (int i = 0; i < files; ++i) {
      const std::string name = "QTRW_" + std::to_string(i) + ".DAT";
      WriteBytes(name, Bytes(name, c.fileBytes));
      // EXPECT lets the loop go on after a failure, so the output is still collected and can be
      // shown with the checks further down.
      EXPECT_EQ(ftp.transfer(name.c_str(), (name + ".TMP").c_str(), 0, 1, 0), 0) << name;
      EXPECT_NE(ftp.rename((name + ".TMP").c_str(), name.c_str()), 0) << name;
      names.push_back(name);
    }
    EXPECT_EQ(ftp.changeFolder("/home/import/", 1), 0);
    EXPECT_EQ(ftp.transfer("", "123456_braki.kdw", 1, 1, 1), 0);
  }
  ftp.disconnect();
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed.find(server->password()), std::string::npos) << printed;
  // The one combination the host does not carry out: the connect itself has to fail with a
  // message, before any file reaches the server. The checks after this block are for exchanges
  // that ran.
  if (c.tls && !c.passive) {
    EXPECT_NE(connected, 0) << "refused up front";
    EXPECT_NE(printed.find("cannot carry active-mode transfers over TLS"), std::string::npos) << printed;
    EXPECT_TRUE(fs::is_empty(sent));
    return;
  }
  ASSERT_EQ(connected, 0) << printed;
  // Echo is on, so an exchange without trouble has to be silent; any warning fails the test and is
  // shown.
  EXPECT_EQ(printed, "");
  // Compared inside EXPECT_TRUE, so that a mismatch prints the file's name and not up to a million
  // bytes of content.
  for (const std::string& name : names) EXPECT_TRUE(ReadBytes(sent / name) == Bytes(name, c.fileBytes)) << name;
  EXPECT_EQ(ReadBytes("123456_braki.kdw"), "20240105\r\n");
  // Shows in the server's own log that TLS was asked for, as the files would arrive whole over a
  // plain connection too.
  if (c.tls) {
    EXPECT_NE(server->Log().find("AUTH"), std::string::npos);
  }
}

// The values follow the order of the fields in VsftpdCase, where passive stands before tls;
// swapping the two would still compile. The name becomes part of the test's name, so it has to be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Modes, Vsftpd,
                         ::testing::Values(VsftpdCase{"Passive", true, false, 0, 300000, 5},
                                           VsftpdCase{"Active", false, false, 0, 300000, 5},
                                           VsftpdCase{"PassiveTls", true, true, 0, 300000, 5},
                                           VsftpdCase{"ActiveTls", false, true, 0, 300000, 5},
                                           // 1 MB at 250 kB/s: 4 s of transfer against a waiting limit of 2 s.
                                           VsftpdCase{"BandwidthLimit", true, false, 250000, 1000000, 2},
                                           VsftpdCase{"BandwidthLimitTls", true, true, 250000, 1000000, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veldra
