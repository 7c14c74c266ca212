// The file work of a pass: reading, hashing, moving without loss, writing a
// file aside and renaming it, the run lock.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kdw::inbox {

// A file of the incoming folder as the pass takes it.
struct IncomingFile {
  std::string bytes;   // the whole file; empty when it is over the size limit
  std::string sha256;  // lower-case hex, of every byte, also of a file over the limit
  int64_t size = 0;
  std::time_t modified = 0;  // when the FTP server stored it: its arrival
  bool overLimit = false;
};

// Reads a regular file, never through a symbolic link and never waiting on
// a FIFO or a device (such a file is not opened for reading at all); a file
// of more than `limit` bytes is only hashed, so that memory stays bounded.
// Nothing, with `error` set, when it cannot be read.
std::optional<IncomingFile> ReadIncoming(const std::filesystem::path& file, int64_t limit, std::string& error);

// Lower-case hex SHA-256 of the bytes.
std::string Sha256Hex(std::string_view bytes);

// Moves `from` to `to` (making its folders), durably: the new name is on the
// disk before this returns. Across file systems the file is copied, put on
// the disk and only then removed at its old place. Never replaces an
// existing `to`. Throws std::runtime_error naming both paths.
void MoveFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives `from` the second name `to` (making its folders). False where the
// two lie on different file systems (MoveFile then copies); throws when
// `to` exists or the link fails otherwise.
bool LinkNew(const std::filesystem::path& from, const std::filesystem::path& to);

// Puts everything written to the file system that holds `path` on the disk
// (one call for a whole batch of renames and links).
void SyncFileSystem(const std::filesystem::path& path);

// Writes `bytes` to `to` through a hidden file beside it and a rename, so
// that a reader sees the old file or the new one, never half of one. When
// it fails, the hidden file is removed again.
void WriteAside(const std::filesystem::path& to, std::string_view bytes);

// Puts the folder's entries (a rename, a removal) on the disk.
void SyncFolder(const std::filesystem::path& folder);

// An exclusive lock on a file that lives as long as the object; the lock
// goes with the process, however it ends.
class RunLock {
 public:
  // False when another process holds it; throws when the file cannot be made.
  bool Acquire(const std::filesystem::path& file);
  ~RunLock();

 private:
  int fd_ = -1;
};

}  // namespace kdw::inbox
