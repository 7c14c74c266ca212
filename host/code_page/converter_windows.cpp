// Conversions on Windows: the system's code pages 437 and 1250, UTF-8 and
// UTF-16LE, always through UTF-16LE, as the code-page library uses them.
#include <windows.h>

#include <cstring>
#include <stdexcept>

#include "host/code_page/converter.h"

namespace veldra::mazovia::detail {

namespace {

constexpr unsigned kUtf16 = 1200;

// Names are matched exactly, case included. 0 marks an unknown name and must not get past the
// constructor, because the Windows calls take 0 as CP_ACP, the system's default code page.
unsigned CodePageOf(const char* name) {
  if (std::strcmp(name, "UTF-16LE") == 0) return kUtf16;
  if (std::strcmp(name, "UTF-8") == 0) return CP_UTF8;
  if (std::strcmp(name, "CP437") == 0) return 437;
  if (std::strcmp(name, "CP1250") == 0) return 1250;
  return 0;
}

// Length of the well-formed UTF-8 character at `text`, 0 when there is none
// (a stray byte, an overlong form, a surrogate, beyond U+10FFFF, cut short).
std::size_t Utf8CharacterLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // The text must hold at least one byte, which the loop in Convert ensures.
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  char32_t c = 0;
  // C0 and C1 could begin only overlong two-byte forms, so they are shut out here and the range
  // check below needs no case for length 2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C4 85 gives 4, then 4 << 6 | 5 = 0x105.
    c = c << 6 | (byte(i) & 0x3F);
  }
  // E0 80 80 yields 0, below 0x800, so it is overlong; ED A0 80 yields 0xD800, a surrogate.
  if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c < 0xE000))
    return 0;
  return length;
}

}  // namespace

Converter::Converter(const char* to, const char* from) : to_(CodePageOf(to)), from_(CodePageOf(from)) {
  // One side has to be UTF-16LE, since Convert only has branches that go into it or out of it.
  if (to_ == 0 || from_ == 0 || (to_ != kUtf16 && from_ != kUtf16))
    throw std::runtime_error(std::string("the system cannot convert ") + from + " to " + to);
}

Converter::~Converter() = default;

Converter::Result Converter::Convert(std::string_view input) {
  Result result;
  if (to_ == kUtf16) {
    // Character by character, so that the first one without a form is known.
    for (std::size_t i = 0; i < input.size();) {
      const std::size_t length = from_ == CP_UTF8 ? Utf8CharacterLength(input.substr(i)) : 1;
      // Two units leave room for a surrogate pair, which a four-byte UTF-8 character becomes.
      wchar_t units[2] = {};
      const int count = length == 0 ? 0
                                    : ::MultiByteToWideChar(from_, MB_ERR_INVALID_CHARS, input.data() + i,
                                                            static_cast<int>(length), units, 2);
      if (count <= 0) {
        result.failedAt = i;
        break;
      }
      result.text.append(reinterpret_cast<const char*>(units), static_cast<std::size_t>(count) * 2);
      i += length;
    }
    return result;
  }
  const auto* units = reinterpret_cast<const wchar_t*>(input.data());
  const std::size_t count = input.size() / 2;
  if (to_ == CP_UTF8) {
    // The first call, with no buffer, only asks for the length; the second fills the text once it
    // has that size.
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, units, static_cast<int>(count), nullptr, 0, nullptr, nullptr);
    result.text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    if (length > 0)
      ::WideCharToMultiByte(CP_UTF8, 0, units, static_cast<int>(count), result.text.data(), length, nullptr, nullptr);
    return result;
  }
  for (std::size_t i = 0; i < count; ++i) {
    char byte = 0;
    BOOL substituted = FALSE;
    // Without WC_NO_BEST_FIT_CHARS Windows may pick a look-alike letter and leave `substituted`
    // unset, so a character without a form would pass as converted.
    if (::WideCharToMultiByte(to_, WC_NO_BEST_FIT_CHARS, units + i, 1, &byte, 1, nullptr, &substituted) != 1 ||
        substituted) {
      // The offset is in bytes of the input: a failure at the third unit, i = 2, gives 4.
      result.failedAt = i * 2;
      break;
    }
    result.text += byte;
  }
  return result;
}

}  // namespace veldra::mazovia::detail
