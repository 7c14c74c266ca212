// The host's one FTP session: a single control connection, kept from the
// connect to the disconnect and used for every upload, rename, change of
// folder and download in between. Only a failed request closes it; the next
// request then logs in again and enters the session's folder. Linux speaks
// FTP through libcurl (ftp_session.cpp, loaded as curl_library.h says), Windows through the system's own
// client, WinINet (ftp_session_wininet.cpp); both behave alike.
//
// Behaviour the module's exchange relies on:
// - Connect logs in and enters the upload folder at once, so a wrong
//   password, an unknown server or a missing folder is a failed connect.
// - Every transfer works in the session's remote folder: the upload folder
//   after the connect, the folder of the last successful change of folder
//   after that. An upload replaces a remote file of the same name.
// - A download is written under a temporary local name ("<name>.part") and
//   given its final name only when it is complete; a failed download leaves
//   no file behind and an earlier file of the final name untouched.
// - Passive or active mode as the settings say.
// - The waiting limit is in seconds: it bounds the connect, each wait for a
//   server's answer, and a transfer that moves no byte for that long.
//   0 (or less) is the default stall limit of 60 seconds, never for ever.
// - The password goes to the FTP client only as the login's password:
//   addresses carry no credentials, nothing is logged verbosely, and the
//   failure texts printed to standard error are checked not to contain it.
// - With libcurl, TLS is used whenever the server offers it (AUTH TLS), for
//   the control and the data connection; a server without TLS is spoken to
//   in plain FTP. A server that offers TLS with a certificate that is not
//   trusted is refused. VELDRA_FTP_CA_FILE may name a file of extra trusted
//   certificates (PEM) for servers with a private certificate authority.
//   WinINet speaks plain FTP only: a server that demands TLS cannot be
//   reached from the Windows host.
#pragma once

#include <string>

#if !defined(_WIN32)
#include <curl/curl.h>

#include <functional>
#include <memory>
#endif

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

  bool connected() const;

 private:
  ConnectSettings settings_;

#if defined(_WIN32)
  // Logs in again after a failed request, and enters the session's folder.
  bool Reconnect(const char* operation);
  bool LogIn(const char* operation);
  // Reports a failed request on standard error and closes the connection.
  void Fail(const char* operation);
  void CloseConnection();

  void* internet_ = nullptr;    // the WinINet session
  void* connection_ = nullptr;  // the FTP connection, null after a failure
  bool connected_ = false;      // between a successful Connect and Disconnect
  std::string host_;
  unsigned short port_ = 21;
  std::string folder_;  // the session's remote folder, as the server was told
#else
  using Configure = std::function<void(CURL*)>;
  // One request on the session's handle: the common options, the address
  // and what `configure` adds. Reports a failure to standard error.
  bool Perform(const char* operation, const std::string& url, const Configure& configure);
  void ApplyCommonOptions();
  void ReportFailure(const char* operation, CURLcode code) const;
  std::string FolderUrl(const std::string& folderPath) const;

  struct HandleCleanup {
    void operator()(CURL* handle) const;
  };
  std::unique_ptr<CURL, HandleCleanup> handle_;
  std::string authority_;
  std::string folderPath_;  // address path of the session's remote folder
  char error_[CURL_ERROR_SIZE] = {};
#endif
};

// The session of the host process.
Session& TheSession();

}  // namespace veldra::hostlib::ftp
