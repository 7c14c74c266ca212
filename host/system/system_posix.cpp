// The host's system layer on Linux and other POSIX systems.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "contract/host_services.h"
#include "host/fault_injection.h"
#include "host/system/error_cause.h"
#include "host/system/system.h"

namespace veldra::hostlib::system {

// ---------------------------------------------------------------------------
// Files and folders
// ---------------------------------------------------------------------------

std::vector<std::string> RegularFilesIn(const std::string& folder, bool* listed) {
  std::vector<std::string> names;
  bool whole = true;
  if (DIR* dir = ::opendir(folder.c_str())) {
    const std::string prefix = folder == "." ? std::string() : folder + "/";
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        whole = whole && errno == 0;
        break;
      }
      struct stat info {};
      if (::stat((prefix + entry->d_name).c_str(), &info) == 0) {
        if (S_ISREG(info.st_mode)) names.push_back(entry->d_name);
      } else if (errno != ENOENT) {
        whole = false;  // there, and not known to be no file (one that went meanwhile is not)
      }
    }
    ::closedir(dir);
  } else {
    whole = false;
  }
  if (listed != nullptr) *listed = whole;
  return names;
}

std::FILE* OpenStream(const char* path, const char* mode) { return std::fopen(path, mode); }

namespace {

// The aside file of `path`: "<path>.XXXXXX.tmp", six letters or digits
// that make the name unique.
constexpr const char* kAsideMarks = ".XXXXXX.tmp";
// mkostemps needs the number of characters after the six X, so this must match the tail of
// kAsideMarks. RemoveStaleAsideFiles cuts its suffix with it too.
constexpr int kAsideSuffixLength = 4;  // ".tmp"

// Owns the temporary file beside the target until it has been renamed. It
// is locked while it lives, so that RemoveStaleAsideFiles tells a file
// being written from one that a killed process left.
class AsideFile {
 public:
  explicit AsideFile(const std::string& path) : name_(path + kAsideMarks) {
    // A failure of the fault plan fails as an I/O error would.
    const bool fails = faults::Fails(faults::Operation::kOpen);
    if (fails) errno = EIO;
    fd_ = fails ? -1 : ::mkostemps(name_.data(), kAsideSuffixLength, O_CLOEXEC);
    created_ = fd_ >= 0;
    if (created_ && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~AsideFile() {
    if (fd_ >= 0) ::close(fd_);
    if (created_ && !renamed_) ::unlink(name_.c_str());
  }
  AsideFile(const AsideFile&) = delete;
  AsideFile& operator=(const AsideFile&) = delete;

  // The aside file keeps the owner-only mode of its creation while it is
  // written: after a crash it may be left behind, holding a password.
  bool Write(const std::string& text) {
    if (fd_ < 0) return false;
    if (faults::Writable(text.size()) < text.size()) {
      errno = ENOSPC;  // the fault plan's full disk
      return false;
    }
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return ::fsync(fd_) == 0;
  }

  // Gives the file `mode` and the name `path`.
  bool RenameTo(const char* path, mode_t mode) {
    if (fd_ < 0 || ::fchmod(fd_, mode) != 0) return false;
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) return false;
    if (faults::Fails(faults::Operation::kClose) || faults::Fails(faults::Operation::kRename)) {
      errno = EIO;
      return false;
    }
    renamed_ = ::rename(name_.c_str(), path) == 0;
    return renamed_;
  }

 private:
  std::string name_;
  int fd_ = -1;
  bool created_ = false;
  bool renamed_ = false;
};

// An existing file keeps its mode; a file made here is the owner's alone,
// since a profile such as KDW.ini holds a password.
mode_t ModeForFile(const char* path) {
  struct stat info {};
  // Drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes 0644.
  if (::stat(path, &info) == 0) return info.st_mode & 07777;
  return 0600;
}

}  // namespace

bool RenameReplacing(const char* from, const char* to) { return std::rename(from, to) == 0; }

namespace {
thread_local int t_replaceCause = host::kCauseUnknown;
}  // namespace

int LastReplaceCause() { return t_replaceCause; }

bool ReplaceFileContents(const std::string& path, const std::string& bytes) {
  // A file that this user may not write stays as it is, as the system's
  // own rules have it for a write in place (the super-user may write any).
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && ::access(path.c_str(), W_OK) != 0) {
    // The owner's own file without write permission is a read-only file.
    const bool readOnly = errno == EROFS || (info.st_uid == ::geteuid() && (info.st_mode & S_IWUSR) == 0);
    t_replaceCause = readOnly ? host::kCauseReadOnly : CauseOfErrno(errno);
    return false;
  }
  errno = 0;
  AsideFile aside(path);
  if (aside.Write(bytes) && aside.RenameTo(path.c_str(), ModeForFile(path.c_str()))) return true;
  t_replaceCause = CauseOfErrno(errno);
  return false;
}

void RemoveStaleAsideFiles(const std::string& path) {
  const std::size_t separator = path.rfind('/');
  // The folder keeps its slash so that a name can be appended directly: "/a/x" gives "/a/", and
  // "/x" gives "/".
  const std::string folder = separator == std::string::npos ? "." : path.substr(0, separator + 1);
  const std::string prefix = (separator == std::string::npos ? path : path.substr(separator + 1)) + ".";
  // Points into kAsideMarks: 11 characters less 4 is offset 7, which leaves ".tmp".
  const std::string suffix = kAsideMarks + std::strlen(kAsideMarks) - kAsideSuffixLength;
  for (const std::string& name : RegularFilesIn(folder)) {
    // The length is compared first, which keeps the later positions inside the name. For "KDW.ini"
    // a match has 8 + 6 + 4 = 18 characters, as in "KDW.ini.a1B2c3.tmp".
    if (name.size() != prefix.size() + 6 + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    bool unique = true;
    for (std::size_t i = prefix.size(); i < prefix.size() + 6; ++i)
      unique = unique && std::isalnum(static_cast<unsigned char>(name[i])) != 0;
    if (!unique) continue;
    const std::string aside = separator == std::string::npos ? name : folder + name;
    // A link of that name is refused instead of followed, and a pipe of that name cannot hold up
    // the open.
    const int fd = ::open(aside.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // Its writer holds the lock while it lives; the system drops the lock of
    // a killed one.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(aside.c_str());
    ::close(fd);
  }
}

std::optional<FileStamp> StampOf(const std::string& path, bool* notThere) {
  struct stat info {};
  const bool examined = ::stat(path.c_str(), &info) == 0;
  if (notThere != nullptr) *notThere = !examined && (errno == ENOENT || errno == ENOTDIR);
  if (!examined || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileStamp{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                   static_cast<uint64_t>(info.st_size),
                   static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

SequentialFile::Opened SequentialFile::Open(const std::string& path) {
  Close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info {};
  if (fd < 0) {
    error_ = errno;
    if (error_ == ENOENT || error_ == ENOTDIR) return Opened::kMissing;
    // A file that cannot be examined either is there as far as anyone can
    // tell: only "not there" is a table without records.
    if (::stat(path.c_str(), &info) != 0)
      return errno == ENOENT || errno == ENOTDIR ? Opened::kMissing : Opened::kFailed;
    return S_ISREG(info.st_mode) ? Opened::kFailed : Opened::kNotRegular;
  }
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Opened::kNotRegular;
  }
  // O_NONBLOCK only kept the open from waiting; a regular file's reads do
  // not wait for it either way.
  handle_ = fd;
  size_ = static_cast<uint64_t>(info.st_size);
  error_ = 0;
  return Opened::kYes;
}

long long SequentialFile::Read(void* buffer, std::size_t length) {
  if (handle_ < 0) return -1;
  std::size_t done = 0;
  // read may return less than asked before the end, so the loop goes on until the buffer is full
  // or read gives 0.
  while (done < length) {
    const ssize_t n = ::read(static_cast<int>(handle_), static_cast<char*>(buffer) + done, length - done);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      if (done == 0) return -1;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(done);
}

void SequentialFile::Close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

RandomAccessFile::RandomAccessFile(const std::string& path) : handle_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
// The source is left at -1, so its destructor closes nothing.
RandomAccessFile::RandomAccessFile(RandomAccessFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
RandomAccessFile& RandomAccessFile::operator=(RandomAccessFile&& other) noexcept {
  // The old descriptor moves into `other`, whose destructor closes it.
  std::swap(handle_, other.handle_);
  return *this;
}
RandomAccessFile::~RandomAccessFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}
bool RandomAccessFile::IsOpen() const { return handle_ >= 0; }
bool RandomAccessFile::ReadAt(uint64_t offset, void* buffer, std::size_t length) const {
  if (handle_ < 0) return false;
  // pread leaves the file position alone, so reads do not disturb one another. With 100 bytes in
  // the file, 8 bytes from offset 96 yield 4, and the result is false.
  const ssize_t read = ::pread(static_cast<int>(handle_), buffer, length, static_cast<off_t>(offset));
  return read == static_cast<ssize_t>(length);
}

void LocalTimeOf(std::time_t moment, std::tm& local) { ::localtime_r(&moment, &local); }

// ---------------------------------------------------------------------------
// The user's terminal
// ---------------------------------------------------------------------------

Terminal::Terminal() {
  if (!::isatty(STDIN_FILENO)) return;
  // One descriptor serves both directions. Without a controlling terminal the open fails and both
  // stay -1.
  in_ = out_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}
Terminal::~Terminal() {
  // in_ and out_ are the same descriptor, so it is closed once.
  if (in_ >= 0) ::close(static_cast<int>(in_));
}
bool Terminal::Open() const { return in_ >= 0; }
void Terminal::Write(const std::string& text) const {
  if (out_ < 0 || ::write(static_cast<int>(out_), text.data(), text.size()) < 0) return;
}
bool Terminal::ReadLine(std::string& line) const {
  line.clear();
  char c = 0;
  while (in_ >= 0) {
    // One byte at a time, so nothing after the line end is taken from the next ReadLine.
    const ssize_t n = ::read(static_cast<int>(in_), &c, 1);
    // Text cut off by the end of input still counts as a line; the next call, with nothing read,
    // returns false.
    if (n <= 0) return !line.empty();
    if (c == '\n') return true;
    line += c;
  }
  return false;
}

// ---------------------------------------------------------------------------
// The host program
// ---------------------------------------------------------------------------

const char* DefaultModuleName() { return "kdwexport.so"; }

ModuleHandle LoadModule(const std::string& path, std::string& error) {
  // RTLD_NOW makes an unresolved function fail here and not at its first call; RTLD_LOCAL keeps
  // the module's symbols from libraries loaded later.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    error = why ? why : path;
  }
  return handle;
}

void UnloadModule(ModuleHandle module) {
  if (module) ::dlclose(module);
}

void* ModuleEntry(ModuleHandle module, unsigned /*ordinal*/, const char* name) { return ::dlsym(module, name); }

std::string OwnProgramFolder() {
  std::error_code error;
  // The link names the running program itself, whatever argv says. If it cannot be read, the
  // current folder stands in.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (error ? std::filesystem::current_path() : self.parent_path()).string();
}

bool EnterFolder(const std::string& folder) { return ::chdir(folder.c_str()) == 0; }

void PutFirstOnSearchPath(const std::string& folder) {
  const char* path = std::getenv("PATH");
  std::string value = folder;
  // An unset or empty PATH adds no colon, since an empty entry after it would mean the current
  // folder.
  if (path && *path) value += std::string(":") + path;
  ::setenv("PATH", value.c_str(), 1);
}

void UseBinaryStandardError() {}

[[noreturn]] void KillThisProcess() {
  ::kill(::getpid(), SIGKILL);
  // 137 is 128 + 9, the status a shell reports for a process ended by SIGKILL.
  std::_Exit(137);  // not reached
}

std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv, argv + argc}; }

std::string SystemPath(const std::string& path, bool create) {
  std::error_code error;
  // A failure here does not show in the result, because the next call sets `error` anew.
  if (create) std::filesystem::create_directories(path, error);
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

std::string SystemText(const std::string& text) { return text; }

std::string RelativePath(const std::string& path) {
  std::error_code error;
  const std::string relative = std::filesystem::relative(path, error).string();
  return error ? std::string() : relative;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return path;
  // Works on the text alone, without looking at links: "/a/b/../c/" becomes "/a/c/", and the loop
  // then drops the last slash but keeps a lone "/".
  std::string text = absolute.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool IsFolder(const std::string& path) {
  // With an error code, a path that cannot be looked up gives false instead of an exception.
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

}  // namespace veldra::hostlib::system
