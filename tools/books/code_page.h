// The books' code page, Mazovia, and UTF-8: the JSON form of the books is
// UTF-8, the books hold Mazovia.
#pragma once

#include <optional>
#include <string>

namespace veldra::bookstool {

// The Mazovia bytes of a UTF-8 text; nullopt when a character has no place
// in Mazovia (or the text is no well-formed UTF-8). `refused` then receives
// the first such character (or the first of the offending bytes).
std::optional<std::string> ToMazovia(const std::string& utf8, std::string* refused = nullptr);

// UTF-8 of Mazovia bytes: every byte is a character.
std::string FromMazovia(const std::string& mazovia);

}  // namespace veldra::bookstool
