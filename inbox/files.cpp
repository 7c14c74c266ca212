/*
 * Reads, hashes, moves and writes files so that a crash during a move leaves the old name, the new
 * name or both. The common order is content to the disk first, then the final name, then the
 * folder's entry, and the old name goes last. MoveFile does all of this for one file, while
 * LinkNew leaves the syncing to its caller, who can cover a batch with one SyncFileSystem. Failed
 * system calls are thrown with the system's reason, but ReadIncoming hands them back as a text, so
 * that one bad file need not end a pass.
 */
#include "inbox/files.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kdw::inbox {

namespace fs = std::filesystem;

namespace {

// Call it right after the failed call, since a later one may overwrite errno.
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Owns one descriptor and closes it on every way out of a scope, exceptions included. Not
// copyable, because two owners would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // The caller must close the descriptor from here on; the -1 keeps the destructor off it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// write may take fewer bytes than offered: of 10 bytes it may take 4, and the next round offers
// the remaining 6. A call broken off by a signal is repeated.
void WriteAll(int fd, std::string_view bytes, const fs::path& file) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(SystemError("cannot write " + file.string()));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// SHA-256 over bytes that come piece by piece.
class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new()) {
    if (context_ == nullptr || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1)
      throw std::runtime_error("SHA-256 failed");
  }
  ~Sha256() { EVP_MD_CTX_free(context_); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Add(std::string_view bytes) {
    if (EVP_DigestUpdate(context_, bytes.data(), bytes.size()) != 1) throw std::runtime_error("SHA-256 failed");
  }

  // Finishes the digest, so it is called once, after the last Add. Each byte gives two digits, the
  // high half first: 175 is 10 and 15, hence "af".
  std::string Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_, digest, &length) != 1) throw std::runtime_error("SHA-256 failed");
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
      hex += kHex[digest[i] >> 4];
      hex += kHex[digest[i] & 15];
    }
    return hex;
  }

 private:
  EVP_MD_CTX* context_;
};

void MakeFolders(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) throw std::runtime_error("cannot make the folder " + folder.string() + ": " + error.message());
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  Sha256 hash;
  hash.Add(bytes);
  return hash.Hex();
}

std::optional<IncomingFile> ReadIncoming(const fs::path& file, int64_t limit, std::string& error) {
  // O_NONBLOCK: a FIFO that slipped in after the listing opens at once
  // instead of waiting for a writer, and is then refused as not regular.
  Fd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    // O_NOFOLLOW makes open fail with ELOOP on a symbolic link.
    error = errno == ELOOP ? "a symbolic link, not a regular file" : std::strerror(errno);
    return std::nullopt;
  }
  struct stat info {};
  // Asks the open descriptor and not the name, so the tests and the reading concern the same file
  // even if the name is replaced meanwhile.
  if (::fstat(fd.get(), &info) != 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    error = "not a regular file";
    return std::nullopt;
  }
  IncomingFile read;
  read.modified = info.st_mtime;
  // A file over the limit is still read to its end below, for its hash and true size, but its
  // bytes are not kept.
  read.overLimit = info.st_size > limit;
  if (!read.overLimit) read.bytes.reserve(static_cast<std::size_t>(info.st_size));
  Sha256 hash;
  std::string buffer(1 << 16, '\0');
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    const std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
    hash.Add(chunk);
    read.size += n;
    // With a limit of 100000, a first chunk of 65536 bytes is kept and a second full one brings
    // the size to 131072, so everything kept is dropped. The swap gives the memory back, which
    // clear() need not do.
    if (read.size > limit && !read.overLimit) {
      read.overLimit = true;  // it grew while it was read
      std::string().swap(read.bytes);
    }
    if (!read.overLimit) read.bytes.append(chunk);
  }
  read.sha256 = hash.Hex();
  return read;
}

// Syncing a file does not by itself put its name on the disk; the folder needs its own fsync.
void SyncFolder(const fs::path& folder) {
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) throw std::runtime_error(SystemError("cannot sync " + folder.string()));
}

bool LinkNew(const fs::path& from, const fs::path& to) {
  MakeFolders(to.parent_path());
  if (::link(from.c_str(), to.c_str()) == 0) return true;
  // Here a hard link is not possible at all, which the caller can answer with another way of
  // moving; the other errors are real failures.
  if (errno == EXDEV || errno == EPERM || errno == ENOTSUP) return false;
  if (errno == EEXIST) throw std::runtime_error("cannot move " + from.string() + ": " + to.string() + " exists");
  throw std::runtime_error(SystemError("cannot move " + from.string() + " to " + to.string()));
}

// `path` must be a folder, since O_DIRECTORY refuses anything else.
void SyncFileSystem(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0 || ::syncfs(fd.get()) != 0) throw std::runtime_error(SystemError("cannot sync " + path.string()));
}

void MoveFile(const fs::path& from, const fs::path& to) {
  MakeFolders(to.parent_path());
  // A hard link never replaces a file that is there already; then the old
  // name goes. Where links cannot be made (another file system), a copy.
  if (::link(from.c_str(), to.c_str()) == 0) {
    // The new name must be on the disk before the old one goes; a crash in between leaves both
    // names, not neither.
    SyncFolder(to.parent_path());
    if (::unlink(from.c_str()) != 0) throw std::runtime_error(SystemError("cannot remove " + from.string()));
    SyncFolder(from.parent_path());
    return;
  }
  if (errno == EEXIST) throw std::runtime_error("cannot move " + from.string() + ": " + to.string() + " exists");
  if (errno != EXDEV && errno != EPERM && errno != ENOTSUP)
    throw std::runtime_error(SystemError("cannot move " + from.string() + " to " + to.string()));
  // Copied piece by piece, so that a file of any size takes little memory.
  Fd source(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (source.get() < 0) throw std::runtime_error(SystemError("cannot read " + from.string()));
  // Lies in the target's folder, so that linking it to the final name stays within one file
  // system. A leftover of an earlier broken copy is overwritten through O_TRUNC.
  const fs::path part = to.parent_path() / ("." + to.filename().string() + ".part");
  try {
    {
      Fd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
      if (fd.get() < 0) throw std::runtime_error(SystemError("cannot create " + part.string()));
      std::string buffer(1 << 16, '\0');
      for (;;) {
        const ssize_t n = ::read(source.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(SystemError("cannot read " + from.string()));
        if (n == 0) break;
        WriteAll(fd.get(), std::string_view(buffer.data(), static_cast<std::size_t>(n)), part);
      }
      // Without this, the final name could survive a crash while the content behind it did not.
      if (::fsync(fd.get()) != 0) throw std::runtime_error(SystemError("cannot write " + part.string()));
    }
    // A link and not a rename, because rename would silently replace a `to` that appeared during
    // the copying.
    if (::link(part.c_str(), to.c_str()) != 0)
      throw std::runtime_error(SystemError("cannot move " + from.string() + " to " + to.string()));
  } catch (...) {
    ::unlink(part.c_str());
    throw;
  }
  ::unlink(part.c_str());
  SyncFolder(to.parent_path());
  if (::unlink(from.c_str()) != 0) throw std::runtime_error(SystemError("cannot remove " + from.string()));
  SyncFolder(from.parent_path());
}

void WriteAside(const fs::path& to, std::string_view bytes) {
  const fs::path aside = to.parent_path() / ("." + to.filename().string() + ".part");
  try {
    {
      Fd fd(::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
      if (fd.get() < 0) throw std::runtime_error(SystemError("cannot create " + aside.string()));
      WriteAll(fd.get(), bytes, aside);
      if (::fsync(fd.get()) != 0) throw std::runtime_error(SystemError("cannot write " + aside.string()));
    }
    // Here rename is wanted: it replaces an older file of that name in one step.
    if (::rename(aside.c_str(), to.c_str()) != 0)
      throw std::runtime_error(SystemError("cannot rename " + aside.string() + " to " + to.string()));
  } catch (...) {
    ::unlink(aside.c_str());
    throw;
  }
  SyncFolder(to.parent_path());
}

bool RunLock::Acquire(const fs::path& file) {
  Fd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (fd.get() < 0) throw std::runtime_error(SystemError("cannot open the lock file " + file.string()));
  // LOCK_NB returns at once instead of waiting for the holder to finish.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    throw std::runtime_error(SystemError("cannot lock " + file.string()));
  }
  // The lock lasts while this descriptor is open, so it must leave the local Fd, whose destructor
  // would drop it on return.
  fd_ = fd.release();
  return true;
}

RunLock::~RunLock() {
  // Closing gives the lock up; the lock file itself stays on the disk.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace kdw::inbox
