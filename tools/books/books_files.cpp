/*
 * Writes the files of a books folder, tells the books' own file names from others, clears old
 * books and cuts table files into fixed-length records. FileWriter gathers small writes in memory
 * and hands them to the C file when the next one would not fit. Finish has to be the last call,
 * because it flushes the tail and reports a failed close; WriteWholeFile runs that whole sequence
 * for one string. Failed writes throw BooksFileError, while ReadRecords answers false for a file
 * it cannot open.
 */
#include "tools/books/books_files.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "host/books/books_layout.h"

namespace veldra::bookstool {

namespace fs = std::filesystem;

FileWriter::FileWriter(const fs::path& path, std::size_t bufferSize)
    : path_(path), buffer_(bufferSize), file_(std::fopen(path.c_str(), "wb")) {
  if (!file_) throw BooksFileError("cannot create " + path.string() + ": " + std::strerror(errno));
}

void FileWriter::Write(const void* bytes, std::size_t size) {
  if (size == 0) return;  // an empty file: nothing to copy (and no buffer to copy into)
  // Flushing first keeps the bytes in order when a large block bypasses the buffer. With a buffer
  // of 8 and 6 bytes used, a write of 4 flushes the 6 and is then buffered; a write of 10 flushes
  // the 6 and goes straight to the file.
  if (used_ + size > buffer_.size()) Flush();
  if (size > buffer_.size()) {
    if (std::fwrite(bytes, 1, size, file_.get()) != size)
      throw BooksFileError("cannot write " + path_.string() + ": " + std::strerror(errno));
    return;
  }
  std::memcpy(buffer_.data() + used_, bytes, size);
  used_ += size;
}

void FileWriter::Flush() {
  if (used_ > 0 && std::fwrite(buffer_.data(), 1, used_, file_.get()) != used_)
    throw BooksFileError("cannot write " + path_.string() + ": " + std::strerror(errno));
  used_ = 0;
}

void FileWriter::Finish() {
  Flush();
  // Ownership is given up before closing, or the destructor would close the same file again. If
  // Flush throws, the pointer still owns the file and the destructor closes it.
  std::FILE* file = file_.release();
  if (std::fclose(file) != 0) throw BooksFileError("cannot write " + path_.string() + ": " + std::strerror(errno));
}

void WriteWholeFile(const fs::path& path, const std::string& bytes) {
  // With a buffer of 0 bytes, any non-empty text takes the direct path in Write.
  FileWriter writer(path, 0);
  writer.Write(bytes.data(), bytes.size());
  writer.Finish();
}

namespace {

bool AllDigits(const std::string& text, std::size_t from, std::size_t to) {
  // An empty range is refused, so a name of just the letter and the extension does not count as
  // numbered.
  if (from >= to) return false;
  for (std::size_t i = from; i < to; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

bool EndsWith(const std::string& text, const char* tail) {
  const std::size_t n = std::strlen(tail);
  return text.size() > n && text.compare(text.size() - n, n, tail) == 0;
}

// "<letter><digits><extension>"
bool IsNumberedFile(const std::string& name, char letter, const char* extension) {
  return !name.empty() && name[0] == letter && EndsWith(name, extension) &&
         AllDigits(name, 1, name.size() - std::strlen(extension));
}

// "k<digits>_<digits or -digits>.KAR"
bool IsStockCardFile(const std::string& name) {
  if (name.empty() || name[0] != books::kStockCardLetter || !EndsWith(name, books::kStockCardExtension)) return false;
  const std::size_t end = name.size() - std::strlen(books::kStockCardExtension);
  const std::size_t bar = name.find('_');
  if (bar == std::string::npos || bar >= end) return false;
  // A minus sign before the product number is stepped over. In "k12_-5.KAR", bar is 3, product is
  // 5 and end is 6, so the digits checked are "12" and "5".
  const std::size_t product = name[bar + 1] == '-' ? bar + 2 : bar + 1;
  return AllDigits(name, 1, bar) && AllDigits(name, product, end);
}

}  // namespace

bool IsBooksFileName(const std::string& name) {
  return name == books::kGroupsFile || IsNumberedFile(name, books::kHeaderLetter, books::kHeaderExtension) ||
         IsNumberedFile(name, books::kPositionLetter, books::kReceiptPositions) ||
         IsNumberedFile(name, books::kPositionLetter, books::kInvoicePositions) ||
         IsNumberedFile(name, books::kPurchasePositionLetter, books::kPurchasePositions) ||
         IsNumberedFile(name, books::kCardLetter, books::kCardExtension) || IsStockCardFile(name);
}

void PrepareBooksFolder(const fs::path& folder, bool replace) {
  std::error_code error;
  fs::create_directories(folder, error);
  // This check decides, not the error code: a folder that already exists is as good as a new one.
  if (!fs::is_directory(folder)) throw BooksFileError("cannot create the folder " + folder.string());
  // The names are gathered before anything is removed, so a refusal leaves the folder untouched
  // and the iteration never runs over a changing folder.
  std::vector<fs::path> existing;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file() && IsBooksFileName(entry.path().filename().string())) existing.push_back(entry.path());
  if (existing.empty()) return;
  if (!replace)
    throw BooksFileError(folder.string() + " already holds books (" + existing.front().filename().string() +
                         ", ...); give --replace to write new books in their place");
  for (const fs::path& path : existing) fs::remove(path);
}

bool ReadRecords(const fs::path& path, int recordLength, const std::function<void(const unsigned char*)>& take) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const auto length = static_cast<std::size_t>(recordLength);
  // The chunk holds 1024 whole records and is reused, so the pointer given to `take` is good only
  // during that call. The record length must be above zero, or the loop over records would not
  // advance.
  std::vector<char> chunk(length * 1024);
  std::size_t kept = 0;
  while (in) {
    in.read(chunk.data() + kept, static_cast<std::streamsize>(chunk.size() - kept));
    const std::size_t have = kept + static_cast<std::size_t>(in.gcount());
    std::size_t at = 0;
    for (; at + length <= have; at += length) take(reinterpret_cast<const unsigned char*>(chunk.data() + at));
    // Bytes after the last whole record move to the front for the next read. A file of 250 bytes
    // with records of 100 gives two calls and leaves 50 bytes to report.
    kept = have - at;
    if (kept > 0 && at > 0) std::memmove(chunk.data(), chunk.data() + at, kept);
  }
  if (kept > 0)
    std::fprintf(stderr, "veldra-books: %s ends in a piece of %zu bytes, shorter than a record of %d; left out\n",
                 path.c_str(), kept, recordLength);
  return true;
}

}  // namespace veldra::bookstool
