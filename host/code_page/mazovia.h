// The host's code pages: Mazovia, which the books and the host's texts are
// written in, and Windows-1250, which the system's message box shows; and
// their way to and from UTF-8.
//
// Mazovia is code page 437 with the 18 Polish letters in some of its places
// above 0x7F; bytes below 0x80 are ASCII. Both code pages come from the
// system's iconv; only the Polish letters are ours. The tables are made once,
// at first use, byte by byte; afterwards a conversion is a lookup a character
// (UTF-8 itself is read by iconv).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veldra::mazovia {

// UTF-8 of Mazovia bytes: every byte is a character.
std::string ToUtf8(std::string_view mazovia);

// The Mazovia bytes of a UTF-8 text; nullopt when a character has no place
// in Mazovia or the text is no well-formed UTF-8 (overlong forms, encoded
// surrogates and cut-short characters included). `refused` then receives the
// first such character, or the first byte of the bytes that are none.
std::optional<std::string> FromUtf8(std::string_view utf8, std::string* refused = nullptr);

// The Windows-1250 byte of a Mazovia byte; '?' when Windows-1250 lacks the
// character (the box-drawing characters, the Greek letters, ...).
unsigned char ToWindows1250(unsigned char byte);
// The Mazovia byte of a Windows-1250 byte; '?' when Mazovia lacks it.
unsigned char FromWindows1250(unsigned char byte);

// UTF-8 of Windows-1250 bytes. The five bytes that Windows-1250 leaves
// unassigned stand for the code points of the same number.
std::string Windows1250ToUtf8(std::string_view windows);

}  // namespace veldra::mazovia
