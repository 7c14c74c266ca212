// The host's code pages: Mazovia (the host's own texts) and Windows-1250
// (what the system's message box shows), and their way to UTF-8; and the
// host's small text helpers.
//
// A Mazovia character that Windows-1250 lacks (the box-drawing characters,
// the Greek letters, ...) becomes '?' in Windows-1250.
#include <cctype>

#include "host/code_page/mazovia.h"
#include "host/host_internal.h"

namespace veldra::hostlib {

namespace detail {
namespace {

bool IsMarkupCommandChar(unsigned char c) { return std::islower(c) || std::isdigit(c); }

}  // namespace

unsigned char MazoviaToWindowsByte(unsigned char byte) { return mazovia::ToWindows1250(byte); }
unsigned char WindowsToMazoviaByte(unsigned char byte) { return mazovia::FromWindows1250(byte); }

std::string WindowsToUtf8(std::string_view text) { return mazovia::Windows1250ToUtf8(text); }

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

std::string MazoviaToUtf8(const std::string& text) { return mazovia::ToUtf8(text); }

std::optional<std::string> Utf8ToMazovia(const std::string& text) { return mazovia::FromUtf8(text); }

}  // namespace veldra::hostlib
