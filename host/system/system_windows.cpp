// The host's system layer on Windows (the 32-bit build made with MinGW).
#include "contract/host_services.h"
#include "host/system/error_cause.h"
#include "host/system/system.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
// clang-format on

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

namespace veldra::hostlib::system {
namespace {

// The class fields keep handles as intptr_t with -1 for "none", so that the shared header needs no
// Windows types; these two convert in both directions.
HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
intptr_t FromHandle(HANDLE handle) { return handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(handle); }

// The folder part of a path by its last separator of either kind: "C:\data\a.ini" gives "C:\data",
// "a.ini" gives "." and "\a.ini" gives "\", since an empty string would not name the root.
std::string FolderOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\");
  if (separator == std::string::npos) return ".";
  return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

}  // namespace

// ---------------------------------------------------------------------------
// Files and folders
// ---------------------------------------------------------------------------

std::vector<std::string> RegularFilesIn(const std::string& folder, bool* listed) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found{};
  HANDLE search = ::FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    // A folder always holds "." and "..": a search that finds nothing failed.
    if (listed != nullptr) *listed = false;
    return names;
  }
  do {
    // Only the attributes from the search itself are looked at; no entry is opened or examined a
    // second time.
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0)
      names.push_back(found.cFileName);
  } while (::FindNextFileA(search, &found));
  // The loop ends both at the end of the folder and on an error, and only the last error tells
  // them apart. It has to be read before FindClose, which may overwrite it.
  const bool whole = ::GetLastError() == ERROR_NO_MORE_FILES;
  ::FindClose(search);
  if (listed != nullptr) *listed = whole;
  return names;
}

// Goes from a system handle to a C descriptor to a stream, because only CreateFileA lets the
// caller choose the sharing. Each step takes over the one before: once a step has succeeded,
// closing its result also closes what lies beneath.
std::FILE* OpenStream(const char* path, const char* mode) {
  if (!path || !mode || !std::strchr("rwa", mode[0])) return nullptr;
  const bool update = std::strchr(mode, '+') != nullptr;
  DWORD access = 0;
  DWORD disposition = 0;
  int flags = _O_BINARY;
  // The dispositions mirror fopen: "r" needs an existing file, "w" creates or empties it, "a"
  // creates it or keeps what it holds. A "+" adds the other direction of access, so "r+b" opens
  // for reading and writing without emptying the file.
  switch (mode[0]) {
    case 'r':
      access = GENERIC_READ | (update ? GENERIC_WRITE : 0);
      disposition = OPEN_EXISTING;
      flags |= update ? _O_RDWR : _O_RDONLY;
      break;
    case 'w':
      access = GENERIC_WRITE | (update ? GENERIC_READ : 0);
      disposition = CREATE_ALWAYS;
      flags |= update ? _O_RDWR : _O_WRONLY;
      break;
    default:  // 'a'
      access = GENERIC_WRITE | (update ? GENERIC_READ : 0);
      disposition = OPEN_ALWAYS;
      flags |= (update ? _O_RDWR : _O_WRONLY) | _O_APPEND;
      break;
  }
  // FILE_SHARE_DELETE is what lets the file be renamed or deleted while this stream is open;
  // without it such a call would fail with a sharing violation.
  HANDLE file = ::CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), flags);
  // The descriptor does not own the handle yet, so the handle is closed directly here. After this
  // point only _close may be used, or the handle would be closed twice.
  if (descriptor < 0) {
    ::CloseHandle(file);
    return nullptr;
  }
  std::FILE* stream = ::_fdopen(descriptor, mode);
  if (!stream) ::_close(descriptor);
  return stream;
}

bool RenameReplacing(const char* from, const char* to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists. Copying is not
  // allowed for, so a move to another volume fails instead of turning into a copy that could stop
  // halfway.
  return ::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

namespace {

// Set on the failing paths of ReplaceFileContents and not reset by a success, so it means
// something only right after a false result on the same thread.
thread_local int t_replaceCause = host::kCauseUnknown;

// The counterpart of CauseOfErrno for system error codes: the functions that use it call the
// system directly, and those calls report through GetLastError, not errno.
int CauseOfSystemError(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return host::kCauseDiskFull;
    case ERROR_WRITE_PROTECT:
      return host::kCauseReadOnly;
    case ERROR_ACCESS_DENIED:
      return host::kCauseNoPermission;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return host::kCauseNotThere;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return host::kCauseInUse;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
      return host::kCauseDiskError;
    default:
      return host::kCauseUnknown;
  }
}

// Notes the cause of the thread's last system error; false.
bool ReplaceFailed() {
  // Must run before any further system call on this thread, since that call may replace the last
  // error.
  t_replaceCause = CauseOfSystemError(::GetLastError());
  return false;
}

}  // namespace

int LastReplaceCause() { return t_replaceCause; }

// Writes a temporary file in the target's own folder, flushes and closes it, then moves it over
// the target. Being in the same folder keeps the move within one volume, and until the move the
// old contents stay in place.
bool ReplaceFileContents(const std::string& path, const std::string& bytes) {
  // A read-only file stays as it is.
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    t_replaceCause = host::kCauseReadOnly;
    return false;
  }
  char aside[MAX_PATH + 16] = {};
  // With 0 as its number GetTempFileNameA picks an unused name and creates the file empty. The
  // prefix "vel" is what RemoveStaleAsideFiles searches for, so the two have to change together.
  if (::GetTempFileNameA(FolderOf(path).c_str(), "vel", 0, aside) == 0) return ReplaceFailed();
  // CREATE_ALWAYS because the file exists already. The share mode 0 marks it as being written:
  // while this handle is open, RemoveStaleAsideFiles in another process cannot delete it.
  HANDLE file = ::CreateFileA(aside, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool written = file != INVALID_HANDLE_VALUE;
  for (std::size_t done = 0; written && done < bytes.size();) {
    DWORD n = 0;
    // WriteFile may take fewer bytes than offered, so the loop goes on from `done`. A call that
    // succeeds with 0 bytes counts as a failure, or the loop would never end. Empty `bytes` skip
    // the loop and give an empty file.
    written = ::WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n, nullptr) && n > 0;
    done += n;
  }
  if (file != INVALID_HANDLE_VALUE) {
    // The call stands before `written` in both lines so that it runs even after a failed write;
    // the other way round, && would skip CloseHandle and leak the handle. The file must be closed
    // before the move, which its missing sharing would otherwise block.
    written = ::FlushFileBuffers(file) && written;
    written = ::CloseHandle(file) && written;
  }
  if (written && ::MoveFileExA(aside, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  // The cause is noted before the aside file is deleted, because DeleteFileA may change the last
  // error.
  ReplaceFailed();
  ::DeleteFileA(aside);
  return false;
}

// The aside files are "velXXXX.tmp" (GetTempFileName: four hexadecimal
// digits) in the folder of their target. One that a live process writes is
// open without sharing and cannot be deleted; one that a killed process left
// can.
void RemoveStaleAsideFiles(const std::string& path) {
  // The aside names do not contain the target's name, so this clears the leftovers of every target
  // in the folder, not just those of `path`.
  const std::string folder = FolderOf(path);
  WIN32_FIND_DATAA found{};
  HANDLE search = ::FindFirstFileA((folder + "\\vel*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    // Eleven characters are "vel", four digits and ".tmp". The search from position 3 must stop at
    // 7, the dot: "vel1A2F.tmp" gives 7 and is deleted, while "velour1.tmp" stops at 3 and is
    // kept.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || name.size() != 11 ||
        name.find_first_not_of("0123456789ABCDEFabcdef", 3) != 7)
      continue;
    ::DeleteFileA((folder + "\\" + name).c_str());
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
}

std::optional<FileStamp> StampOf(const std::string& path, bool* notThere) {
  // Access 0 asks for the file's attributes only, so a file that others hold open can still be
  // examined. A folder cannot be opened without a backup flag; it ends as nullopt with `*notThere`
  // false.
  HANDLE file = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (notThere != nullptr) {
    // The last error counts only when the open failed; after a success it may be left from an
    // earlier call.
    const DWORD error = file == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
    *notThere = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(file, &info);
  ::CloseHandle(file);
  if (!known || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 2 give 4294967298.
  const auto wide = [](DWORD high, DWORD low) { return static_cast<uint64_t>(high) << 32 | low; };
  // The time is in the system's 100-nanosecond units, not the nanoseconds of the POSIX file, so
  // stamps are for comparing with one another on the same system.
  return FileStamp{info.dwVolumeSerialNumber, wide(info.nFileIndexHigh, info.nFileIndexLow),
                   wide(info.nFileSizeHigh, info.nFileSizeLow),
                   static_cast<int64_t>(wide(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime))};
}

namespace {

// Shares everything, so that a read in progress does not keep others from writing, renaming or
// deleting the file.
HANDLE OpenForReading(const std::string& path) {
  return ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

SequentialFile::Opened SequentialFile::Open(const std::string& path) {
  Close();
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // Only "not there" is a table without records.
    error_ = errno;
    return error_ == ENOENT || error_ == ENOTDIR ? Opened::kMissing : Opened::kFailed;
  }
  // Tested before the open, so that a folder gets its own answer instead of a plain open failure.
  if (!S_ISREG(info.st_mode)) return Opened::kNotRegular;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error_ = errno;
    return Opened::kFailed;
  }
  // Has to come before the first read: setvbuf is only valid on a stream that has not been used
  // yet.
  std::setvbuf(file, nullptr, _IONBF, 0);  // the caller's buffer is the only one
  handle_ = reinterpret_cast<intptr_t>(file);
  size_ = static_cast<uint64_t>(info.st_size);
  error_ = 0;
  return Opened::kYes;
}

long long SequentialFile::Read(void* buffer, std::size_t length) {
  // Compared with -1 and not tested for being negative as in the POSIX file: the handle is a
  // pointer here, and one in the upper half of a 32-bit address space is negative as an intptr_t.
  if (handle_ == -1) return -1;
  auto* file = reinterpret_cast<std::FILE*>(handle_);
  const std::size_t read = std::fread(buffer, 1, length, file);
  // An error after some bytes returns those bytes first. The stream's error mark stays set, so the
  // next call that gets nothing returns -1.
  if (read == 0 && std::ferror(file)) {
    error_ = errno;
    return -1;
  }
  return static_cast<long long>(read);
}

// May be called repeatedly: Open calls it first and the destructor calls it again.
void SequentialFile::Close() {
  if (handle_ != -1) std::fclose(reinterpret_cast<std::FILE*>(handle_));
  handle_ = -1;
}

RandomAccessFile::RandomAccessFile(const std::string& path) {
  HANDLE file = OpenForReading(path);
  if (file == INVALID_HANDLE_VALUE) return;
  ::CloseHandle(file);
  // No handle is kept; 0 only marks that the file could be opened once. ReadAt opens `path_` anew,
  // so a relative path is looked up against the folder that is current at that moment.
  handle_ = 0;
  path_ = path;
}
RandomAccessFile::RandomAccessFile(RandomAccessFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}
RandomAccessFile& RandomAccessFile::operator=(RandomAccessFile&& other) noexcept {
  // The former file passes to `other`. Nothing has to be closed, as no system handle outlives a
  // call.
  std::swap(handle_, other.handle_);
  std::swap(path_, other.path_);
  return *this;
}
RandomAccessFile::~RandomAccessFile() = default;
bool RandomAccessFile::IsOpen() const { return handle_ != -1; }
bool RandomAccessFile::ReadAt(uint64_t offset, void* buffer, std::size_t length) const {
  if (handle_ == -1) return false;
  HANDLE file = OpenForReading(path_);
  if (file == INVALID_HANDLE_VALUE) return false;
  // On a handle opened for plain synchronous use, the OVERLAPPED only carries the start position,
  // split into halves: offset 0x100000010 becomes OffsetHigh 1 and Offset 0x10. No seek is needed.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  // A read that crosses the end of the file succeeds with fewer bytes, so the count is compared
  // too.
  const bool whole = ::ReadFile(file, buffer, static_cast<DWORD>(length), &read, &at) && read == length;
  ::CloseHandle(file);
  return whole;
}

// The arguments of localtime_s are in the opposite order to those of localtime_r.
void LocalTimeOf(std::time_t moment, std::tm& local) { ::localtime_s(&local, &moment); }

// ---------------------------------------------------------------------------
// The user's terminal
// ---------------------------------------------------------------------------

Terminal::Terminal() {
  if (!::_isatty(0)) return;
  // These names reach the console itself, so the prompts still appear when standard output is
  // redirected. Input and output are two handles here, and the destructor closes each on its own.
  in_ = FromHandle(
      ::CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  out_ = FromHandle(
      ::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
}
Terminal::~Terminal() {
  if (in_ != -1) ::CloseHandle(AsHandle(in_));
  if (out_ != -1) ::CloseHandle(AsHandle(out_));
}
bool Terminal::Open() const { return in_ != -1 && out_ != -1; }
void Terminal::Write(const std::string& text) const {
  DWORD written = 0;
  if (out_ != -1) ::WriteFile(AsHandle(out_), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}
bool Terminal::ReadLine(std::string& line) const {
  line.clear();
  char c = 0;
  DWORD n = 0;
  while (in_ != -1) {
    // A last line that lacks its line end is still delivered; only an end of input with nothing
    // typed gives false. An empty line gives true with empty text.
    if (!::ReadFile(AsHandle(in_), &c, 1, &n, nullptr) || n == 0) return !line.empty();
    if (c == '\n') return true;
    // The console ends a line with "\r\n"; dropping '\r' makes "ab\r\n" arrive as "ab".
    if (c != '\r') line += c;
  }
  return false;
}

// ---------------------------------------------------------------------------
// The host program
// ---------------------------------------------------------------------------

const char* DefaultModuleName() { return "kdwexport.dll"; }

ModuleHandle LoadModule(const std::string& path, std::string& error) {
  HMODULE module = ::LoadLibraryA(path.c_str());
  if (!module) error = path + " (system error " + std::to_string(::GetLastError()) + ")";
  return module;
}

void UnloadModule(ModuleHandle module) {
  if (module) ::FreeLibrary(static_cast<HMODULE>(module));
}

void* ModuleEntry(ModuleHandle module, unsigned ordinal, const char* /*name*/) {
  // GetProcAddress takes an ordinal in place of the name pointer when all but the low 16 bits are
  // zero, so `ordinal` must be below 65536.
  return reinterpret_cast<void*>(
      ::GetProcAddress(static_cast<HMODULE>(module), reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(ordinal))));
}

std::string OwnProgramFolder() {
  char path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameA(nullptr, path, sizeof path);
  // When the system gives no name the length is 0, and FolderOf of an empty path gives ".", the
  // current folder.
  return FolderOf(std::string(path, length));
}

bool EnterFolder(const std::string& folder) { return ::SetCurrentDirectoryA(folder.c_str()) != 0; }

void PutFirstOnSearchPath(const std::string& folder) {
  std::string value = folder;
  // Asked without a buffer, the call returns the size including the final zero: 7 for "C:\Bin", 1
  // for an empty value, 0 when unset. The second call returns 6, and the resize cuts the zero off.
  // An empty PATH adds no stray ";".
  const DWORD length = ::GetEnvironmentVariableA("PATH", nullptr, 0);
  if (length > 1) {
    std::string path(length, '\0');
    path.resize(::GetEnvironmentVariableA("PATH", path.data(), length));
    value += ";" + path;
  }
  ::SetEnvironmentVariableA("PATH", value.c_str());
}

// In text mode the C library would write each "\n" as "\r\n".
void UseBinaryStandardError() { ::_setmode(::_fileno(stderr), _O_BINARY); }

[[noreturn]] void KillThisProcess() {
  ::TerminateProcess(::GetCurrentProcess(), 137);
  std::_Exit(137);  // not reached
}

namespace {

// Converts in two calls, one to measure and one to fill. The length is passed explicitly, so no
// final zero is counted; empty text gives an empty result.
std::wstring Wide(const std::string& text) {
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(length > 0 ? static_cast<std::size_t>(length) : 0, L'\0');
  if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// `text` in code page `codePage`; `lossless` false when a character had no
// form there (it became '?').
std::string Narrow(const std::wstring& text, unsigned codePage, bool* lossless = nullptr) {
  BOOL defaulted = FALSE;
  // For UTF-8 the system rejects both the best-fit flag and the pointer that reports
  // substitutions, so neither is passed and `lossless` comes out true.
  const bool utf8 = codePage == CP_UTF8;
  // Without this flag the system would quietly put a similar letter in place of a missing one, and
  // the path would name another file with `lossless` still true.
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL* substituted = utf8 ? nullptr : &defaulted;
  const int length = ::WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, substituted);
  std::string narrow(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0)
    ::WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr,
                          substituted);
  if (lossless) *lossless = !defaulted;
  return narrow;
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  // The arguments as the C runtime gave them are only the fallback when the Unicode command line
  // cannot be split.
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Narrow(wide[i], CP_UTF8));
  ::LocalFree(wide);
  return arguments;
}

std::string SystemPath(const std::string& path, bool create) {
  std::wstring wide = Wide(path);
  // The first call returns the room including the final zero, the second the length without it.
  // When the first fails, the path goes on as it was given.
  const DWORD room = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (room > 0) {
    std::wstring full(room, L'\0');
    full.resize(::GetFullPathNameW(wide.c_str(), room, full.data(), nullptr));
    wide = full;
  }
  // Created before the components are spelled, since a folder has a short name only once it
  // exists. A failure here is not reported by itself.
  if (create) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(wide), error);
  }
  // Component by component: one the code page spells stays as it is, one it
  // cannot spell is named by its short name, which is plain ASCII.
  std::string narrow;
  // `done` keeps the Unicode spelling of the components already handled, because the lookup of a
  // short name needs the real path up to there; `narrow` collects the result alongside.
  std::wstring done;
  // For "C:\a" the components end at 2 and 4; `start` then becomes 5, past the size of 4, and the
  // loop stops. Either separator is written back as a backslash.
  for (std::size_t start = 0; start <= wide.size();) {
    std::size_t end = wide.find_first_of(L"\\/", start);
    if (end == std::wstring::npos) end = wide.size();
    const std::wstring component = wide.substr(start, end - start);
    bool lossless = true;
    std::string spelled = Narrow(component, CP_ACP, &lossless);
    if (!lossless) {
      WIN32_FIND_DATAW found{};
      HANDLE search = ::FindFirstFileW((done + component).c_str(), &found);
      if (search == INVALID_HANDLE_VALUE) return {};
      ::FindClose(search);
      // A volume may keep no short names; the path then cannot be spelled, and the result is empty
      // instead of a name with '?' in it.
      if (found.cAlternateFileName[0] == L'\0') return {};
      spelled = Narrow(found.cAlternateFileName, CP_ACP);
    }
    narrow += spelled;
    done += component;
    if (end < wide.size()) {
      narrow += '\\';
      done += L'\\';
    }
    start = end + 1;
  }
  return narrow;
}

std::string SystemText(const std::string& text) { return Narrow(Wide(text), CP_ACP); }

// In the system's code page throughout (the C++ library's paths would
// convert it as another code page).
std::string AbsolutePath(const std::string& path) {
  // Works on the text alone, so the path need not exist. `room` includes the final zero, which the
  // resize to the second call's result removes.
  const DWORD room = ::GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  if (room == 0) return path;
  std::string full(room, '\0');
  full.resize(::GetFullPathNameA(path.c_str(), room, full.data(), nullptr));
  return full.empty() ? path : full;
}

namespace {

// The components of an absolute path, either separator.
std::vector<std::string> ComponentsOf(const std::string& path) {
  std::vector<std::string> components;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find_first_of("\\/", start);
    const std::string component = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Doubled and trailing separators leave empty components, which are dropped: "C:\a\\b\" gives
    // "C:", "a", "b". A ".." is kept as it stands, so callers should pass a path that AbsolutePath
    // has already resolved.
    if (!component.empty() && component != ".") components.push_back(component);
    if (end == std::string::npos) return components;
    start = end + 1;
  }
}

}  // namespace

// Drops the components shared with the current folder, climbs out of the rest and descends to the
// target. From "C:\work\a" to "C:\Work\b\c.txt" two are shared, one "..\" is added, and the result
// is "..\b\c.txt".
std::string RelativePath(const std::string& path) {
  const DWORD room = ::GetCurrentDirectoryA(0, nullptr);
  if (room == 0) return {};
  std::string current(room, '\0');
  current.resize(::GetCurrentDirectoryA(room, current.data()));
  const std::vector<std::string> from = ComponentsOf(current);
  const std::vector<std::string> to = ComponentsOf(path);
  // Names are compared as the system compares them: letters in any case.
  std::size_t common = 0;
  while (common < from.size() && common < to.size() && ::lstrcmpiA(from[common].c_str(), to[common].c_str()) == 0)
    ++common;
  if (common == 0) return {};  // another drive
  std::string relative;
  for (std::size_t i = common; i < from.size(); ++i) relative += "..\\";
  for (std::size_t i = common; i < to.size(); ++i) relative += to[i] + (i + 1 < to.size() ? "\\" : "");
  // Nothing is left when `path` is the current folder itself; "." keeps that apart from the empty
  // result that means there is no relative form.
  return relative.empty() ? "." : relative;
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would pass
  // for a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace veldra::hostlib::system
