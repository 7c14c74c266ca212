// The host's system layer: every call of the operating system that the host
// library and the host program make, apart from the C and C++ libraries'
// own portable ones. system_posix.cpp serves Linux (and any POSIX system),
// system_windows.cpp the Windows build; the rest of host/ is shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace veldra::hostlib::system {

// --- Files and folders -------------------------------------------------------

// Names of the regular files in a folder (no folders), in no particular
// order; empty when the folder cannot be read. `*listed` (when given) is
// false when the folder, or an entry of it, could not be read: the names
// are then not all there are.
std::vector<std::string> RegularFilesIn(const std::string& folder, bool* listed = nullptr);

// Opens a file as std::fopen does with a C library mode ("rb", "w+b", ...).
// On Windows the file may be deleted or renamed while it is open, as on
// POSIX: a file that the module removes before the host has closed it goes
// when the host closes it (at the latest when the process ends).
std::FILE* OpenStream(const char* path, const char* mode);

// Gives the file `path` the contents `bytes` in one step: they are written
// beside it, put on the disk, and then take the file's place, so that a
// crash leaves either the old or the new contents. An existing file keeps
// its permissions; a new one is the owner's alone (a profile may hold a
// password). A read-only file (one that this user may not write) is not
// replaced. False (and the old file untouched) on failure.
bool ReplaceFileContents(const std::string& path, const std::string& bytes);

// Why the last failed ReplaceFileContents of this thread failed, as the
// profile services tell it (host::kCause...).
int LastReplaceCause();

// Gives the file `from` the name `to`, replacing a file of that name (the
// module's file renaming as the system does it). False on failure.
bool RenameReplacing(const char* from, const char* to);

// Removes the files that ReplaceFileContents of `path` left beside it when
// its process was killed in the middle (they may hold a password). Files
// that a live process is writing stay.
void RemoveStaleAsideFiles(const std::string& path);

// What identifies one state of a regular file: changes when the file is
// written, replaced or resized.
struct FileStamp {
  uint64_t device = 0;
  uint64_t file = 0;
  uint64_t size = 0;
  int64_t modified = 0;
  bool operator==(const FileStamp&) const = default;
};
// nullopt when `path` is no regular file; `*notThere` (when given) then
// tells whether nothing is there at all, as against a file that could not
// be examined or is no regular file.
std::optional<FileStamp> StampOf(const std::string& path, bool* notThere = nullptr);

// A file read from its start to its end, as the table scans read the
// books. Open looks at the file once it is open, so that the path is looked
// up once: a folder, pipe or device is no regular file and is closed again,
// and the open never blocks (a pipe with no writer would).
class SequentialFile {
 public:
  enum class Opened { kYes, kMissing, kNotRegular, kFailed };

  SequentialFile() = default;
  SequentialFile(const SequentialFile&) = delete;
  SequentialFile& operator=(const SequentialFile&) = delete;
  ~SequentialFile() { Close(); }

  // kFailed: the file is there and could not be opened; error() tells why.
  Opened Open(const std::string& path);
  bool IsOpen() const { return handle_ != -1; }
  // Up to `length` bytes, fewer only at the end of the file; 0 at the end;
  // -1 on a read error (error() tells which).
  long long Read(void* buffer, std::size_t length);
  // The size of the file when it was opened.
  uint64_t size() const { return size_; }
  int error() const { return error_; }
  void Close();

 private:
  intptr_t handle_ = -1;  // POSIX: the descriptor; Windows: the std::FILE*
  uint64_t size_ = 0;
  int error_ = 0;
};

// A file read at given offsets. On POSIX it stays open while its owner
// lives; on Windows it is opened for each read, so that the file can be
// deleted or replaced in between, as on POSIX.
class RandomAccessFile {
 public:
  RandomAccessFile() = default;
  explicit RandomAccessFile(const std::string& path);
  RandomAccessFile(RandomAccessFile&& other) noexcept;
  RandomAccessFile& operator=(RandomAccessFile&& other) noexcept;
  RandomAccessFile(const RandomAccessFile&) = delete;
  RandomAccessFile& operator=(const RandomAccessFile&) = delete;
  ~RandomAccessFile();

  bool IsOpen() const;
  // Exactly `length` bytes from `offset`; false when fewer could be read.
  bool ReadAt(uint64_t offset, void* buffer, std::size_t length) const;

 private:
  intptr_t handle_ = -1;
  std::string path_;  // Windows: the file, opened at each read
};

// --- Time -------------------------------------------------------------------------

// The local time of a moment, as localtime_r gives it.
void LocalTimeOf(std::time_t moment, std::tm& local);

// --- The user's terminal ------------------------------------------------------

// The terminal of a user who is there: standard input is a terminal and the
// process has one of its own. Open() is false otherwise.
class Terminal {
 public:
  Terminal();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool Open() const;
  void Write(const std::string& text) const;
  // One line typed by the user, without its line end; false at the end of
  // input.
  bool ReadLine(std::string& line) const;

 private:
  intptr_t in_ = -1;
  intptr_t out_ = -1;
};

// --- The host program -----------------------------------------------------------

// The module file that the host program loads by default, beside itself.
const char* DefaultModuleName();

using ModuleHandle = void*;
// Loads a module; null with `error` telling why.
ModuleHandle LoadModule(const std::string& path, std::string& error);
void UnloadModule(ModuleHandle module);
// An entry point of the module: by ordinal where the system has ordinal
// exports (Windows), by name elsewhere.
void* ModuleEntry(ModuleHandle module, unsigned ordinal, const char* name);

// The folder of the running program.
std::string OwnProgramFolder();
// Makes `folder` the process's current folder.
bool EnterFolder(const std::string& folder);
// Puts `folder` first on the search path of programs (PATH).
void PutFirstOnSearchPath(const std::string& folder);
// Ends this process at once, as a power cut or SIGKILL would: no clean-up,
// no buffers flushed (the crash test's kill points).
[[noreturn]] void KillThisProcess();

// Standard error writes its bytes as they are (no line-end translation).
void UseBinaryStandardError();

// The program's arguments in UTF-8, program name first. On Windows they are
// read from the Unicode command line, so that no letter is lost in a locale
// whose code page lacks it; elsewhere they are `argv` as it stands.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// A path given in UTF-8 in the form the narrow system calls of the host and
// of the module open: on Windows an absolute path in the system's code page,
// each component the code page cannot spell replaced by its short name (an
// empty string when such a component has none); elsewhere `path` made
// absolute. With `create` the folder is created first when it is missing.
std::string SystemPath(const std::string& path, bool create);

// A text given in UTF-8 in the system's code page (Windows), a letter the
// code page lacks as '?'; elsewhere the text as it stands.
std::string SystemText(const std::string& text);

// `path` (a system path) made absolute against the current folder, with no
// "." or ".." left in it.
std::string AbsolutePath(const std::string& path);

// `path` (an absolute system path) relative to the current folder, in the
// same form ("" when it has none: another drive). On Windows in the system's
// code page throughout, also past the system's path limit (the C++
// library's paths would convert it as another code page).
std::string RelativePath(const std::string& path);

// True when `path` (a system path) names a folder.
bool IsFolder(const std::string& path);

}  // namespace veldra::hostlib::system
