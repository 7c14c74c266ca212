// The books tool's face of the shared Mazovia code page.
#include "tools/books/code_page.h"

#include "host/code_page/mazovia.h"

namespace veldra::bookstool {

std::optional<std::string> ToMazovia(const std::string& utf8, std::string* refused) {
  return mazovia::FromUtf8(utf8, refused);
}

std::string FromMazovia(const std::string& mazovia) { return mazovia::ToUtf8(mazovia); }

}  // namespace veldra::bookstool
