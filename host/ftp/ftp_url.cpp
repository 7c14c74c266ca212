/*
 * Checks and converts the text a caller supplies before it reaches an FTP server, and reads the
 * server's reply to SIZE. Server names are split at the port and tested character by character,
 * while folders and file names are first checked for control characters and then percent-encoded
 * for use in an address. Unusable input comes back as an empty optional or false. Nothing is kept
 * between calls, so they may come in any order.
 */
#include "host/ftp/ftp_url.h"

#include <cctype>
#include <cstdlib>

namespace veldra::hostlib::ftp {

namespace {

// CR and LF matter most here: inside an argument they would end the FTP command line early.
bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool IsHostCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == '_';
}

bool AllDigits(std::string_view text) {
  // Refusing empty text makes "host:" with no port invalid.
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool ValidHostName(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host)
    if (!IsHostCharacter(c)) return false;
  return true;
}

// "[v6-address]" with an optional ":port" after it.
bool ValidBracketedHost(std::string_view server) {
  const auto close = server.find(']');
  // A bracket at position 1 means "[]", which holds no address.
  if (close == std::string_view::npos || close < 2) return false;
  for (char c : server.substr(1, close - 1))
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
  const auto rest = server.substr(close + 1);
  return rest.empty() || (rest.front() == ':' && AllDigits(rest.substr(1)));
}

}  // namespace

std::optional<std::string> ServerAuthority(std::string_view server) {
  server = TrimBlanks(server);
  if (server.empty()) return std::nullopt;
  if (server.front() == '[') {
    if (!ValidBracketedHost(server)) return std::nullopt;
    return std::string(server);
  }
  // The first colon decides, so an IPv6 address without brackets fails: "::1" leaves an empty host
  // name.
  const auto colon = server.find(':');
  if (colon == std::string_view::npos) {
    if (!ValidHostName(server)) return std::nullopt;
  } else if (!ValidHostName(server.substr(0, colon)) || !AllDigits(server.substr(colon + 1))) {
    return std::nullopt;
  }
  return std::string(server);
}

std::string Escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    // A plain char may be negative, which would break isalnum and the table index; byte 0xC3
    // becomes "%C3".
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

bool SafeCommandArgument(std::string_view text) {
  for (char c : text)
    if (IsControl(c)) return false;
  return true;
}

std::optional<std::string> FolderPath(std::string_view folder) {
  if (!SafeCommandArgument(folder)) return std::nullopt;
  // "%2F" is the server's root folder: the address's own leading '/' only
  // separates the path from the server name.
  std::string path = !folder.empty() && folder.front() == '/' ? "%2F/" : "";
  while (!folder.empty()) {
    const auto slash = folder.find('/');
    const auto segment = folder.substr(0, slash);
    // Empty segments are dropped and each kept one ends in a slash, so "/a//b" gives "%2F/a/b/"
    // and an empty folder gives an empty path.
    if (!segment.empty()) path += Escape(segment) + "/";
    if (slash == std::string_view::npos) break;
    folder.remove_prefix(slash + 1);
  }
  return path;
}

std::optional<std::string> EscapedName(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos || !SafeCommandArgument(name)) return std::nullopt;
  return Escape(name);
}

bool SizeAnswerConfirms(const std::string& answer, long long expected) {
  if (answer.rfind("500", 0) == 0 || answer.rfind("502", 0) == 0) return true;
  if (answer.rfind("213 ", 0) != 0) return false;
  const char* digits = answer.c_str() + 4;
  char* end = nullptr;
  const long long size = std::strtoll(digits, &end, 10);
  // With 1024 expected, "213 1024" confirms and "213 1000" does not; a negative expectation
  // accepts any number, but "213 " without digits still fails.
  return end != digits && (expected < 0 || size == expected);
}

}  // namespace veldra::hostlib::ftp
