// One iconv conversion between two of the system's encodings, kept open for
// many texts. Internal to the code-page library.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace veldra::mazovia::detail {

class Converter {
 public:
  // Throws std::runtime_error when the system has no such conversion.
  Converter(const char* to, const char* from);
  ~Converter();
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  struct Result {
    std::string text;  // everything converted, up to `failedAt` when set
    // Offset in the input of the first byte that has no form in the target
    // encoding, is no well-formed character, or begins one cut short.
    std::optional<std::size_t> failedAt;
  };
  Result Convert(std::string_view input);

 private:
  iconv_t handle_;
};

}  // namespace veldra::mazovia::detail
