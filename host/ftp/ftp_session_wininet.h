// The host's one FTP session on Windows, through the system's FTP client
// (WinINet): one control connection, kept from the connect to the
// disconnect and used for every upload, rename, change of folder and
// download in between. Only a failed request closes it; the next request
// then logs in again and enters the session's folder.
//
// It behaves as the libcurl session of the Linux host (ftp_session.h):
// - Connect logs in and enters the upload folder at once, so a wrong
//   password, an unknown server or a missing folder is a failed connect.
// - Every transfer works in the session's remote folder. An upload replaces
//   a remote file of the same name.
// - A download is written under a temporary local name ("<name>.part") and
//   given its final name only when it is complete; a failed download leaves
//   no file behind and an earlier file of the final name untouched.
// - The waiting limit is in seconds: it bounds the connect, each wait for a
//   server's answer and a transfer whose data stops moving for that long;
//   0 (or less) is the default stall limit of 60 seconds.
// - Passive or active mode as the settings say.
// - The password goes to the system only as the login's password; the
//   failure texts printed to standard error never contain it.
// WinINet speaks plain FTP only: a server that demands TLS cannot be
// reached from the Windows host.
#pragma once

#include <string>

namespace veldra::hostlib::ftp {

struct ConnectSettings {
  std::string server;  // "host" or "host:port"
  std::string user;
  std::string password;
  std::string uploadFolder;
  bool passive = true;
  long waitLimitSeconds = 0;
};

class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Closes any earlier session, logs in and enters the upload folder.
  bool Connect(const ConnectSettings& settings);
  bool Upload(const std::string& local, const std::string& remote, bool binary);
  bool Download(const std::string& remote, const std::string& local, bool binary, bool replaceLocal);
  bool Rename(const std::string& from, const std::string& to);
  bool ChangeFolder(const std::string& folder);
  // Logs out and closes the control connection; harmless when not connected.
  void Disconnect();

  bool connected() const { return connected_; }

 private:
  // Logs in again after a failed request, and enters the session's folder.
  bool Reconnect(const char* operation);
  bool LogIn(const char* operation);
  // Reports a failed request on standard error and closes the connection.
  void Fail(const char* operation);
  void CloseConnection();

  void* internet_ = nullptr;    // the WinINet session
  void* connection_ = nullptr;  // the FTP connection, null after a failure
  bool connected_ = false;      // between a successful Connect and Disconnect
  ConnectSettings settings_;
  std::string host_;
  unsigned short port_ = 21;
  std::string folder_;  // the session's remote folder, as the server was told
};

// The session of the host process.
Session& TheSession();

}  // namespace veldra::hostlib::ftp
