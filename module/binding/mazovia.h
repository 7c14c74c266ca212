// Texts of the module in the host's Mazovia code page.
//
// The module's sources are UTF-8; every text that the module hands to the
// host is Mazovia. MZ("Błąd") turns a UTF-8 literal into a zero-terminated
// Mazovia text at compile time; a character that Mazovia cannot hold stops
// the build.
#pragma once

#include <array>
#include <cstddef>

namespace kdwexport::mazovia {

// The Polish letters of Mazovia and their Unicode code points.
struct Letter {
  char32_t unicode;
  unsigned char mazovia;
};
inline constexpr Letter kPolishLetters[] = {
    {U'ą', 0x86}, {U'ć', 0x8D}, {U'ę', 0x91}, {U'ł', 0x92}, {U'ń', 0xA4}, {U'ó', 0xA2},
    {U'ś', 0x9E}, {U'ź', 0xA6}, {U'ż', 0xA7}, {U'Ą', 0x8F}, {U'Ć', 0x95}, {U'Ę', 0x90},
    {U'Ł', 0x9C}, {U'Ń', 0xA5}, {U'Ó', 0xA3}, {U'Ś', 0x98}, {U'Ź', 0xA0}, {U'Ż', 0xA1},
};

template <std::size_t N>
struct Utf8Literal {
  char bytes[N];
  consteval Utf8Literal(const char (&text)[N]) {
    for (std::size_t i = 0; i < N; ++i) bytes[i] = text[i];
  }
};

consteval unsigned char MazoviaOf(char32_t c) {
  if (c < 0x80) return static_cast<unsigned char>(c);
  for (const Letter& letter : kPolishLetters)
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
