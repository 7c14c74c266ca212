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
// - A rename succeeds only when the server then holds the new name, and,
//   for a file that this session uploaded, with the bytes it sent: the
//   server is asked the new name's size (SIZE) after RNTO, so a server that
//   answers 250 to RNTO without renaming never has the local file deleted.
//   A server that does not know SIZE (500, 502) is taken at its RNTO.
// - A download is written under a temporary local name ("<name>.part") and
//   given its final name only when it is complete; a failed download leaves
//   no file behind and an earlier file of the final name untouched.
// - Passive or active mode as the settings say.
// - The waiting limit is in seconds and bounds waits, never progress: the
//   connect, each wait for a server's answer, and a transfer that moves no
//   byte for that long end at the limit; a transfer that keeps moving at the
//   server's pace goes on until it is done. 0 (or less) is the host's
//   default stall limit (HostOptions::defaultStallSeconds, 60 seconds unless
//   --stall-limit says otherwise), never for ever.
// - A download is at most kMostDownloadBytes long: a larger file is refused
//   and nothing is written under its name.
// - The password goes to the FTP client only as the login's password:
//   addresses carry no credentials, nothing is logged verbosely, and the
//   failure texts printed to standard error are checked not to contain it.
//   A failure text carries the server's own answer (code and text) where
//   the server gave one.
// - With libcurl, TLS is used whenever the server offers it (AUTH TLS), for
//   the control and the data connection; a server without TLS is spoken to
//   in plain FTP, unless VELDRA_FTP_REQUIRE_TLS is set (to anything but 0):
//   then a server that refuses AUTH is left before the user name and the
//   password are sent. A server that offers TLS with a certificate that is
//   not trusted is refused. VELDRA_FTP_CA_FILE may name a file of extra
//   trusted certificates (PEM) for servers with a private certificate
//   authority. libcurl cannot carry active-mode data connections over TLS:
//   an active-mode connect to a server that speaks TLS is refused with a
//   message saying so (passive mode works).
//   WinINet speaks plain FTP only: a server that demands TLS cannot be
//   reached from the Windows host, and with VELDRA_FTP_REQUIRE_TLS set it
//   connects to no server at all.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>

#if !defined(_WIN32)
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <vector>
#endif

namespace veldra::hostlib::ftp {

#if defined(_WIN32)
class BoundedCall;
#endif

// The largest file a download takes (the missing-days file is a few lines).
constexpr long long kMostDownloadBytes = 1 << 20;

// True when VELDRA_FTP_REQUIRE_TLS asks for TLS on every connection.
inline bool TlsRequired() {
  const char* required = std::getenv("VELDRA_FTP_REQUIRE_TLS");
  return required != nullptr && *required != 0 && std::string(required) != "0";
}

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
  // The last file this session uploaded: its remote name and its bytes.
  std::string uploadedName_;
  long long uploadedBytes_ = -1;

#if defined(_WIN32)
  // Logs in again after a failed request, and enters the session's folder.
  bool Reconnect(const char* operation);
  bool LogIn(const char* operation);
  // Reports a failed request on standard error and closes the connection.
  void Fail(const char* operation);
  void CloseConnection();
  // Runs a WinINet call on a thread of its own, given up (with the whole
  // WinINet session) when it has not moved for the waiting limit; reports
  // a failure or a stall.
  bool Bounded(const char* operation, std::function<bool(BoundedCall&)> call);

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

  // libcurl's callbacks, with the session as their data.
  static size_t OnAnswerLine(char* text, size_t size, size_t count, void* session);
  static int OnProgress(void* session, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow);
  static int OnCloseSocket(void* session, curl_socket_t socket);
  void CloseKeptSockets();

  // What the request under way has seen: when something last moved, the
  // server's last answer, and why the session gave up on it.
  struct Request {
    std::chrono::steady_clock::time_point lastMove;
    curl_off_t sent = 0;
    curl_off_t received = 0;
    bool upload = false;
    std::string answer;      // the server's last answer line
    bool tlsAgreed = false;  // the server answered 234 to AUTH
    std::string gaveUp;      // set when the waiting limit ended the request
    bool tooLarge = false;   // a download beyond kMostDownloadBytes
  };

  struct HandleCleanup {
    void operator()(CURL* handle) const;
  };
  std::unique_ptr<CURL, HandleCleanup> handle_;
  std::string authority_;
  std::string folderPath_;  // address path of the session's remote folder
  char error_[CURL_ERROR_SIZE] = {};
  Request request_;
  bool performing_ = false;
  std::vector<curl_socket_t> keptSockets_;  // closed by libcurl during the request, shut for writing
#endif
};

// The session of the host process.
Session& TheSession();

}  // namespace veldra::hostlib::ftp
