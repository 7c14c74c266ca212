// Buffered reading of one table file, record by record. Books of several
// years hold files of hundreds of megabytes, so a file is streamed through a
// buffer of at most kChunk bytes and never loaded whole.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/books/table_store.h"

namespace veldra::hostlib::books {
namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;

std::string Bytes(uint64_t count) { return std::to_string(count) + " B"; }

}  // namespace

RecordFile::Opened RecordFile::Open(const std::string& path, int recordLength) {
  path_ = path;
  recordLength_ = recordLength;
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) return Opened::kMissing;
  if (!std::filesystem::is_regular_file(status)) {
    ReportDamagedFileOnce(path, "Pliku ksiąg " + path + " nie można odczytać: to nie jest zwykły plik.");
    return Opened::kUnreadable;
  }
  file_.reset(std::fopen(path.c_str(), "rb"));
  if (!file_) {
    ReportDamagedFileOnce(path, "Pliku ksiąg " + path + " nie można odczytać: " + std::strerror(errno) + ".");
    return Opened::kUnreadable;
  }
  std::setvbuf(file_.get(), nullptr, _IONBF, 0);  // our own buffer is the only one
  const uint64_t size = std::filesystem::file_size(path, error);
  if (!error && size % static_cast<uint64_t>(recordLength) != 0)
    ReportDamagedFileOnce(path, "Plik ksiąg " + path + " jest uszkodzony: jego długość (" + Bytes(size) +
                                    ") nie jest wielokrotnością długości rekordu (" + Bytes(recordLength) +
                                    "). Odczytane zostaną tylko pełne rekordy (" +
                                    std::to_string(size / static_cast<uint64_t>(recordLength)) + ").");
  const std::size_t wanted = error ? kChunk : static_cast<std::size_t>(std::min<uint64_t>(size, kChunk));
  buffer_.resize(std::max<std::size_t>(wanted, static_cast<std::size_t>(recordLength)));
  begin_ = end_ = 0;
  delivered_ = 0;
  atEnd_ = false;
  return Opened::kYes;
}

bool RecordFile::Next(char* destination) {
  const auto length = static_cast<std::size_t>(recordLength_);
  while (end_ - begin_ < length) {
    if (atEnd_ || !file_) {
      if (end_ > begin_) ReportTail(end_ - begin_);
      begin_ = end_;
      return false;
    }
    if (!Refill()) atEnd_ = true;
  }
  std::memcpy(destination, buffer_.data() + begin_, length);
  begin_ += length;
  delivered_ += length;
  return true;
}

// Moves what is left to the front and reads as much as fits behind it;
// false when nothing more came.
bool RecordFile::Refill() {
  const std::size_t left = end_ - begin_;
  if (left > 0 && begin_ > 0) std::memmove(buffer_.data(), buffer_.data() + begin_, left);
  begin_ = 0;
  end_ = left;
  const std::size_t read = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_.get());
  end_ += read;
  if (read == 0 && std::ferror(file_.get()))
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
