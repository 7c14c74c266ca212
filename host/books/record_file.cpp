// Buffered reading of one table file, record by record. Books of several
// years hold files of hundreds of megabytes, so a file is streamed through a
// buffer of at most kChunk bytes and never loaded whole.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "host/books/table_store.h"
#include "host/fault_injection.h"
#include "host/host_internal.h"

namespace veldra::hostlib::books {
namespace {

constexpr std::size_t kChunk = RecordFile::kReadChunk;
constexpr std::size_t kAlign = RecordFile::kReadAlignment;

std::string Bytes(uint64_t count) { return std::to_string(count) + " B"; }

// Read buffers of finished scans, handed to the next ones: a day's export
// opens thousands of files, and a fresh buffer for each costs more than
// reading most of them. As many stay as scans were open at once.
struct FreeBuffer {
  void operator()(char* buffer) const { ::operator delete[](buffer, std::align_val_t{kAlign}); }
};
std::vector<std::unique_ptr<char[], FreeBuffer>>& FreeBuffers() {
  static std::vector<std::unique_ptr<char[], FreeBuffer>> buffers;
  return buffers;
}

char* TakeBuffer() {
  auto& free = FreeBuffers();
  if (free.empty())  // not zero-filled: only bytes read are looked at
    return static_cast<char*>(::operator new[](RecordFile::kBufferSize, std::align_val_t{kAlign}));
  char* buffer = free.back().release();
  free.pop_back();
  return buffer;
}

void GiveBack(char* buffer) {
  if (buffer) FreeBuffers().emplace_back(buffer);
}

}  // namespace

RecordFile::~RecordFile() { GiveBack(buffer_); }

// A folder or device in the books is reported, never read.
RecordFile::Opened RecordFile::Open(const std::string& path, int recordLength) {
  path_ = path;
  recordLength_ = recordLength;
  held_.reset();
  switch (file_.Open(path)) {
    case system::SequentialFile::Opened::kYes:
      break;
    case system::SequentialFile::Opened::kMissing:
      return Opened::kMissing;
    case system::SequentialFile::Opened::kNotRegular:
      ReportDamagedFileOnce(path, "Pliku ksiąg " + path + " nie można odczytać: to nie jest zwykły plik.");
      return Opened::kUnreadable;
    case system::SequentialFile::Opened::kFailed:
      ReportDamagedFileOnce(path, "Pliku ksiąg " + path + " nie można odczytać: " + std::strerror(file_.error()) + ".");
      return Opened::kUnreadable;
  }
  if (calls::Counting()) calls::NoteBooksRead(path, 0);
  size_ = file_.size();
  if (size_ % static_cast<uint64_t>(recordLength) != 0)
    ReportDamagedFileOnce(path, "Plik ksiąg " + path + " jest uszkodzony: jego długość (" + Bytes(size_) +
                                    ") nie jest wielokrotnością długości rekordu (" + Bytes(recordLength) +
                                    "). Odczytane zostaną tylko pełne rekordy (" +
                                    std::to_string(size_ / static_cast<uint64_t>(recordLength)) + ").");
  if (!buffer_) buffer_ = TakeBuffer();
  begin_ = end_ = 0;
  delivered_ = 0;
  atEnd_ = false;
  return Opened::kYes;
}

void RecordFile::OpenHeld(const std::string& path, int recordLength, HeldRecords records) {
  path_ = path;
  recordLength_ = recordLength;
  file_.Close();
  held_ = std::move(records);
  size_ = held_->size();
  begin_ = 0;
  end_ = held_->size();
  delivered_ = 0;
  atEnd_ = true;
}

const char* RecordFile::NextRecord() {
  const auto length = static_cast<std::size_t>(recordLength_);
  while (end_ - begin_ < length) {
    if (atEnd_ || (!file_.IsOpen() && !held_)) {
      if (end_ > begin_) ReportTail(end_ - begin_);
      begin_ = end_;
      return nullptr;
    }
    if (!Refill()) atEnd_ = true;
  }
  const char* record = (held_ ? held_->data() : buffer_) + begin_;
  begin_ += length;
  delivered_ += length;
  return record;
}

bool RecordFile::Next(char* destination) {
  const char* record = NextRecord();
  if (record) std::memcpy(destination, record, static_cast<std::size_t>(recordLength_));
  return record != nullptr;
}

// Moves what is left of a record to the front of the buffer (within its
// first kAlign bytes) and reads as much as fits behind it; false when
// nothing more came.
//
// The bytes read land at the same place within a kAlign block as they lie
// within the file's pages. The kernel copies a read from the page cache much
// faster so: on some processors a destination just past the source's
// position in its page takes several times as long. What is left is moved
// to just before that place, so the records stay contiguous.
bool RecordFile::Refill() {
  const std::size_t left = end_ - begin_;
  const auto start = static_cast<std::size_t>(delivered_ % kAlign);  // (file position - left) mod kAlign
  if (left > 0 && begin_ != start) std::memmove(buffer_ + start, buffer_ + begin_, left);
  begin_ = start;
  end_ = start + left;
  // Up to the size the file had when opened: a read past it would only find
  // the end, and a file that grows during the scan is read as it was.
  const uint64_t unread = size_ - std::min(size_, delivered_ + left);
  const std::size_t wanted = static_cast<std::size_t>(std::min<uint64_t>(kChunk - left, unread));
  if (wanted == 0) return false;
  const long long result = faults::Fails(faults::Operation::kRead) ? -1 : file_.Read(buffer_ + end_, wanted);
  const std::size_t read = result > 0 ? static_cast<std::size_t>(result) : 0;
  end_ += read;
  if (calls::Counting()) calls::NoteBooksRead(path_, read);
  if (result < 0)
    ReportDamagedFileOnce(path_, "Pliku ksiąg " + path_ + " nie można odczytać do końca: błąd odczytu po " +
                                     Bytes(delivered_ + left) + ". Odczytano " +
                                     std::to_string(delivered_ / static_cast<uint64_t>(recordLength_)) +
                                     " pełnych rekordów.");
  return read > 0;
}

void RecordFile::ReportTail(std::size_t bytes) {
  ReportDamagedFileOnce(path_, "Plik ksiąg " + path_ + " jest uszkodzony: kończy się niepełnym rekordem (" +
                                   Bytes(bytes) + " z " + Bytes(recordLength_) + "). Odczytano " +
                                   std::to_string(delivered_ / static_cast<uint64_t>(recordLength_)) +
                                   " pełnych rekordów.");
}

}  // namespace veldra::hostlib::books
