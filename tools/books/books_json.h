// The JSON form of a shop's books: building the books folder from it and
// dumping a books folder into it. docs/books-json.md describes the form.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "tools/books/field_json.h"

namespace veldra::bookstool {

// The files of a set of books, by name, with their bytes.
struct BooksImage {
  std::map<std::string, std::string> files;
};

// Turns the JSON form into the books' files; false (with the refusals)
// when a value cannot be stored.
bool BuildBooks(const Json& books, BooksImage& image, Refusals& refusals);

// Writes the files into `folder` (which PrepareBooksFolder has prepared).
void WriteBooks(const BooksImage& image, const std::filesystem::path& folder);

// The JSON form of the books in `folder`.
Json DumpBooks(const std::filesystem::path& folder);

// The JSON text of a value: objects and lists of plain values on one line
// when short, everything else one item a line.
std::string PrettyJson(const Json& value);

}  // namespace veldra::bookstool
