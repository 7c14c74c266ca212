// Files of a books folder as the books tool writes and reads them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace veldra::bookstool {

// A books folder could not be written or read.
class BooksFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file written through a large buffer; Finish reports a failed write.
class FileWriter {
 public:
  FileWriter(const std::filesystem::path& path, std::size_t bufferSize);
  void Write(const void* bytes, std::size_t size);
  void Finish();  // closes the file; throws when anything was not written

 private:
  struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::filesystem::path path_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  std::unique_ptr<std::FILE, CloseFile> file_;
  void Flush();
};

// Writes a small file in one go.
void WriteWholeFile(const std::filesystem::path& path, const std::string& bytes);

// Whether `name` is one of the books' own file names (table files and
// GRUPY.TXT).
bool IsBooksFileName(const std::string& name);

// Prepares `folder` for a fresh set of books: creates it when missing. When it
// already holds books files, removes them if `replace` is set and refuses
// otherwise. Other files are left alone.
void PrepareBooksFolder(const std::filesystem::path& folder, bool replace);

// Calls `take` with every whole record of a table file; false when the file
// does not exist. A piece shorter than a record at the end is reported on
// standard error.
bool ReadRecords(const std::filesystem::path& path, int recordLength,
                 const std::function<void(const unsigned char* record)>& take);

}  // namespace veldra::bookstool
