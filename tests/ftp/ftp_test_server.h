// A real FTP server for the tests (ftp_test_server.py on pyftpdlib), started
// on 127.0.0.1 on a port the system picks, in a folder of its own, with a
// user and password of the test's own; stopped when the object goes.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace veldra::testing {

// A temporary folder, removed with everything in it.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "veldra-test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Makes `folder` the process's current folder (the host's "current
// folder") while it lives.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::filesystem::path& folder);
  ~CurrentFolder();
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

// Whole contents of a file ("" when it cannot be read).
std::string ReadBytes(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, const std::string& bytes);

class FtpTestServer {
 public:
  struct Options {
    std::string user = "kdw-test";
    std::string password = "Pw-7rq!secret";
    bool tls = false;  // offer AUTH TLS with a self-signed certificate
  };

  FtpTestServer();
  explicit FtpTestServer(Options options);
  ~FtpTestServer();
  FtpTestServer(const FtpTestServer&) = delete;
  FtpTestServer& operator=(const FtpTestServer&) = delete;

  // "127.0.0.1:<port>", the form of `serwerFTP`.
  std::string address() const;
  int port() const { return port_; }
  const std::string& user() const { return options_.user; }
  const std::string& password() const { return options_.password; }
  // The user's home folder on the server: the server's root folder "/".
  const std::filesystem::path& root() const { return root_; }
  // The certificate a TLS server presents (PEM), for the client to trust.
  std::filesystem::path certificate() const;

  // Faults of the control file (see ftp_test_server.py), read by the server
  // at every command.
  void SetFaults(const nlohmann::json& faults);

  // What the server saw, one object per event, in order.
  std::vector<nlohmann::json> Events() const;
  int Count(const std::string& event) const;
  int CountCommands(const std::string& command) const;

  // Stops the server; its port then has nobody listening.
  void Stop();

 private:
  void Start();

  Options options_;
  TempFolder folder_{"veldra-ftp"};
  std::filesystem::path root_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace veldra::testing
