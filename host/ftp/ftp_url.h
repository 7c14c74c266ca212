// How the host's FTP client turns the module's settings texts into FTP
// addresses. Every text is checked first: a text that could smuggle a second
// command onto the control connection, or an address part into the server
// name, is refused rather than sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veldra::hostlib::ftp {

// `serwerFTP` as "host" or "host:port" (blanks around it ignored); nullopt
// when it holds anything else (a user part, a path, blanks inside, ...).
std::optional<std::string> ServerAuthority(std::string_view server);

// A remote folder as the path part of an address, always ending in '/':
// "/home/export/" and "/home/export" give "%2F/home/export/" (from the
// server's root), "export" gives "export/" (from the login folder), "" and
// "/" give "" and "%2F/". Empty segments are dropped, the rest escaped.
// nullopt when the folder holds control characters.
std::optional<std::string> FolderPath(std::string_view folder);

// A plain file name, escaped for an address (blanks become %20). nullopt for
// an empty name, a name with '/' or a control character.
std::optional<std::string> EscapedName(std::string_view name);

// True when the text may stand as the argument of an FTP command.
bool SafeCommandArgument(std::string_view text);

// Whether a server's answer to SIZE (its last line) confirms a file of
// `expected` bytes (-1: of any size): "213 <bytes>". A server that does not
// know the command (500, 502) confirms nothing and refutes nothing: true.
bool SizeAnswerConfirms(const std::string& answer, long long expected);

// Percent-escapes everything but letters, digits and "-._~".
std::string Escape(std::string_view text);

}  // namespace veldra::hostlib::ftp
