// A shop's current folder and a configured host, and with them a real FTP
// server on 127.0.0.1 with the chain's two folders, for tests that drive the
// FTP exchange and the missing-days file in-process.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "binding/host_binding.h"
#include "host/veldra_host.h"
#include "platform/platform.h"
#include "tests/ftp/ftp_test_server.h"
#include "tests/support/empty_books.h"
#include "tests/support/files.h"
#include "tests/support/host_setup.h"

namespace kdwexport::testing {

// The settings of the exchange as a test writes them into "KDW.ini".
struct ShopSettings {
  std::string server;
  std::string user;
  std::string password;
  std::string uploadFolder = "/home/export/";
  std::string downloadFolder = "/home/import/";
  std::string shopCode = "123456";
  std::string lastReport;  // DataRaportu; empty: no key
};

// A shop's current folder with its "KDW.ini" and a configured host, without
// a server: for tests that do not reach the network.
class ShopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(books());
    WriteEmptyBooks(books());
    options.books = books().string();
    options.echo = false;
    options.interactive = false;
    options.now = hostlib::Clock{2024, 1, 10, 12, 0, 0};
    RestartHost(options);
    WriteSettings();
  }

  void WriteSettings() {
    std::string ini = "[ParametryFTP]\r\nserwerFTP=" + settings.server + "\r\nuzytkownik=" + settings.user +
                      "\r\nhaslo=" + settings.password + "\r\nfolderDanychWysylanych=" + settings.uploadFolder +
                      "\r\nfolderDanychPobieranych=" + settings.downloadFolder +
                      "\r\ntrybPasywny=1\r\nlimitCzekania=10\r\n[NazwaPliku]\r\nkod_KDW_sklepu=" + settings.shopCode +
                      "\r\nkodSklepu=" + settings.shopCode + "\r\n";
    if (!settings.lastReport.empty()) ini += "[OstatniRaport]\r\nDataRaportu=" + settings.lastReport + "\r\n";
    WriteBytes(work.path() / "KDW.ini", ini);
  }

  std::filesystem::path books() const { return work.path() / "books"; }
  bool IsLocal(const std::string& name) const { return std::filesystem::exists(work.path() / name); }

  // Names in a folder that start with `prefix`, sorted.
  static std::vector<std::string> Names(const std::filesystem::path& folder, const std::string& prefix = "") {
    return testing::FilesStartingWith(folder, prefix);
  }

  std::vector<hostlib::ShownMessage> Shown(const std::string& kind) const { return MessagesOfKind(kind); }

  TempFolder work{"veldra-shop"};
  CurrentFolder inWork{work.path()};
  hostlib::HostOptions options;
  ShopSettings settings;
};

// The shop with a real FTP server on 127.0.0.1 that holds the chain's two
// folders, its address and login in the settings.
class TransferTest : public ShopTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(server.root() / "home" / "export");
    std::filesystem::create_directories(server.root() / "home" / "import");
    settings.server = server.address();
    settings.user = server.user();
    settings.password = server.password();
    ShopTest::SetUp();
  }

  // After every test: each pending file that is gone from the current folder
  // is on the server under its own name with the same bytes, and each one
  // still here is unchanged. No file is lost.
  void TearDown() override {
    for (const auto& [name, bytes] : pending) {
      SCOPED_TRACE(name);
      if (std::filesystem::exists(work.path() / name))
        EXPECT_TRUE(ReadBytes(work.path() / name) == bytes) << "a pending file was changed";
      else
        EXPECT_TRUE(ReadBytes(Exported(name)) == bytes) << "deleted here, but not on the server under its name";
    }
  }

  // A pending export file in the current folder, with bytes of its own.
  void AddPending(const std::string& name) {
    std::string bytes = "INFO|" + name + "|\r\n";
    while (bytes.size() < 2000) bytes += "TOW|" + std::to_string(bytes.size()) + "|\x8F\x92|\r\n";
    WriteBytes(work.path() / name, bytes);
    pending[name] = bytes;
  }

  std::filesystem::path Exported(const std::string& name) const { return server.root() / "home" / "export" / name; }
  std::filesystem::path Imported(const std::string& name) const { return server.root() / "home" / "import" / name; }

  FtpTestServer server;
  std::map<std::string, std::string> pending;
};

}  // namespace kdwexport::testing
