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

namespace veldra::hostlib::books {

// --- Descriptors (table_descriptors.cpp) --------------------------------------

// The descriptor of a table by number with its reported record length, or
// null when the host has no such table (unknown number, or a length of 0 in
// HostOptions::recordLengths).
host::TableDescriptor* Descriptor(int table);

// --- Books folder and file names (data_paths.cpp) -----------------------------

// The books folder as the file system names it ("" = the current folder).
std::string BooksFolder();
// The file `name` in the books folder.
std::string BooksFile(const std::string& name);

// --- Damage reports (books_damage.cpp) -----------------------------------------

// Shows a message about the books (UTF-8) through the host's message log, and
// on standard error when the host echoes.
void ReportBooksDamage(const std::string& utf8Text);
// The same, at most once per file in one run of the host.
void ReportDamagedFileOnce(const std::string& path, const std::string& utf8Text);

// --- Buffered reading of a table file (record_file.cpp) ------------------------

// Streams the whole records of one table file through a buffer of its own;
// never holds more than the buffer of a file in memory. A trailing piece
// shorter than a record, or a read error, ends the records and is reported
// once for the file.
class RecordFile {
 public:
  enum class Opened { kYes, kMissing, kUnreadable };

  Opened Open(const std::string& path, int recordLength);
  // Copies the next whole record to `destination`; false at the end.
  bool Next(char* destination);
  // Byte position of the record that Next delivered last.
  uint64_t LastRecordOffset() const { return delivered_ - static_cast<uint64_t>(recordLength_); }
  const std::string& path() const { return path_; }

 private:
  struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  bool Refill();
  void ReportTail(std::size_t bytes);

  std::unique_ptr<std::FILE, CloseFile> file_;
  std::string path_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;
  uint64_t delivered_ = 0;  // bytes of the file handed out so far
  int recordLength_ = 0;
  bool atEnd_ = false;
};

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
