// Helpers of the books tests: the host's services by ordinal, as the module
// reaches them, a scratch books folder, and records built from the layouts.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "contract/host_services.h"
#include "host/books/books_layout.h"
#include "host/veldra_host.h"

namespace veldra::bookstest {

namespace fs = std::filesystem;

template <typename Function>
Function ServiceAt(unsigned ordinal) {
  return reinterpret_cast<Function>(VeldraServiceAddress(ordinal));
}

#define BOOKS_SERVICE(Name) \
  (::veldra::bookstest::ServiceAt<::veldra::host::service_type::Name>(::veldra::host::ordinal::Name))

// A fresh folder, removed with the object.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "veldra-books-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    std::error_code error;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(path_, error);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A quiet host over the books folder `books`.
inline hostlib::HostOptions QuietOptions(const fs::path& books) {
  hostlib::HostOptions options;
  options.books = books.string();
  options.echo = false;
  options.interactive = false;
  return options;
}

// A zeroed record of a table.
inline std::string EmptyRecord(const books::TableInfo& table) {
  return std::string(static_cast<std::size_t>(table.recordLength), '\0');
}

// The host's messages about its books.
inline std::vector<hostlib::ShownMessage> BooksMessages() {
  std::vector<hostlib::ShownMessage> found;
  for (const hostlib::ShownMessage& message : hostlib::Messages())
    if (message.kind == "books") found.push_back(message);
  return found;
}

}  // namespace veldra::bookstest
