// What the files of the host's table store share: the descriptors of the
// eleven tables, the books folder, the buffered record reader and the report
// of damaged books files. Not part of the library's public face.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "contract/host_services.h"
#include "host/system/system.h"

namespace veldra::hostlib::books {

// --- Descriptors (table_descriptors.cpp) --------------------------------------

// The descriptor of a table by number with its reported record length, or
// null when the host has no such table (unknown number, or a length of 0 in
// HostOptions::recordLengths).
host::TableDescriptor* Descriptor(int table);
// The table's own current-record buffer, where the descriptor points when
// no scan points it at a record in place; null for a descriptor that is not
// the host's. `ownLength` tells whether the descriptor reports the table's
// own record length (no length put in its place by
// HostOptions::recordLengths).
char* OwnRecordBuffer(const host::TableDescriptor* table, bool& ownLength);

// --- Books folder and file names (data_paths.cpp) -----------------------------

// The books folder as the file system names it ("" = the current folder).
std::string BooksFolder();
// The file `name` in the books folder.
std::string BooksFile(const std::string& name);
// The name by which the host hands `path` to the module and opens it itself:
// the path as it is when it fits the callers' path buffers, else relative
// to the current folder when that fits; empty when neither does.
std::string PathInRoom(const std::string& path);

// --- Damage reports (books_damage.cpp) -----------------------------------------

// Shows a message about the books (UTF-8) through the host's message log, and
// on standard error when the host echoes.
void ReportBooksDamage(const std::string& utf8Text);
// The same, at most once per file in one run of the host.
void ReportDamagedFileOnce(const std::string& path, const std::string& utf8Text);

// --- Buffered reading of a table file (record_file.cpp) ------------------------

// The whole records of a file that the host holds in memory (product cards),
// as they were when read.
using HeldRecords = std::shared_ptr<const std::vector<char>>;

// Streams the whole records of one table file through a buffer of
// kReadChunk bytes, never more of a file in memory; or hands out the records
// of a file held in memory already. A trailing piece shorter than a record,
// or a read error, ends the records and is reported once for the file. The
// buffers are kept for the next scan rather than made afresh for each file.
class RecordFile {
 public:
  enum class Opened { kYes, kMissing, kUnreadable };
  // 256 KiB: the records are copied out while the bytes read are still in
  // the processor's cache.
  static constexpr std::size_t kReadChunk = std::size_t{1} << 18;
  // Read buffers start on this boundary and have this much room in front
  // of the bytes of a read (see Refill).
  static constexpr std::size_t kReadAlignment = 64;
  static constexpr std::size_t kBufferSize = kReadChunk + kReadAlignment;

  RecordFile() = default;
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  Opened Open(const std::string& path, int recordLength);
  // Reads `records` instead of the file at `path`.
  void OpenHeld(const std::string& path, int recordLength, HeldRecords records);
  // The next whole record, valid until the next call or the close; null at
  // the end.
  const char* NextRecord();
  // Copies the next whole record to `destination`; false at the end.
  bool Next(char* destination);
  // True when `bytes` lies in this file's own read buffer (not in records
  // held in memory, which other scans share).
  bool InOwnBuffer(const char* bytes) const {
    return !held_ && buffer_ && bytes >= buffer_ && bytes < buffer_ + kBufferSize;
  }
  // After NextRecord answered null: true when the whole records that the
  // file held when it was opened were not all delivered (a read error, or a
  // file cut shorter while it was read).
  bool EndedShort() const {
    return !held_ && delivered_ < size_ / static_cast<uint64_t>(recordLength_) * static_cast<uint64_t>(recordLength_);
  }
  // Byte position of the record that Next delivered last.
  uint64_t LastRecordOffset() const { return delivered_ - static_cast<uint64_t>(recordLength_); }
  // The size of the file when it was opened.
  uint64_t size() const { return size_; }
  const std::string& path() const { return path_; }
  int recordLength() const { return recordLength_; }

 private:
  bool Refill();
  void ReportTail(std::size_t bytes);

  system::SequentialFile file_;
  std::string path_;
  char* buffer_ = nullptr;  // kBufferSize bytes, from the pool of read buffers
  HeldRecords held_;
  std::size_t begin_ = 0, end_ = 0;
  uint64_t delivered_ = 0;  // bytes of the file handed out so far
  uint64_t size_ = 0;
  int recordLength_ = 0;
  bool atEnd_ = false;
};

// --- Product cards (product_cards.cpp) ------------------------------------------

// The records of `path` when it is a product-card file of the books that the
// host holds in memory (reading it now when it is fresh to the host and small
// enough); null otherwise, and the file is then read as any other.
HeldRecords HeldCardRecords(const std::string& path, int recordLength);

// --- Run state ------------------------------------------------------------------

// Forgets everything of the previous run: modes, open scans, current
// warehouse and product, card indexes, damage reports. Called by Configure.
void ResetTableStore();

namespace detail {
void ResetDescriptors();
void ResetScans();
void ResetProductCards();
void ResetDamageReports();
}  // namespace detail

}  // namespace veldra::hostlib::books
