#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/ftp/ftp_session.h"
#include "host/ftp/ftp_url.h"
#include "host/veldra_host.h"

namespace veldra::hostlib::ftp {

namespace {

HINTERNET AsInternet(void* handle) { return static_cast<HINTERNET>(handle); }

bool Echoing() { return Options().echo; }

// The stall limit when the settings give none (at least one second).
long DefaultStallSeconds() { return std::max(1L, Options().defaultStallSeconds); }

// Replaces every occurrence of `secret` in `text`.
std::string WithoutSecret(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
    text.replace(at, secret.size(), "***");
  return text;
}

// What went wrong, from the server's last answer or the system's error.
std::string FailureText(DWORD error) {
  char answer[1024] = {};
  DWORD length = sizeof answer;
  DWORD code = 0;
  if (error == ERROR_INTERNET_EXTENDED_ERROR && ::InternetGetLastResponseInfoA(&code, answer, &length) && length > 0) {
    std::string text(answer, length);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }
  if (error == ERROR_INTERNET_TIMEOUT) return "the server did not answer in time";
  if (error == ERROR_INTERNET_NAME_NOT_RESOLVED) return "unknown server";
  if (error == ERROR_INTERNET_CANNOT_CONNECT) return "cannot connect to the server";
  if (error == ERROR_INTERNET_LOGIN_FAILURE) return "the login was refused";
  return "system error " + std::to_string(error);
}

void SetWaitLimit(HINTERNET handle, long seconds) {
  DWORD milliseconds = static_cast<DWORD>((seconds > 0 ? seconds : DefaultStallSeconds()) * 1000);
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                       INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, INTERNET_OPTION_DATA_SEND_TIMEOUT})
    ::InternetSetOptionA(handle, option, &milliseconds, sizeof milliseconds);
}

bool Exists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

DWORD TransferType(bool binary) { return binary ? FTP_TRANSFER_TYPE_BINARY : FTP_TRANSFER_TYPE_ASCII; }

}  // namespace

Session::Session() = default;
Session::~Session() { Disconnect(); }

bool Session::connected() const { return connected_; }

Session& TheSession() {
  static Session session;
  return session;
}

void Session::Fail(const char* operation) {
  const DWORD error = ::GetLastError();
  if (Echoing())
    std::fprintf(stderr, "veldra-host: FTP %s failed: %s\n", operation,
                 WithoutSecret(FailureText(error), settings_.password).c_str());
  // After a failure the control connection may be out of step with the
  // server: it is closed, and the next request logs in afresh.
  CloseConnection();
}

void Session::CloseConnection() {
  if (connection_) ::InternetCloseHandle(AsInternet(connection_));
  connection_ = nullptr;
}

bool Session::LogIn(const char* operation) {
  if (!internet_) {
    internet_ = ::InternetOpenA("veldra-host", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    if (!internet_) {
      Fail(operation);
      return false;
    }
  }
  SetWaitLimit(AsInternet(internet_), settings_.waitLimitSeconds);
  connection_ = ::InternetConnectA(AsInternet(internet_), host_.c_str(), port_, settings_.user.c_str(),
                                   settings_.password.c_str(), INTERNET_SERVICE_FTP,
                                   settings_.passive ? INTERNET_FLAG_PASSIVE : 0, 0);
  if (!connection_) {
    Fail(operation);
    return false;
  }
  SetWaitLimit(AsInternet(connection_), settings_.waitLimitSeconds);
  if (!folder_.empty() && !::FtpSetCurrentDirectoryA(AsInternet(connection_), folder_.c_str())) {
    Fail(operation);
    return false;
  }
  return true;
}

bool Session::Reconnect(const char* operation) {
  if (!connected_) return false;
  return connection_ != nullptr || LogIn(operation);
}

bool Session::Connect(const ConnectSettings& settings) {
  Disconnect();
  // WinINet has no TLS for FTP: where TLS is required, nothing (above all
  // not the password) may go to the server in plain FTP.
  if (TlsRequired()) {
    if (Echoing())
      std::fprintf(stderr,
                   "veldra-host: FTP connect refused: VELDRA_FTP_REQUIRE_TLS asks for TLS, which the "
                   "Windows FTP client (WinINet) cannot speak\n");
    return false;
  }
  const auto authority = ServerAuthority(settings.server);
  const bool folderUsable = SafeCommandArgument(settings.uploadFolder) && FolderPath(settings.uploadFolder);
  if (!authority || !folderUsable || !SafeCommandArgument(settings.user) || !SafeCommandArgument(settings.password)) {
    if (Echoing()) std::fprintf(stderr, "veldra-host: FTP connect refused: unusable server name or upload folder\n");
    return false;
  }
  settings_ = settings;
  host_ = *authority;
  port_ = INTERNET_DEFAULT_FTP_PORT;
  const std::size_t colon = host_.rfind(':');
  if (colon != std::string::npos && host_.find(']', colon) == std::string::npos) {
    port_ = static_cast<unsigned short>(std::stoul(host_.substr(colon + 1)));
    host_.erase(colon);
  }
  if (host_.size() > 2 && host_.front() == '[') host_ = host_.substr(1, host_.size() - 2);
  folder_ = settings.uploadFolder;
  if (!LogIn("connect")) {
    Disconnect();
    return false;
  }
  connected_ = true;
  return true;
}

bool Session::ChangeFolder(const std::string& folder) {
  if (folder.empty() || !SafeCommandArgument(folder) || !Reconnect("change of folder")) return false;
  if (!::FtpSetCurrentDirectoryA(AsInternet(connection_), folder.c_str())) {
    Fail("change of folder");
    return false;
  }
  // Relative to the folder entered before; a later login enters it whole.
  folder_ = folder.front() == '/' || folder_.empty() ? folder : folder_ + "/" + folder;
  return true;
}

bool Session::Upload(const std::string& local, const std::string& remote, bool binary) {
  if (!EscapedName(remote) || !Reconnect("upload")) return false;
  if (!Exists(local)) {
    if (Echoing()) std::fprintf(stderr, "veldra-host: FTP upload: cannot read %s\n", local.c_str());
    return false;
  }
  if (!::FtpPutFileA(AsInternet(connection_), local.c_str(), remote.c_str(), TransferType(binary), 0)) {
    Fail("upload");
    return false;
  }
  return true;
}

namespace {

// One download, read on a thread of its own so that the waiting limit can
// end it: WinINet's own time-outs do not bound a data connection that opens
// and then carries nothing. The reader owns the open file and the request;
// the caller watches its progress and, when no byte has come for the limit,
// gives the download up without waiting for the reader, which ends when the
// system's call returns (at the latest when the connection closes).
struct DownloadState {
  std::mutex mutex;
  std::condition_variable changed;
  std::chrono::steady_clock::time_point lastMove = std::chrono::steady_clock::now();
  bool done = false;
  bool whole = false;
  bool tooLarge = false;
  DWORD error = 0;
};

void ReadDownload(const std::shared_ptr<DownloadState>& state, HINTERNET connection, std::string remote, HANDLE file,
                  DWORD flags) {
  bool whole = false;
  bool tooLarge = false;
  DWORD error = 0;
  HINTERNET request = ::FtpOpenFileA(connection, remote.c_str(), GENERIC_READ, flags, 0);
  if (request) {
    std::vector<char> buffer(std::size_t{1} << 16);
    long long received = 0;
    for (;;) {
      DWORD read = 0;
      if (!::InternetReadFile(request, buffer.data(), static_cast<DWORD>(buffer.size()), &read)) break;
      if (read == 0) {
        whole = true;
        break;
      }
      received += read;
      DWORD written = 0;
      if (received > kMostDownloadBytes) {
        tooLarge = true;
        break;
      }
      if (!::WriteFile(file, buffer.data(), read, &written, nullptr) || written != read) break;
      const std::lock_guard<std::mutex> lock(state->mutex);
      state->lastMove = std::chrono::steady_clock::now();
    }
    if (!whole) error = ::GetLastError();
    ::InternetCloseHandle(request);
  } else {
    error = ::GetLastError();
  }
  whole = ::CloseHandle(file) && whole;
  const std::lock_guard<std::mutex> lock(state->mutex);
  state->done = true;
  state->whole = whole;
  state->tooLarge = tooLarge;
  state->error = error;
  state->changed.notify_all();
}

}  // namespace

bool Session::Download(const std::string& remote, const std::string& local, bool binary, bool replaceLocal) {
  if (!EscapedName(remote) || local.empty() || !Reconnect("download")) return false;
  if (!replaceLocal && Exists(local)) return false;
  const std::string partial = local + ".part";
  HANDLE file = ::CreateFileA(partial.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (Echoing()) std::fprintf(stderr, "veldra-host: FTP download: cannot write %s\n", partial.c_str());
    return false;
  }
  const auto limit =
      std::chrono::seconds(settings_.waitLimitSeconds > 0 ? settings_.waitLimitSeconds : DefaultStallSeconds());
  auto state = std::make_shared<DownloadState>();
  std::thread reader(ReadDownload, state, AsInternet(connection_), remote, file,
                     TransferType(binary) | INTERNET_FLAG_RELOAD);
  std::unique_lock<std::mutex> lock(state->mutex);
  while (!state->done && std::chrono::steady_clock::now() - state->lastMove < limit)
    state->changed.wait_until(lock, state->lastMove + limit);
  const bool done = state->done;
  const bool whole = state->whole;
  const bool tooLarge = state->tooLarge;
  const DWORD error = state->error;
  lock.unlock();
  if (!done) {
    reader.detach();
    if (Echoing())
      std::fprintf(stderr, "veldra-host: FTP download failed: the transfer stopped moving for %lld s\n",
                   static_cast<long long>(limit.count()));
    // The request's connection is given up; the next request logs in afresh.
    // The unfinished file goes when the reader lets it go.
    CloseConnection();
    ::DeleteFileA(partial.c_str());
    return false;
  }
  reader.join();
  if (!whole) {
    if (tooLarge) {
      if (Echoing())
        std::fprintf(stderr, "veldra-host: FTP download failed: larger than %lld bytes\n", kMostDownloadBytes);
      CloseConnection();
    } else {
      ::SetLastError(error);
      Fail("download");
    }
    ::DeleteFileA(partial.c_str());
    return false;
  }
  if (!::MoveFileExA(partial.c_str(), local.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ::DeleteFileA(partial.c_str());
    return false;
  }
  return true;
}

bool Session::Rename(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty() || !SafeCommandArgument(from) || !SafeCommandArgument(to) || !Reconnect("rename"))
    return false;
  if (!::FtpRenameFileA(AsInternet(connection_), from.c_str(), to.c_str())) {
    Fail("rename");
    return false;
  }
  return true;
}

void Session::Disconnect() {
  CloseConnection();  // sends QUIT and closes the control connection
  if (internet_) ::InternetCloseHandle(AsInternet(internet_));
  internet_ = nullptr;
  connected_ = false;
  settings_ = {};
  host_.clear();
  folder_.clear();
}

}  // namespace veldra::hostlib::ftp
