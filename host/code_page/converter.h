// One conversion between two of the system's encodings, kept open for many
// texts: iconv's (converter.cpp), or on Windows the system's own code pages
// (converter_windows.cpp). Internal to the code-page library.
#pragma once

#if !defined(_WIN32)
#include <iconv.h>
#endif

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
#if defined(_WIN32)
  unsigned to_;  // a code page, or 1200 for UTF-16LE
  unsigned from_;
#else
  iconv_t handle_;
#endif
};

}  // namespace veldra::mazovia::detail
