// The books JSON form as a user may write it: any text. veldra-books either
// refuses it with the place of each refusal or builds the books' files, and
// a file's size is always a whole number of its records.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/books/books_json.h"

using namespace veldra::bookstool;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  const Json books = Json::parse(data, data + size, nullptr, false);
  if (books.is_discarded()) return 0;
  BooksImage image;
  Refusals refusals;
  BuildBooks(books, image, refusals);
  return 0;
}
