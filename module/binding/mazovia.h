// Texts of the module in the host's Mazovia code page.
//
// The module's sources are UTF-8; every text that the module hands to the
// host is Mazovia. MZ("Błąd") turns a UTF-8 literal into a zero-terminated
// Mazovia text at compile time; a character that Mazovia cannot hold stops
// the build.
#pragma once

#include <array>
#include <cstddef>

#include "contract/code_page.h"
#include "contract/host_services.h"

namespace kdwexport::mazovia {

template <std::size_t N>
struct Utf8Literal {
  char bytes[N];
  consteval Utf8Literal(const char (&text)[N]) {
    for (std::size_t i = 0; i < N; ++i) bytes[i] = text[i];
  }
};

consteval unsigned char MazoviaOf(char32_t c) {
  if (c < 0x80) return static_cast<unsigned char>(c);
  for (const host::MazoviaLetter& letter : host::kMazoviaLetters)
    if (letter.unicode == c) return letter.mazovia;
  throw "character outside the Mazovia code page";
}

template <Utf8Literal Text>
consteval auto Convert() {
  constexpr std::size_t n = sizeof(Text.bytes);
  std::array<char, n> out{};
  std::size_t o = 0;
  for (std::size_t i = 0; i < n && Text.bytes[i] != 0;) {
    const auto b = static_cast<unsigned char>(Text.bytes[i]);
    char32_t c = 0;
    if (b < 0x80) {
      c = b;
      i += 1;
    } else if ((b & 0xE0) == 0xC0) {
      c = ((b & 0x1F) << 6) | (static_cast<unsigned char>(Text.bytes[i + 1]) & 0x3F);
      i += 2;
    } else {
      throw "only one- and two-byte UTF-8 characters are expected";
    }
    out[o++] = static_cast<char>(MazoviaOf(c));
  }
  return out;
}

template <Utf8Literal Text>
inline constexpr auto kText = Convert<Text>();

}  // namespace kdwexport::mazovia

// A zero-terminated Mazovia text (const char*) from a UTF-8 literal.
#define MZ(literal) (::kdwexport::mazovia::kText<literal>.data())
