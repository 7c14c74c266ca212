// The host's code page, Mazovia: code page 437 with the 18 Polish letters in
// some of its places above 0x7F; bytes below 0x80 are ASCII. Every text that
// crosses the host contract is Mazovia unless a service says otherwise.
#pragma once

namespace veldra::host {

// A Polish letter of Mazovia: its Unicode code point and its Mazovia byte.
struct MazoviaLetter {
  char16_t unicode;
  unsigned char mazovia;
};
inline constexpr MazoviaLetter kMazoviaLetters[] = {
    {u'ą', 0x86}, {u'ć', 0x8D}, {u'ę', 0x91}, {u'ł', 0x92}, {u'ń', 0xA4}, {u'ó', 0xA2},
    {u'ś', 0x9E}, {u'ź', 0xA6}, {u'ż', 0xA7}, {u'Ą', 0x8F}, {u'Ć', 0x95}, {u'Ę', 0x90},
    {u'Ł', 0x9C}, {u'Ń', 0xA5}, {u'Ó', 0xA3}, {u'Ś', 0x98}, {u'Ź', 0xA0}, {u'Ż', 0xA1},
};

}  // namespace veldra::host
