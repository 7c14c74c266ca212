#include "host/ftp/ftp_session.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "host/fault_injection.h"
#include "host/ftp/curl_library.h"
#include "host/ftp/ftp_url.h"
#include "host/veldra_host.h"

namespace veldra::hostlib::ftp {

namespace {

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

// The session calls libcurl only once Connect has found it loaded.
const CurlFunctions& Lib() { return *Curl(); }

struct ListFree {
  void operator()(curl_slist* list) const { Lib().slist_free_all(list); }
};
using CommandList = std::unique_ptr<curl_slist, ListFree>;

template <typename Value>
void SetOption(CURL* handle, CURLoption option, Value value) {
  Lib().easy_setopt(handle, option, value);
}

size_t ReadFromFile(char* buffer, size_t size, size_t count, void* file) {
  return std::fread(buffer, size, count, static_cast<std::FILE*>(file));
}

// A download's local file, and how much of it has come.
struct DownloadTarget {
  std::FILE* file = nullptr;
  curl_off_t written = 0;
  bool* tooLarge = nullptr;
};

size_t WriteToFile(char* buffer, size_t size, size_t count, void* target) {
  auto& download = *static_cast<DownloadTarget*>(target);
  const size_t bytes = size * count;
  if (download.written + static_cast<curl_off_t>(bytes) > kMostDownloadBytes) {
    *download.tooLarge = true;
    return 0;  // ends the transfer
  }
  download.written += static_cast<curl_off_t>(bytes);
  return std::fwrite(buffer, 1, bytes, download.file);
}

// Replaces every occurrence of `secret` in `text`.
std::string WithoutSecret(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
    text.replace(at, secret.size(), "***");
  return text;
}

bool Echoing() { return Options().echo; }

// The stall limit of a waiting limit of 0, in seconds (at least one).
long DefaultStallSeconds() { return std::max(1L, Options().defaultStallSeconds); }

// The waits of a connection and login (connection, greeting, TLS, user,
// password, protection, folder) with room to spare.
constexpr long kLoginWaits = 16;

// An upload's last bytes may sit in the buffers of both systems, where no
// movement shows, while the server takes them in at its own pace (a server
// with a bandwidth limit): the server's answer to it is awaited for the
// waiting limit plus the time those bytes take at kSlowestPace, for at most
// kMostBufferedBytes of them.
constexpr curl_off_t kSlowestPace = 4 * 1024;  // bytes a second
constexpr curl_off_t kMostBufferedBytes = curl_off_t{4} << 20;

// An FTP answer line that says a command failed (4xx, 5xx).
bool IsRefusal(const std::string& line) {
  return line.size() >= 3 && (line[0] == '4' || line[0] == '5') && std::isdigit(static_cast<unsigned char>(line[1])) &&
         std::isdigit(static_cast<unsigned char>(line[2]));
}

// A local file being downloaded: removed again unless it was kept.
class PartialDownload {
 public:
  explicit PartialDownload(std::filesystem::path path) : path_(std::move(path)) {}
  ~PartialDownload() {
    std::error_code ignored;
    if (!kept_) std::filesystem::remove(path_, ignored);
  }
  PartialDownload(const PartialDownload&) = delete;
  PartialDownload& operator=(const PartialDownload&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Gives the complete download its final name.
  bool KeepAs(const std::filesystem::path& final) {
    std::error_code error;
    if (faults::Fails(faults::Operation::kRename)) return false;
    std::filesystem::rename(path_, final, error);
    kept_ = !error;
    return kept_;
  }

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};

}  // namespace

void Session::HandleCleanup::operator()(CURL* handle) const { Lib().easy_cleanup(handle); }

Session::Session() = default;
Session::~Session() = default;

bool Session::connected() const { return handle_ != nullptr; }

Session& TheSession() {
  static Session session;
  return session;
}

std::string Session::FolderUrl(const std::string& folderPath) const { return "ftp://" + authority_ + "/" + folderPath; }

void Session::ReportFailure(const char* operation, CURLcode code) const {
  if (!Echoing()) return;
  std::string detail;
  if (!request_.gaveUp.empty())
    detail = request_.gaveUp;
  else if (request_.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
    detail = "the file is larger than " + std::to_string(kMostDownloadBytes) + " bytes; nothing was written";
  else if (code == CURLE_USE_SSL_FAILED)
    detail = "TLS is required (VELDRA_FTP_REQUIRE_TLS) and the server refused it; nothing else was sent";
  else if (!IsRefusal(request_.answer))
    // libcurl's own words for what went wrong on this side (a refused
    // connection, an untrusted certificate, a connection dropped). Its
    // error text holds the first remark of the request, which is not always
    // the failure: then its name for the failure is given instead.
    detail = error_[0] != 0 && std::strncmp(error_, "sa_addr", 7) != 0 ? error_ : Lib().easy_strerror(code);
  if (IsRefusal(request_.answer)) detail += (detail.empty() ? "" : "; ") + ("the server answered " + request_.answer);
  std::cerr << "veldra-host: FTP " << operation << " failed: " << WithoutSecret(detail, settings_.password) << "\n";
}

size_t Session::OnAnswerLine(char* text, size_t size, size_t count, void* data) {
  auto& session = *static_cast<Session*>(data);
  std::string line(text, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  Request& request = session.request_;
  request.lastMove = std::chrono::steady_clock::now();
  // The last line of an answer ("550 ...") is the one that counts; the
  // lines of a longer answer ("211-...") lead up to it.
  if (line.size() >= 4 && line[3] == ' ') request.answer = line;
  if (line.rfind("234 ", 0) == 0) request.tlsAgreed = true;  // 234 is the answer to AUTH alone
  return size * count;
}

// The waiting limit, applied about once a second and whenever bytes move:
// the request is given up when neither an answer nor a byte has come or gone
// for the limit (for an upload, plus the time its last bytes may take in
// the systems' buffers).
int Session::OnProgress(void* data, curl_off_t, curl_off_t downNow, curl_off_t, curl_off_t upNow) {
  auto& session = *static_cast<Session*>(data);
  Request& request = session.request_;
  const auto now = std::chrono::steady_clock::now();
  if (downNow != request.received || upNow != request.sent) {
    request.received = downNow;
    request.sent = upNow;
    request.lastMove = now;
    return 0;
  }
  const long limit =
      session.settings_.waitLimitSeconds > 0 ? session.settings_.waitLimitSeconds : DefaultStallSeconds();
  auto allowed = std::chrono::milliseconds(limit * 1000);
  if (request.upload) allowed += std::chrono::milliseconds(std::min(upNow, kMostBufferedBytes) * 1000 / kSlowestPace);
  if (now - request.lastMove < allowed) return 0;
  request.gaveUp = (upNow > 0 || downNow > 0 ? "the transfer stopped moving: nothing came or went for "
                                             : "no answer from the server for ") +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now - request.lastMove).count()) +
                   " s (limitCzekania " + std::to_string(limit) + " s)";
  return 1;
}

// A data connection that libcurl closes with bytes of the server still
// unread (the session tickets a TLS 1.3 server sends) would be reset rather
// than closed, and the server would lose what it had not yet read of an
// upload. So during a request a closed socket is only shut for writing (the
// server sees the end of the data), and really closed once the server has
// answered.
int Session::OnCloseSocket(void* data, curl_socket_t socket) {
  auto& session = *static_cast<Session*>(data);
  if (!session.performing_) return ::close(socket);
  ::shutdown(socket, SHUT_WR);
  session.keptSockets_.push_back(socket);
  return 0;
}

void Session::CloseKeptSockets() {
  for (const curl_socket_t socket : keptSockets_) ::close(socket);
  keptSockets_.clear();
}

void Session::ApplyCommonOptions() {
  CURL* h = handle_.get();
  SetOption(h, CURLOPT_NOSIGNAL, 1L);
  SetOption(h, CURLOPT_PROTOCOLS_STR, "ftp");
  SetOption(h, CURLOPT_ERRORBUFFER, error_);
  SetOption(h, CURLOPT_USERNAME, settings_.user.c_str());
  SetOption(h, CURLOPT_PASSWORD, settings_.password.c_str());
  SetOption(h, CURLOPT_USE_SSL, static_cast<long>(TlsRequired() ? CURLUSESSL_ALL : CURLUSESSL_TRY));
  // TLS 1.2: a TLS 1.3 server hands out session tickets that each resume
  // one data connection only, and vsftpd refuses (522) or loses (426) a
  // data connection that does not resume the control connection's session.
  SetOption(h, CURLOPT_SSLVERSION,
            static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
  if (const char* authorities = std::getenv("VELDRA_FTP_CA_FILE"); authorities != nullptr && *authorities != 0)
    SetOption(h, CURLOPT_CAINFO, authorities);
  // Active mode: the server connects back to the address of the control
  // connection's own end.
  if (!settings_.passive) SetOption(h, CURLOPT_FTPPORT, "-");
  SetOption(h, CURLOPT_HEADERFUNCTION, &Session::OnAnswerLine);
  SetOption(h, CURLOPT_HEADERDATA, this);
  SetOption(h, CURLOPT_CLOSESOCKETFUNCTION, &Session::OnCloseSocket);
  SetOption(h, CURLOPT_CLOSESOCKETDATA, this);
  // The waiting limit is applied by OnProgress, which sees bytes and answers
  // move; libcurl's own limits only stand behind it, as far out as any wait
  // that OnProgress allows.
  SetOption(h, CURLOPT_NOPROGRESS, 0L);
  SetOption(h, CURLOPT_XFERINFOFUNCTION, &Session::OnProgress);
  SetOption(h, CURLOPT_XFERINFODATA, this);
  const long limit = settings_.waitLimitSeconds > 0 ? settings_.waitLimitSeconds : DefaultStallSeconds();
  SetOption(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, limit + static_cast<long>(kMostBufferedBytes / kSlowestPace) + 2);
  // libcurl's connect timeout covers the connection and the whole login
  // together; each of their waits is bounded above, so it only keeps a
  // login of many slow answers from going on for ever.
  SetOption(h, CURLOPT_CONNECTTIMEOUT, limit * kLoginWaits);
}

bool Session::Perform(const char* operation, const std::string& url, const Configure& configure) {
  if (!handle_) return false;
  // A reset forgets the options of the previous request but keeps the
  // handle's open connection, which the next request reuses.
  Lib().easy_reset(handle_.get());
  ApplyCommonOptions();
  request_ = Request{};
  SetOption(handle_.get(), CURLOPT_URL, url.c_str());
  if (configure) configure(handle_.get());
  error_[0] = 0;
  request_.lastMove = std::chrono::steady_clock::now();
  performing_ = true;
  const CURLcode code = Lib().easy_perform(handle_.get());
  performing_ = false;
  CloseKeptSockets();
  if (code == CURLE_OK) return true;
  ReportFailure(operation, code);
  // After a failure the control connection may be out of step with the
  // server (an answer still on its way): it is closed, and the next
  // request logs in afresh.
  handle_.reset(Lib().easy_init());
  return false;
}

bool Session::Connect(const ConnectSettings& settings) {
  Disconnect();
  if (!Curl()) return false;
  const auto authority = ServerAuthority(settings.server);
  const auto folder = FolderPath(settings.uploadFolder);
  if (!authority || !folder) {
    if (Echoing()) std::cerr << "veldra-host: FTP connect refused: unusable server name or upload folder\n";
    return false;
  }
  handle_.reset(Lib().easy_init());
  if (!handle_) return false;
  settings_ = settings;
  authority_ = *authority;
  // Logging in and entering the folder, without a transfer.
  const bool entered = Perform("connect", FolderUrl(*folder), [](CURL* h) { SetOption(h, CURLOPT_NOBODY, 1L); });
  if (!entered) {
    Disconnect();
    return false;
  }
  // The server agreed to TLS; libcurl cannot carry an active-mode data
  // connection over TLS, so every transfer would fail: the session ends
  // here, with the reason.
  if (!settings.passive && request_.tlsAgreed) {
    if (Echoing())
      std::cerr << "veldra-host: FTP connect refused: the server speaks TLS, and this FTP client cannot carry "
                   "active-mode transfers over TLS; set trybPasywny=1 (passive mode)\n";
    Disconnect();
    return false;
  }
  folderPath_ = *folder;
  return true;
}

bool Session::ChangeFolder(const std::string& folder) {
  const auto path = FolderPath(folder);
  if (!path || !handle_) return false;
  if (!Perform("change of folder", FolderUrl(*path), [](CURL* h) { SetOption(h, CURLOPT_NOBODY, 1L); })) return false;
  folderPath_ = *path;
  return true;
}

bool Session::Upload(const std::string& local, const std::string& remote, bool binary) {
  const auto name = EscapedName(remote);
  if (!name || !handle_) return false;
  File file(faults::Fails(faults::Operation::kOpen) ? nullptr : std::fopen(local.c_str(), "rb"));
  std::error_code error;
  const auto size = std::filesystem::file_size(local, error);
  if (!file || error) {
    if (Echoing()) std::cerr << "veldra-host: FTP upload: cannot read " << local << "\n";
    return false;
  }
  uploadedName_.clear();
  const bool sent = Perform("upload", FolderUrl(folderPath_) + *name, [&](CURL* h) {
    request_.upload = true;
    SetOption(h, CURLOPT_UPLOAD, 1L);
    SetOption(h, CURLOPT_READFUNCTION, &ReadFromFile);
    SetOption(h, CURLOPT_READDATA, file.get());
    SetOption(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    SetOption(h, CURLOPT_TRANSFERTEXT, binary ? 0L : 1L);
  });
  // A text-mode upload's size on the server is the server's to choose.
  if (sent) {
    uploadedName_ = remote;
    uploadedBytes_ = binary ? static_cast<long long>(size) : -1;
  }
  return sent;
}

bool Session::Download(const std::string& remote, const std::string& local, bool binary, bool replaceLocal) {
  const auto name = EscapedName(remote);
  if (!name || !handle_ || local.empty()) return false;
  const std::filesystem::path final(local);
  std::error_code error;
  if (!replaceLocal && std::filesystem::exists(final, error)) return false;
  PartialDownload partial(final.string() + ".part");
  {
    File file(faults::Fails(faults::Operation::kOpen) ? nullptr : std::fopen(partial.path().c_str(), "wb"));
    if (!file) return false;
    DownloadTarget target{file.get(), 0, &request_.tooLarge};
    const bool received = Perform("download", FolderUrl(folderPath_) + *name, [&](CURL* h) {
      SetOption(h, CURLOPT_WRITEFUNCTION, &WriteToFile);
      SetOption(h, CURLOPT_WRITEDATA, &target);
      SetOption(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMostDownloadBytes));
      SetOption(h, CURLOPT_TRANSFERTEXT, binary ? 0L : 1L);
    });
    if (!received || std::fflush(file.get()) != 0 || std::ferror(file.get()) != 0) return false;
    if (std::fclose(file.release()) != 0) return false;
  }
  return partial.KeepAs(final);
}

bool Session::Rename(const std::string& from, const std::string& to) {
  if (!handle_ || from.empty() || to.empty() || !SafeCommandArgument(from) || !SafeCommandArgument(to)) return false;
  // The commands follow the entry into the session's folder, so the two
  // names are taken in that folder.
  // SIZE is asked in binary mode (servers refuse it in ASCII mode); a
  // failed SIZE does not fail the commands ('*'), its answer is looked at.
  curl_slist* raw = Lib().slist_append(nullptr, ("RNFR " + from).c_str());
  CommandList commands(raw);
  for (const std::string& command : {"RNTO " + to, std::string("*TYPE I"), "*SIZE " + to})
    if (!raw || !Lib().slist_append(raw, command.c_str())) return false;
  const long long expected = from == uploadedName_ ? uploadedBytes_ : -1;
  if (!Perform("rename", FolderUrl(folderPath_), [&](CURL* h) {
        SetOption(h, CURLOPT_NOBODY, 1L);
        SetOption(h, CURLOPT_POSTQUOTE, commands.get());
      }))
    return false;
  if (SizeAnswerConfirms(request_.answer, expected)) return true;
  if (Echoing())
    std::cerr << "veldra-host: FTP rename: the server did not keep " << to << " (it answered " << request_.answer
              << (expected >= 0 ? " for " + std::to_string(expected) + " bytes sent" : std::string()) << ")\n";
  return false;
}

void Session::Disconnect() {
  handle_.reset();  // sends QUIT and closes the control connection
  uploadedName_.clear();
  settings_ = {};
  authority_.clear();
  folderPath_.clear();
}

}  // namespace veldra::hostlib::ftp
