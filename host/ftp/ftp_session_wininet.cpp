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
  if (error == ERROR_FILE_TOO_LARGE) return "larger than " + std::to_string(kMostDownloadBytes) + " bytes";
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

// A WinINet call run on a thread of its own so that the waiting limit can
// end it: WinINet's own time-outs do not bound a server that stops answering
// or a data connection that stops moving. The call reports each step it
// makes (Moved); when none has come for the limit, the caller gives the call
// up without waiting for it, closes the connection, and the call ends when
// the system's call returns. The call takes only what it owns, by value.
class BoundedCall {
 public:
  void Moved() {
    const std::lock_guard<std::mutex> lock(mutex_);
    lastMove_ = std::chrono::steady_clock::now();
  }

  // Runs `call` (which returns whether it succeeded, leaving the system's
  // error set when not); false when it stalled for `limit` and was given up.
  template <typename Call>
  static bool Run(std::chrono::seconds limit, Call call, bool& succeeded, std::string& failure) {
    auto state = std::make_shared<BoundedCall>();
    std::thread worker([state, call = std::move(call)]() mutable {
      const bool ok = call(*state);
      // The server's last answer is kept per thread: read here.
      std::string failure = ok ? std::string() : FailureText(::GetLastError());
      const std::lock_guard<std::mutex> lock(state->mutex_);
      state->done_ = true;
      state->succeeded_ = ok;
      state->failure_ = std::move(failure);
      state->changed_.notify_all();
    });
    std::unique_lock<std::mutex> lock(state->mutex_);
    while (!state->done_ && std::chrono::steady_clock::now() - state->lastMove_ < limit)
      state->changed_.wait_until(lock, state->lastMove_ + limit);
    if (!state->done_) {
      lock.unlock();
      worker.detach();
      return false;
    }
    succeeded = state->succeeded_;
    failure = state->failure_;
    lock.unlock();
    worker.join();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::steady_clock::time_point lastMove_ = std::chrono::steady_clock::now();
  bool done_ = false;
  bool succeeded_ = false;
  std::string failure_;
};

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

bool Session::Bounded(const char* operation, std::function<bool(BoundedCall&)> call) {
  const auto limit =
      std::chrono::seconds(settings_.waitLimitSeconds > 0 ? settings_.waitLimitSeconds : DefaultStallSeconds());
  bool succeeded = false;
  std::string failure;
  if (!BoundedCall::Run(limit, std::move(call), succeeded, failure)) {
    if (Echoing())
      std::fprintf(stderr, "veldra-host: FTP %s failed: the transfer stopped moving for %lld s\n", operation,
                   static_cast<long long>(limit.count()));
    // The whole WinINet session is given up, which ends the stalled call's
    // wait as well; the next request opens it and logs in afresh.
    CloseConnection();
    if (internet_) ::InternetCloseHandle(AsInternet(internet_));
    internet_ = nullptr;
    return false;
  }
  if (!succeeded) {
    if (Echoing())
      std::fprintf(stderr, "veldra-host: FTP %s failed: %s\n", operation,
                   WithoutSecret(failure, settings_.password).c_str());
    // As after any failure: the next request logs in afresh.
    CloseConnection();
  }
  return succeeded;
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
  // The login is the server's answer to the connection: bounded as well.
  auto opened = std::make_shared<HINTERNET>(nullptr);
  const bool loggedIn = Bounded(operation, [opened, internet = AsInternet(internet_), host = host_, port = port_,
                                            settings = settings_, folder = folder_](BoundedCall&) {
    HINTERNET connection =
        ::InternetConnectA(internet, host.c_str(), port, settings.user.c_str(), settings.password.c_str(),
                           INTERNET_SERVICE_FTP, settings.passive ? INTERNET_FLAG_PASSIVE : 0, 0);
    if (!connection) return false;
    SetWaitLimit(connection, settings.waitLimitSeconds);
    *opened = connection;
    return folder.empty() || ::FtpSetCurrentDirectoryA(connection, folder.c_str()) != FALSE;
  });
  // When the call was given up, the session's close closed its connection.
  if (internet_) connection_ = *opened;
  if (!loggedIn) CloseConnection();
  return loggedIn;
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
  if (!Bounded("change of folder", [connection = AsInternet(connection_), folder](BoundedCall&) {
        return ::FtpSetCurrentDirectoryA(connection, folder.c_str()) != FALSE;
      }))
    return false;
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
  // Streamed in pieces, so that a server that stops taking them is seen.
  HANDLE file = ::CreateFileA(local.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (Echoing()) std::fprintf(stderr, "veldra-host: FTP upload: cannot read %s\n", local.c_str());
    return false;
  }
  LARGE_INTEGER size{};
  const bool sized = ::GetFileSizeEx(file, &size) != FALSE;
  uploadedName_.clear();
  const bool uploaded = Bounded("upload", [connection = AsInternet(connection_), remote, file,
                                           flags = TransferType(binary) | INTERNET_FLAG_RELOAD](BoundedCall& call) {
    bool sent = false;
    HINTERNET request = ::FtpOpenFileA(connection, remote.c_str(), GENERIC_WRITE, flags, 0);
    if (request) {
      std::vector<char> buffer(std::size_t{1} << 16);
      for (;;) {
        DWORD read = 0;
        if (!::ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) break;
        if (read == 0) {
          sent = true;
          break;
        }
        DWORD written = 0;
        if (!::InternetWriteFile(request, buffer.data(), read, &written) || written != read) break;
        call.Moved();
      }
      // Closing the request ends the transfer and waits for the server's word.
      sent = ::InternetCloseHandle(request) && sent;
    }
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    ::SetLastError(error);
    return sent;
  });
  // A text-mode upload's size on the server is the server's to choose.
  if (uploaded) {
    uploadedName_ = remote;
    uploadedBytes_ = binary && sized ? static_cast<long long>(size.QuadPart) : -1;
  }
  return uploaded;
}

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
  // The reader owns the open file and the request; a given-up download's
  // unfinished file goes when the reader lets it go.
  const bool whole = Bounded("download", [connection = AsInternet(connection_), remote, file,
                                          flags = TransferType(binary) | INTERNET_FLAG_RELOAD](BoundedCall& call) {
    bool complete = false;
    HINTERNET request = ::FtpOpenFileA(connection, remote.c_str(), GENERIC_READ, flags, 0);
    if (request) {
      std::vector<char> buffer(std::size_t{1} << 16);
      long long received = 0;
      for (;;) {
        DWORD read = 0;
        if (!::InternetReadFile(request, buffer.data(), static_cast<DWORD>(buffer.size()), &read)) break;
        if (read == 0) {
          complete = true;
          break;
        }
        received += read;
        if (received > kMostDownloadBytes) {
          ::SetLastError(ERROR_FILE_TOO_LARGE);
          break;
        }
        DWORD written = 0;
        if (!::WriteFile(file, buffer.data(), read, &written, nullptr) || written != read) break;
        call.Moved();
      }
      const DWORD error = ::GetLastError();
      ::InternetCloseHandle(request);
      ::SetLastError(error);
    }
    const DWORD error = ::GetLastError();
    complete = ::CloseHandle(file) && complete;
    ::SetLastError(error);
    return complete;
  });
  if (!whole) {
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
  const long long expected = from == uploadedName_ ? uploadedBytes_ : -1;
  std::string answer;
  if (!Bounded("rename", [connection = AsInternet(connection_), from, to, &answer](BoundedCall&) {
        if (!::FtpRenameFileA(connection, from.c_str(), to.c_str())) return false;
        // The new name's size, asked in binary mode (servers refuse SIZE in
        // ASCII mode); its answer is looked at whether or not it failed.
        ::FtpCommandA(connection, FALSE, FTP_TRANSFER_TYPE_BINARY, "TYPE I", 0, nullptr);
        ::FtpCommandA(connection, FALSE, FTP_TRANSFER_TYPE_BINARY, ("SIZE " + to).c_str(), 0, nullptr);
        char text[1024] = {};
        DWORD length = sizeof text;
        DWORD code = 0;
        if (::InternetGetLastResponseInfoA(&code, text, &length) && length > 0) answer.assign(text, length);
        while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
        // A longer answer's last line is the one that counts.
        if (const auto end = answer.find_last_of('\n'); end != std::string::npos) answer.erase(0, end + 1);
        return true;
      }))
    return false;
  if (SizeAnswerConfirms(answer, expected)) return true;
  if (Echoing())
    std::fprintf(stderr, "veldra-host: FTP rename: the server did not keep %s (it answered %s)\n", to.c_str(),
                 answer.c_str());
  return false;
}

void Session::Disconnect() {
  CloseConnection();  // sends QUIT and closes the control connection
  uploadedName_.clear();
  if (internet_) ::InternetCloseHandle(AsInternet(internet_));
  internet_ = nullptr;
  connected_ = false;
  settings_ = {};
  host_.clear();
  folder_.clear();
}

}  // namespace veldra::hostlib::ftp
