#include "host/ftp/ftp_session.h"

#include <cstdio>
#include <cstdlib>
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

size_t WriteToFile(char* buffer, size_t size, size_t count, void* file) {
  return std::fwrite(buffer, size, count, static_cast<std::FILE*>(file));
}

// Replaces every occurrence of `secret` in `text`.
std::string WithoutSecret(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
    text.replace(at, secret.size(), "***");
  return text;
}

bool Echoing() { return Options().echo; }

// The stall limit of a waiting limit of 0, in seconds.
constexpr long kDefaultStallSeconds = 60;
// The waits of a connection and login (connection, greeting, TLS, user,
// password, protection, folder) with room to spare.
constexpr long kLoginWaits = 16;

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
  const std::string detail = error_[0] != 0 ? error_ : Lib().easy_strerror(code);
  std::cerr << "veldra-host: FTP " << operation << " failed: " << WithoutSecret(detail, settings_.password) << "\n";
}

void Session::ApplyCommonOptions() {
  CURL* h = handle_.get();
  SetOption(h, CURLOPT_NOSIGNAL, 1L);
  SetOption(h, CURLOPT_PROTOCOLS_STR, "ftp");
  SetOption(h, CURLOPT_ERRORBUFFER, error_);
  SetOption(h, CURLOPT_USERNAME, settings_.user.c_str());
  SetOption(h, CURLOPT_PASSWORD, settings_.password.c_str());
  SetOption(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  if (const char* authorities = std::getenv("VELDRA_FTP_CA_FILE"); authorities != nullptr && *authorities != 0)
    SetOption(h, CURLOPT_CAINFO, authorities);
  // Active mode: the server connects back to the address of the control
  // connection's own end.
  if (!settings_.passive) SetOption(h, CURLOPT_FTPPORT, "-");
  // The waiting limit bounds each wait for the server: an answer to a
  // command, and data that stops moving during a transfer. A limit of 0
  // stands for the default stall limit, never for waiting without end.
  const long limit = settings_.waitLimitSeconds > 0 ? settings_.waitLimitSeconds : kDefaultStallSeconds;
  SetOption(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, limit);
  SetOption(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  SetOption(h, CURLOPT_LOW_SPEED_TIME, limit);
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
  SetOption(handle_.get(), CURLOPT_URL, url.c_str());
  if (configure) configure(handle_.get());
  error_[0] = 0;
  const CURLcode code = Lib().easy_perform(handle_.get());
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
  return Perform("upload", FolderUrl(folderPath_) + *name, [&](CURL* h) {
    SetOption(h, CURLOPT_UPLOAD, 1L);
    SetOption(h, CURLOPT_READFUNCTION, &ReadFromFile);
    SetOption(h, CURLOPT_READDATA, file.get());
    SetOption(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    SetOption(h, CURLOPT_TRANSFERTEXT, binary ? 0L : 1L);
  });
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
    const bool received = Perform("download", FolderUrl(folderPath_) + *name, [&](CURL* h) {
      SetOption(h, CURLOPT_WRITEFUNCTION, &WriteToFile);
      SetOption(h, CURLOPT_WRITEDATA, file.get());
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
  curl_slist* raw = Lib().slist_append(nullptr, ("RNFR " + from).c_str());
  CommandList commands(raw);
  if (!raw || !Lib().slist_append(raw, ("RNTO " + to).c_str())) return false;
  return Perform("rename", FolderUrl(folderPath_), [&](CURL* h) {
    SetOption(h, CURLOPT_NOBODY, 1L);
    SetOption(h, CURLOPT_POSTQUOTE, commands.get());
  });
}

void Session::Disconnect() {
  handle_.reset();  // sends QUIT and closes the control connection
  settings_ = {};
  authority_.clear();
  folderPath_.clear();
}

}  // namespace veldra::hostlib::ftp
