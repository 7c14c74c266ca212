// Mazovia is the DOS code page 437 with the Polish letters in some of its
// places above 0x7F; bytes below 0x80 are ASCII.
#include "tools/books/code_page.h"

#include <array>
#include <cstdint>

namespace veldra::bookstool {
namespace {

constexpr char16_t kCodePage437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

struct PolishLetter {
  unsigned char mazovia;
  char16_t unicode;
};
constexpr PolishLetter kPolishLetters[] = {
    {0x86, u'ą'}, {0x8D, u'ć'}, {0x91, u'ę'}, {0x92, u'ł'}, {0xA4, u'ń'}, {0xA2, u'ó'},
    {0x9E, u'ś'}, {0xA6, u'ź'}, {0xA7, u'ż'}, {0x8F, u'Ą'}, {0x95, u'Ć'}, {0x90, u'Ę'},
    {0x9C, u'Ł'}, {0xA5, u'Ń'}, {0xA3, u'Ó'}, {0x98, u'Ś'}, {0xA0, u'Ź'}, {0xA1, u'Ż'},
};

const std::array<char16_t, 256>& Characters() {
  static const std::array<char16_t, 256> characters = [] {
    std::array<char16_t, 256> made{};
    for (int b = 0; b < 0x80; ++b) made[b] = static_cast<char16_t>(b);
    for (int b = 0x80; b < 0x100; ++b) made[b] = kCodePage437High[b - 0x80];
    for (const PolishLetter& letter : kPolishLetters) made[letter.mazovia] = letter.unicode;
    return made;
  }();
  return characters;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// One UTF-8 character at `i`, advancing `i`; nullopt when malformed.
std::optional<char32_t> NextCharacter(const std::string& text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const int extra = lead < 0x80             ? 0
                    : (lead & 0xE0) == 0xC0 ? 1
                    : (lead & 0xF0) == 0xE0 ? 2
                    : (lead & 0xF8) == 0xF0 ? 3
                                            : -1;
  if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size() + (extra == 0 ? 1 : 0)) return std::nullopt;
  char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (next & 0x3F);
  }
  i += static_cast<std::size_t>(extra) + 1;
  return c;
}

}  // namespace

std::optional<std::string> ToMazovia(const std::string& utf8, std::string* refused) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    const std::optional<char32_t> c = NextCharacter(utf8, i);
    int byte = -1;
    if (c) {
      for (int b = 0; b < 256 && byte < 0; ++b)
        if (Characters()[b] == *c) byte = b;
    }
    if (byte < 0) {
      if (refused) *refused = c ? utf8.substr(start, i - start) : utf8.substr(start, 1);
      return std::nullopt;
    }
    out += static_cast<char>(byte);
  }
  return out;
}

std::string FromMazovia(const std::string& mazovia) {
  std::string out;
  out.reserve(mazovia.size() * 2);
  for (char byte : mazovia) AppendUtf8(out, Characters()[static_cast<unsigned char>(byte)]);
  return out;
}

}  // namespace veldra::bookstool
