// The platform layer on Linux and other POSIX systems.
//
// What the module expects of Windows is given its POSIX form here: the host
// library is found among the loaded libraries by its module name, its
// services are answered by the one lookup function that the ELF host exports,
// the ANSI code page is Windows-1250 (converted with iconv), and the shell
// library "Shell32.dll" is served by a built-in shell execution that runs a
// command file with /bin/sh.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "contract/terminal_box.h"
#include "platform/platform.h"
#include "platform/translator.h"

namespace kdwexport::platform {
namespace {

std::string Windows1250ToUtf8(const char* text);

// ---------------------------------------------------------------------------
// Code-page conversion with iconv
// ---------------------------------------------------------------------------

// The conversions in use, opened once: every TOW line of an export is
// converted twice, and opening a conversion costs more than running it.
// Closed when the module is unloaded or its state is reset.
class Conversions {
 public:
  Conversions() = default;
  Conversions(const Conversions&) = delete;
  Conversions& operator=(const Conversions&) = delete;
  ~Conversions() { CloseAll(); }
  void CloseAll() {
    for (std::size_t i = 0; i < count_; ++i) iconv_close(open_[i].cd);
    count_ = 0;
  }
  // The conversion in its initial state; (iconv_t)-1 when iconv has none.
  // One that finds no room here is the caller's to close (see Kept).
  iconv_t Get(const char* to, const char* from) {
    for (std::size_t i = 0; i < count_; ++i) {
      if (std::strcmp(open_[i].to, to) != 0 || std::strcmp(open_[i].from, from) != 0) continue;
      iconv(open_[i].cd, nullptr, nullptr, nullptr, nullptr);
      return open_[i].cd;
    }
    const iconv_t cd = iconv_open(to, from);
    if (cd != reinterpret_cast<iconv_t>(-1) && count_ < kRoom) open_[count_++] = Open{to, from, cd};
    return cd;
  }
  bool Kept(iconv_t cd) const {
    for (std::size_t i = 0; i < count_; ++i)
      if (open_[i].cd == cd) return true;
    return false;
  }

 private:
  struct Open {
    const char* to;
    const char* from;
    iconv_t cd;
  };
  static constexpr std::size_t kRoom = 4;
  Open open_[kRoom] = {};
  std::size_t count_ = 0;
};

Conversions g_conversions;

// Converts `length` bytes; answers the bytes written, or -1.
long Convert(const char* to, const char* from, const void* in, std::size_t length, void* out, std::size_t room) {
  iconv_t cd = g_conversions.Get(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
  char* source = const_cast<char*>(static_cast<const char*>(in));
  char* target = static_cast<char*>(out);
  std::size_t left = length, space = room;
  const std::size_t result = iconv(cd, &source, &left, &target, &space);
  if (!g_conversions.Kept(cd)) iconv_close(cd);
  if (result == static_cast<std::size_t>(-1)) return -1;
  return static_cast<long>(room - space);
}

std::string Windows1250ToUtf8(const char* text) {
  const std::size_t length = std::strlen(text);
  std::string out(length * 3 + 1, '\0');
  const long written = Convert("UTF-8", "CP1250", text, length, out.data(), out.size());
  if (written < 0) return text;
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// ---------------------------------------------------------------------------
// The shell
// ---------------------------------------------------------------------------

int g_shellLibrary;  // the address stands for the loaded "Shell32.dll"

// Runs the file of the "open" operation, a command file, with /bin/sh in a
// process of its own, and does not wait for it.
std::intptr_t VELDRA_STDCALL ShellExecuteA(void*, const char* operation, const char* file, const char* parameters,
                                           const char* folder, int) {
  if (operation != nullptr && std::strcmp(operation, "open") != 0) return 31;
  const pid_t child = fork();
  if (child < 0) return 31;
  if (child == 0) {
    // First of all, no file of ours stays open in the command: a lock held
    // through an inherited descriptor (the run lock) would outlive the run
    // that took it. Done before the second fork, which the wait below
    // outlasts, so that the command never holds one.
    closefrom(STDERR_FILENO + 1);
    // A second fork, so that the command runs on when it outlives us and
    // leaves no unreaped process behind.
    setsid();
    if (fork() != 0) _exit(0);
    if (folder != nullptr && *folder != '\0' && chdir(folder) != 0) _exit(127);
    const int nothing = open("/dev/null", O_RDWR);
    if (nothing >= 0) {
      dup2(nothing, STDIN_FILENO);
      dup2(nothing, STDOUT_FILENO);
      dup2(nothing, STDERR_FILENO);
    }
    if (parameters != nullptr && *parameters != '\0')
      execl("/bin/sh", "sh", file, parameters, static_cast<char*>(nullptr));
    else
      execl("/bin/sh", "sh", file, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return 42;  // above 32: started
}

}  // namespace

// ---------------------------------------------------------------------------
// The system's own versions of the deferred imports
// ---------------------------------------------------------------------------

namespace detail {

void VELDRA_STDCALL SystemGetLocalTime(host::SystemTime* time) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  *time = host::SystemTime{static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
                           static_cast<uint16_t>(local.tm_wday),        static_cast<uint16_t>(local.tm_mday),
                           static_cast<uint16_t>(local.tm_hour),        static_cast<uint16_t>(local.tm_min),
                           static_cast<uint16_t>(local.tm_sec),         0};
}

void VELDRA_STDCALL SystemSleep(uint32_t milliseconds) {
  timespec pause{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// The system box on a terminal: the text on standard error, the answer read
// from the terminal; without a terminal the box answers Abort.
int VELDRA_STDCALL SystemMessageBox(void*, const char* text, const char* title, uint32_t) {
  std::fprintf(stderr, "\n*** %s ***\n%s\n", Windows1250ToUtf8(title).c_str(), Windows1250ToUtf8(text).c_str());
  FILE* tty = std::fopen("/dev/tty", "r+");
  if (tty == nullptr) return host::kAnswerAbort;
  const int answer = host::AskAbortRetryIgnore(
      [tty](const char* shown) {
        std::fputs(shown, tty);
        std::fflush(tty);
      },
      [tty](std::string& line) {
        char typed[32];
        if (std::fgets(typed, sizeof typed, tty) == nullptr) return false;
        line = typed;
        return true;
      });
  std::fclose(tty);
  return answer;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Module and host library
// ---------------------------------------------------------------------------

std::string OwnModulePath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnModulePath), &info) == 0 || info.dli_fname == nullptr) return {};
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) != nullptr) return resolved;
  return info.dli_fname;
}

LibraryHandle FindLoadedLibrary(const char* moduleName) {
  const std::string file = std::string("lib") + moduleName + ".so";
  return dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

void* EntryAddress(LibraryHandle library, unsigned ordinal) {
  if (library == nullptr) return nullptr;
  auto lookup = reinterpret_cast<host::ServiceLookup>(dlsym(library, host::kServiceLookupName));
  return lookup != nullptr ? lookup(ordinal) : nullptr;
}

void* EntryAddress(LibraryHandle library, const char* name) {
  return library != nullptr ? dlsym(library, name) : nullptr;
}

// POSIX has no structured exceptions to catch: a processor fault ends the
// process as the system ends it, and a host's exception passes the module's
// frames as a C++ exception, which releases the run on its way. The
// floating-point state of the 64-bit build is SSE's, which no host changes.
bool CallAtEntry(const EntryCall& call, int& result) {
  result = call.body(call.context);
  return true;
}
void ReleaseRunTimeResources() {}
void NoteRunTimeSemaphore(void*) {}
void NoteRunTimeStorageIndex(unsigned long) {}

// ---------------------------------------------------------------------------
// Text conversion
// ---------------------------------------------------------------------------

int AnsiToUtf16(const char* text, char16_t* out, int room) {
  const std::size_t length = std::strlen(text) + 1;
  const long written =
      Convert("UTF-16LE", "CP1250", text, length, out, static_cast<std::size_t>(room) * sizeof(char16_t));
  if (written >= 0) return static_cast<int>(written / 2);
  // iconv refuses the five bytes that Windows-1250 leaves unassigned, which
  // the system's own conversion passes on as the code points of the same
  // number: so does this one, character by character.
  if (length > static_cast<std::size_t>(room)) return 0;
  for (std::size_t i = 0; i < length; ++i) {
    char16_t unit = 0;
    if (Convert("UTF-16LE", "CP1250", text + i, 1, &unit, sizeof unit) != 2)
      unit = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    out[i] = unit;
  }
  return static_cast<int>(length);
}

int Utf16ToUtf8(const char16_t* units, int count, char* out, int room) {
  const long written = Convert("UTF-8", "UTF-16LE", units, static_cast<std::size_t>(count) * sizeof(char16_t), out,
                               static_cast<std::size_t>(room));
  return written < 0 ? 0 : static_cast<int>(written);
}

// ---------------------------------------------------------------------------
// Libraries and the shell
// ---------------------------------------------------------------------------

LibraryHandle LoadSystemLibrary(const char* name) {
  if (strcasecmp(name, "Shell32.dll") == 0) return &g_shellLibrary;
  return nullptr;
}

void* LibraryFunction(LibraryHandle library, const char* name) {
  if (library == &g_shellLibrary && std::strcmp(name, "ShellExecuteA") == 0)
    return reinterpret_cast<void*>(static_cast<ShellExecuteFunction>(&ShellExecuteA));
  return nullptr;
}

void FreeSystemLibrary(LibraryHandle) {}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

namespace detail {

int VELDRA_STDCALL SystemDeleteFile(const char* name) { return unlink(name) == 0 ? 1 : 0; }

// rename() replaces an existing file of the new name: the one form asked for.
int VELDRA_STDCALL SystemMoveFile(const char* from, const char* to, uint32_t) {
  return std::rename(from, to) == 0 ? 1 : 0;
}

}  // namespace detail

bool FlushFileToDisk(const char* name) {
  const int file = open(name, O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  const bool flushed = fsync(file) == 0;
  close(file);
  return flushed;
}

void FlushCurrentFolder() {
  const int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  fsync(folder);
  close(folder);
}

bool NothingAtPath(const char* path) {
  struct stat info {};
  if (::stat(path, &info) == 0) return false;
  return errno == ENOENT || errno == ENOTDIR;
}

std::vector<std::string> FilesNamed(const char* prefix, const char* suffix) {
  std::vector<std::string> names;
  DIR* folder = opendir(".");
  if (folder == nullptr) return names;
  const std::size_t prefixLength = std::strlen(prefix), suffixLength = std::strlen(suffix);
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name.size() < prefixLength + suffixLength || name.compare(0, prefixLength, prefix) != 0 ||
        name.compare(name.size() - suffixLength, suffixLength, suffix) != 0)
      continue;
    struct stat info {};
    if (stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode)) names.push_back(name);
  }
  closedir(folder);
  return names;
}

FolderLock::FolderLock(const char* name) {
  const int fd = open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    struct stat info {};
    const bool fileThere = lstat(name, &info) == 0;
    refusal_ = error == EROFS || (!fileThere && (error == EACCES || error == EPERM)) ? Refusal::kFolderReadOnly
                                                                                     : Refusal::kLockNotMade;
    return;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    refusal_ = errno == EWOULDBLOCK ? Refusal::kHeldElsewhere : Refusal::kLockNotMade;
    close(fd);
    return;
  }
  handle_ = fd;
}

FolderLock::~FolderLock() {
  if (handle_ != kNoHandle) close(static_cast<int>(handle_));
}

// ---------------------------------------------------------------------------
// Module-wide state
// ---------------------------------------------------------------------------

namespace detail {
void ResolveDeferredImportsAnew();  // platform/deferred_imports.cpp
}  // namespace detail

void ResetPlatformState() {
  detail::ResolveDeferredImportsAnew();
  InstallExceptionTranslator(nullptr);
  detail::ForgetStop();
  g_conversions.CloseAll();
}

}  // namespace kdwexport::platform
