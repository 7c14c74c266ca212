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

// What the tests need of an FTP server on 127.0.0.1, whichever it is.
class TestFtpServer {
 public:
  virtual ~TestFtpServer() = default;
  // "127.0.0.1:<port>", the form of `serwerFTP`.
  virtual std::string address() const = 0;
  virtual const std::string& user() const = 0;
  virtual const std::string& password() const = 0;
  // The folder the login lands in, the server's "/".
  virtual const std::filesystem::path& root() const = 0;
  // The certificate a TLS server presents (PEM), for the client to trust.
  virtual std::filesystem::path certificate() const = 0;
  // Makes a folder below root() that the server may write into.
  virtual void MakeFolder(const std::filesystem::path& below) const = 0;
  virtual void Stop() = 0;
};

class FtpTestServer : public TestFtpServer {
 public:
  struct Options {
    std::string user = "kdw-test";
    std::string password = "Pw-7rq!secret";
    bool tls = false;  // offer AUTH TLS with a self-signed certificate
  };

  FtpTestServer();
  explicit FtpTestServer(Options options);
  ~FtpTestServer() override;
  FtpTestServer(const FtpTestServer&) = delete;
  FtpTestServer& operator=(const FtpTestServer&) = delete;

  std::string address() const override;
  int port() const { return port_; }
  const std::string& user() const override { return options_.user; }
  const std::string& password() const override { return options_.password; }
  // The user's home folder on the server: the server's root folder "/".
  const std::filesystem::path& root() const override { return root_; }
  std::filesystem::path certificate() const override;
  void MakeFolder(const std::filesystem::path& below) const override;

  // Faults of the control file (see ftp_test_server.py), read by the server
  // at every command.
  void SetFaults(const nlohmann::json& faults);

  // What the server saw, one object per event, in order.
  std::vector<nlohmann::json> Events() const;
  int Count(const std::string& event) const;
  int CountCommands(const std::string& command) const;

  // Stops the server; its port then has nobody listening.
  void Stop() override;

 private:
  void Start();

  Options options_;
  TempFolder folder_{"veldra-ftp"};
  std::filesystem::path root_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// Debian's vsftpd, started in the foreground on 127.0.0.1 on a free port,
// with its configuration, log and served folder in a folder of its own; its
// whole process group is stopped when the object goes. The login is the
// anonymous one with write rights (vsftpd's sessions run as the system's
// "ftp" user), so the server needs root: Available() says whether it can run.
class VsftpdTestServer : public TestFtpServer {
 public:
  struct Options {
    std::string password = "Pw-7rq!secret";  // the anonymous login's password
    bool tls = false;                        // offer AUTH TLS with a self-signed certificate made by openssl
    long bytesPerSecond = 0;                 // the server's bandwidth limit per session (0: none)
  };

  // Empty when vsftpd can run here, else why not.
  static std::string Unavailable();

  explicit VsftpdTestServer(Options options);
  ~VsftpdTestServer() override;
  VsftpdTestServer(const VsftpdTestServer&) = delete;
  VsftpdTestServer& operator=(const VsftpdTestServer&) = delete;

  std::string address() const override;
  const std::string& user() const override { return user_; }
  const std::string& password() const override { return options_.password; }
  const std::filesystem::path& root() const override { return root_; }
  std::filesystem::path certificate() const override;
  void MakeFolder(const std::filesystem::path& below) const override;
  void Stop() override;

  // vsftpd's log: every command and answer, and one line per transfer.
  std::string Log() const;

 private:
  bool Start(int port);

  Options options_;
  std::string user_ = "anonymous";
  TempFolder folder_{"veldra-vsftpd"};
  std::filesystem::path root_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace veldra::testing
