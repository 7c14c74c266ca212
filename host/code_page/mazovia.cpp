/*
 * Turns single-byte text into UTF-8 by indexing a table of ready strings, and UTF-8 back into
 * Mazovia by binary search in a list sorted by character. The first call builds everything: the
 * character of each byte value is found for both code pages, and the UTF-8 strings, the search
 * list and the two byte-to-byte maps are derived from those. Later calls share the same constant
 * tables. FromUtf8 also runs a Converter on each call to split its input into UTF-16 units before
 * looking them up.
 */
#include "host/code_page/mazovia.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>
#include <vector>

#include "contract/code_page.h"
#include "host/code_page/converter.h"

namespace veldra::mazovia {
namespace {

using detail::Converter;

constexpr const char* kUtf16 = "UTF-16LE";

// A UTF-16LE text of one code unit, and back.
std::string Utf16Of(char16_t unit) { return {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)}; }
char16_t UnitAt(const std::string& utf16, std::size_t i) {
  // The casts to unsigned char keep a byte above 0x7F from being sign-extended into the other
  // half: bytes 05 01 give 0x0105. The caller must see to it that i + 1 is inside the string.
  return static_cast<char16_t>(static_cast<unsigned char>(utf16[i]) | static_cast<unsigned char>(utf16[i + 1]) << 8);
}

// The one character of a code-page byte; nullopt when the code page leaves
// the byte unassigned.
std::optional<char16_t> CharacterOf(Converter& toUtf16, unsigned char byte) {
  const Converter::Result r = toUtf16.Convert(std::string(1, static_cast<char>(byte)));
  // A result of any size but two bytes is not one code unit and counts as unassigned too.
  if (r.failedAt || r.text.size() != 2) return std::nullopt;
  return UnitAt(r.text, 0);
}

// The Windows-1250 byte of a character; '?' when the code page lacks it.
unsigned char WindowsByteOf(Converter& toWindows1250, char16_t c) {
  const Converter::Result r = toWindows1250.Convert(Utf16Of(c));
  if (r.failedAt || r.text.size() != 1) return '?';
  return static_cast<unsigned char>(r.text[0]);
}

// The arrays are indexed by byte value. MazoviaByteOf works only once byCharacter is sorted.
struct Tables {
  std::array<std::string, 256> mazoviaUtf8;
  std::array<std::string, 256> windowsUtf8;
  std::array<unsigned char, 256> mazoviaToWindows{};
  std::array<unsigned char, 256> windowsToMazovia{};
  // Every Mazovia character with its byte, ordered by character.
  std::vector<std::pair<char16_t, unsigned char>> byCharacter;

  // The key's byte 0 sorts before or equal to each entry for c, so the search lands on the first
  // of them; if two bytes held the same character, the lower byte would win.
  std::optional<unsigned char> MazoviaByteOf(char16_t c) const {
    const auto found =
        std::lower_bound(byCharacter.begin(), byCharacter.end(), std::pair<char16_t, unsigned char>{c, 0});
    if (found == byCharacter.end() || found->first != c) return std::nullopt;
    return found->second;
  }
};

std::array<char16_t, 256> MazoviaCharacters() {
  Converter fromCodePage437(kUtf16, "CP437");
  std::array<char16_t, 256> characters{};
  for (int b = 0; b < 0x80; ++b) characters[b] = static_cast<char16_t>(b);
  for (int b = 0x80; b < 0x100; ++b) {
    const std::optional<char16_t> c = CharacterOf(fromCodePage437, static_cast<unsigned char>(b));
    // A gap here ends the building of the tables with an exception, whereas WindowsCharacters
    // fills its gaps.
    if (!c) throw std::runtime_error("the system's code page 437 lacks byte " + std::to_string(b));
    characters[b] = *c;
  }
  // The places where Mazovia puts the Polish letters instead of 437's characters.
  for (const host::MazoviaLetter& letter : host::kMazoviaLetters) characters[letter.mazovia] = letter.unicode;
  return characters;
}

std::array<char16_t, 256> WindowsCharacters() {
  Converter fromWindows1250(kUtf16, "CP1250");
  std::array<char16_t, 256> characters{};
  for (int b = 0; b < 0x100; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    // The converter is asked only from 0x80 up. An unassigned byte keeps its own number, so 0x81
    // would become U+0081.
    characters[b] = b < 0x80 ? byte : CharacterOf(fromWindows1250, byte).value_or(byte);
  }
  return characters;
}

Tables MakeTables() {
  const std::array<char16_t, 256> mazovia = MazoviaCharacters();
  const std::array<char16_t, 256> windows = WindowsCharacters();
  Converter toUtf8("UTF-8", kUtf16);
  Converter toWindows1250("CP1250", kUtf16);
  Tables t;
  for (int b = 0; b < 0x100; ++b) {
    t.mazoviaUtf8[b] = toUtf8.Convert(Utf16Of(mazovia[b])).text;
    t.windowsUtf8[b] = toUtf8.Convert(Utf16Of(windows[b])).text;
    t.byCharacter.emplace_back(mazovia[b], static_cast<unsigned char>(b));
  }
  // The sort has to come before the next loop, whose windowsToMazovia entries are found through
  // MazoviaByteOf.
  std::sort(t.byCharacter.begin(), t.byCharacter.end());
  for (int b = 0; b < 0x100; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    // Lacking characters all fall together on '?', so a byte sent to Windows-1250 and back need
    // not return as itself.
    t.mazoviaToWindows[b] = b < 0x80 ? byte : WindowsByteOf(toWindows1250, mazovia[b]);
    t.windowsToMazovia[b] = b < 0x80 ? byte : t.MazoviaByteOf(windows[b]).value_or('?');
  }
  return t;
}

const Tables& CodeTables() {
  // The language runs this initialiser once even when several threads arrive together. If
  // MakeTables throws, the exception reaches the caller and the next call tries again.
  static const Tables tables = MakeTables();
  return tables;
}

// UTF-8 of a run of UTF-16LE code units, for naming a refused character.
std::string Utf8Of(std::string_view utf16) { return Converter("UTF-8", kUtf16).Convert(utf16).text; }

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }

}  // namespace

std::string ToUtf8(std::string_view mazovia) {
  const Tables& t = CodeTables();
  std::string out;
  out.reserve(mazovia.size() * 2);
  // The cast matters where char is signed, as a byte above 0x7F would otherwise be a negative
  // index. The reserved two bytes a character are an estimate; three-byte characters make the
  // string grow.
  for (char byte : mazovia) out += t.mazoviaUtf8[static_cast<unsigned char>(byte)];
  return out;
}

std::optional<std::string> FromUtf8(std::string_view utf8, std::string* refused) {
  const Tables& t = CodeTables();
  // Kept open between calls to save opening it each time, and one per thread because Convert is
  // not const and an iconv handle carries conversion state.
  thread_local Converter toUtf16(kUtf16, "UTF-8");
  const Converter::Result units = toUtf16.Convert(utf8);
  std::string out;
  out.reserve(units.text.size() / 2);
  // What was converted before a failure is looked up first, and failedAt is examined after the
  // loop. So a character without a place at the start is the one reported, even when malformed
  // bytes follow it.
  for (std::size_t i = 0; i + 1 < units.text.size(); i += 2) {
    const char16_t unit = UnitAt(units.text, i);
    const std::optional<unsigned char> byte = unit < 0x80 ? static_cast<unsigned char>(unit) : t.MazoviaByteOf(unit);
    if (!byte) {
      // A character beyond U+FFFF takes two units, and both are needed to name it: D83D DE00 is
      // cut out as four bytes. The size test makes sure that the second unit is there.
      const std::size_t length = IsHighSurrogate(unit) && i + 3 < units.text.size() ? 4 : 2;
      if (refused) *refused = Utf8Of(std::string_view(units.text).substr(i, length));
      return std::nullopt;
    }
    out += static_cast<char>(*byte);
  }
  if (units.failedAt) {
    if (refused) *refused = std::string(utf8.substr(*units.failedAt, 1));
    return std::nullopt;
  }
  return out;
}

unsigned char ToWindows1250(unsigned char byte) { return CodeTables().mazoviaToWindows[byte]; }
unsigned char FromWindows1250(unsigned char byte) { return CodeTables().windowsToMazovia[byte]; }

std::string Windows1250ToUtf8(std::string_view windows) {
  const Tables& t = CodeTables();
  std::string out;
  out.reserve(windows.size() * 2);
  for (char byte : windows) out += t.windowsUtf8[static_cast<unsigned char>(byte)];
  return out;
}

}  // namespace veldra::mazovia
