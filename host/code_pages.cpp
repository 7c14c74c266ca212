// The host's code pages: Mazovia (the host's own texts) and Windows-1250
// (what the system's message box shows), and their way to UTF-8.
//
// Mazovia is the DOS code page 437 with the Polish letters in some of its
// places. A Mazovia character that Windows-1250 lacks (the box-drawing
// characters, the Greek letters, ...) becomes '?' in Windows-1250.
#include <array>
#include <cctype>

#include "host/host_internal.h"

namespace veldra::hostlib {

namespace detail {
namespace {

// Code page 437, bytes 0x80 to 0xFF.
constexpr char16_t kCodePage437[128] = {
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

// Windows-1250, bytes 0x80 to 0xFF; 0 where the code page has no character.
constexpr char16_t kWindows1250[128] = {
    0x20AC, 0x0000, 0x201A, 0x0000, 0x201E, 0x2026, 0x2020, 0x2021, 0x0000, 0x2030, 0x0160, 0x2039, 0x015A,
    0x0164, 0x017D, 0x0179, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154,
    0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD,
    0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA,
    0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4,
    0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// The Polish letters of Mazovia, in the places where they replace 437's.
struct PolishLetter {
  unsigned char mazovia;
  char16_t unicode;
};
constexpr PolishLetter kPolishLetters[] = {
    {0x86, u'ą'}, {0x8D, u'ć'}, {0x91, u'ę'}, {0x92, u'ł'}, {0xA4, u'ń'}, {0xA2, u'ó'},
    {0x9E, u'ś'}, {0xA6, u'ź'}, {0xA7, u'ż'}, {0x8F, u'Ą'}, {0x95, u'Ć'}, {0x90, u'Ę'},
    {0x9C, u'Ł'}, {0xA5, u'Ń'}, {0xA3, u'Ó'}, {0x98, u'Ś'}, {0xA0, u'Ź'}, {0xA1, u'Ż'},
};

struct Tables {
  std::array<char16_t, 128> mazovia{};
  std::array<unsigned char, 256> mazoviaToWindows{};
  std::array<unsigned char, 256> windowsToMazovia{};
};

unsigned char FindByte(const std::array<char16_t, 128>& table, char16_t c) {
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i] == c) return static_cast<unsigned char>(0x80 + i);
  return '?';
}

Tables BuildTables() {
  Tables t;
  for (std::size_t i = 0; i < 128; ++i) t.mazovia[i] = kCodePage437[i];
  for (const PolishLetter& letter : kPolishLetters) t.mazovia[letter.mazovia - 0x80] = letter.unicode;
  std::array<char16_t, 128> windows{};
  for (std::size_t i = 0; i < 128; ++i) windows[i] = kWindows1250[i];
  for (int b = 0; b < 0x80; ++b) {
    t.mazoviaToWindows[b] = static_cast<unsigned char>(b);
    t.windowsToMazovia[b] = static_cast<unsigned char>(b);
  }
  for (std::size_t i = 0; i < 128; ++i) {
    t.mazoviaToWindows[0x80 + i] = FindByte(windows, t.mazovia[i]);
    t.windowsToMazovia[0x80 + i] = windows[i] == 0 ? '?' : FindByte(t.mazovia, windows[i]);
  }
  return t;
}

const Tables& CodeTables() {
  static const Tables tables = BuildTables();
  return tables;
}

bool IsMarkupCommandChar(unsigned char c) { return std::islower(c) || std::isdigit(c); }

}  // namespace

char32_t MazoviaCodePoint(unsigned char byte) { return byte < 0x80 ? byte : CodeTables().mazovia[byte - 0x80]; }

char32_t WindowsCodePoint(unsigned char byte) {
  if (byte < 0x80) return byte;
  const char16_t c = kWindows1250[byte - 0x80];
  return c == 0 ? char32_t{byte} : char32_t{c};  // the unassigned bytes stand for themselves
}

unsigned char MazoviaToWindowsByte(unsigned char byte) { return CodeTables().mazoviaToWindows[byte]; }
unsigned char WindowsToMazoviaByte(unsigned char byte) { return CodeTables().windowsToMazovia[byte]; }

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string WindowsToUtf8(std::string_view text) {
  std::string out;
  for (char c : text) AppendUtf8(out, WindowsCodePoint(static_cast<unsigned char>(c)));
  return out;
}

std::string StripMarkup(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\x02') continue;
    if (c != '\x01') {
      out += c;
      continue;
    }
    std::size_t end = i + 1;
    while (end < text.size() && IsMarkupCommandChar(static_cast<unsigned char>(text[end]))) ++end;
    if (end > i + 1 && end < text.size() && text[end] == '\x01') ++end;  // the command's closing byte
    i = end - 1;
  }
  return out;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace detail

std::string MazoviaToUtf8(const std::string& text) {
  std::string out;
  for (char c : text) detail::AppendUtf8(out, detail::MazoviaCodePoint(static_cast<unsigned char>(c)));
  return out;
}

// Decodes one UTF-8 character at `i`; 0xFFFFFFFF when the bytes are no
// well-formed character.
static char32_t DecodeUtf8(const std::string& text, std::size_t& i) {
  const auto b = static_cast<unsigned char>(text[i]);
  int extra = 0;
  char32_t c = 0;
  if (b < 0x80) {
    ++i;
    return b;
  }
  if ((b & 0xE0) == 0xC0) {
    extra = 1, c = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    extra = 2, c = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    extra = 3, c = b & 0x07;
  } else {
    return 0xFFFFFFFF;
  }
  if (i + extra >= text.size()) return 0xFFFFFFFF;
  for (int k = 1; k <= extra; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0xFFFFFFFF;
    c = (c << 6) | (next & 0x3F);
  }
  static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[extra]) return 0xFFFFFFFF;  // an overlong form
  i += extra + 1;
  return c;
}

std::optional<std::string> Utf8ToMazovia(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = DecodeUtf8(text, i);
    if (c == 0xFFFFFFFF) return std::nullopt;
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    bool found = false;
    for (int b = 0x80; b < 0x100 && !found; ++b) {
      if (detail::MazoviaCodePoint(static_cast<unsigned char>(b)) == c) {
        out += static_cast<char>(b);
        found = true;
      }
    }
    if (!found) return std::nullopt;
  }
  return out;
}

}  // namespace veldra::hostlib
