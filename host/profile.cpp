// Profile: keys of named profile files (41399) and of the host's own
// settings store (52224), in the private-profile form:
//
//   [section]
//   key=value
//
// Sections and keys are found without regard to case, values are trimmed of
// blanks at both ends and lose one pair of matching quotes around them (as
// under the Windows profile rules), a UTF-8 byte-order mark at the start of
// the file is passed over, lines starting with ';' or '#' are comments. A write
// changes the one line of its key and keeps everything else of the file as it
// was; a new key goes after the last line of its section, a new section to
// the end of the file. The file is written aside and renamed over the old
// one, so a crash never leaves it half-written. Lines are written with CR LF;
// LF alone is read as well.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/fault_injection.h"
#include "host/host_internal.h"
#include "host/service_registry.h"
#include "host/system/system.h"

namespace veldra::hostlib {
namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;

// ---------------------------------------------------------------------------
// The file as lines
// ---------------------------------------------------------------------------

using Lines = std::vector<std::string>;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// False when the file cannot be read (a missing file included).
bool ReadLines(const char* path, Lines& lines) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  std::string text;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return false;
  // Editors may put a UTF-8 byte-order mark first; it is no part of the
  // first line.
  if (text.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0) text.erase(0, kByteOrderMark.size());
  lines.clear();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return true;
}

bool StartsWithByteOrderMark(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  char start[3] = {};
  const bool marked = std::fread(start, 1, sizeof start, file) == sizeof start &&
                      std::string_view(start, sizeof start) == kByteOrderMark;
  std::fclose(file);
  return marked;
}

bool WriteLines(const char* path, const Lines& lines) {
  // A byte-order mark that the file had stays, for the editor that wrote it.
  std::string text = StartsWithByteOrderMark(path) ? std::string(kByteOrderMark) : std::string();
  for (const std::string& line : lines) text += line + "\r\n";
  return system::ReplaceFileContents(path, text);
}

// ---------------------------------------------------------------------------
// Sections and keys
// ---------------------------------------------------------------------------

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The section name of a "[name]" line, or nullopt for any other line.
std::optional<std::string_view> SectionOf(const std::string& line) {
  const std::string_view text = detail::TrimBlanks(line);
  if (text.empty() || text.front() != '[') return std::nullopt;
  const std::size_t close = text.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return detail::TrimBlanks(text.substr(1, close - 1));
}

bool IsComment(std::string_view line) {
  line = detail::TrimBlanks(line);
  return !line.empty() && (line.front() == ';' || line.front() == '#');
}

struct Place {
  std::size_t section = kNone;     // line of "[section]"
  std::size_t sectionEnd = kNone;  // first line after the section
  std::size_t key = kNone;         // line of "key=value"
};

Place Locate(const Lines& lines, std::string_view section, std::string_view key) {
  Place place;
  for (std::size_t i = 0; i < lines.size() && place.section == kNone; ++i) {
    const auto name = SectionOf(lines[i]);
    if (name && detail::EqualsIgnoringCase(*name, section)) place.section = i;
  }
  if (place.section == kNone) return place;
  place.sectionEnd = lines.size();
  for (std::size_t i = place.section + 1; i < lines.size(); ++i) {
    if (SectionOf(lines[i])) {
      place.sectionEnd = i;
      break;
    }
    const std::size_t equals = lines[i].find('=');
    if (place.key == kNone && equals != std::string::npos && !IsComment(lines[i]) &&
        detail::EqualsIgnoringCase(detail::TrimBlanks(std::string_view(lines[i]).substr(0, equals)), key))
      place.key = i;
  }
  return place;
}

// The value of a "key=value" line, trimmed; one pair of matching quotes
// (single or double) around it is dropped, as the Windows profile rules do.
std::string ValueOf(const std::string& line) {
  std::string_view value = detail::TrimBlanks(std::string_view(line).substr(line.find('=') + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

std::optional<std::string> ReadKey(const char* path, const char* section, const char* key) {
  Lines lines;
  if (!ReadLines(path, lines)) return std::nullopt;
  const Place place = Locate(lines, section, key);
  if (place.key == kNone) return std::nullopt;
  return ValueOf(lines[place.key]);
}

bool WriteKey(const char* path, const char* section, const char* key, const std::string& value) {
  Lines lines;
  if (!ReadLines(path, lines) && errno != ENOENT) return false;
  const Place place = Locate(lines, section, key);
  const std::string line = std::string(key) + "=" + value;
  if (place.key != kNone) {
    // The key keeps its spelling in the file.
    const std::string& old = lines[place.key];
    lines[place.key] = std::string(detail::TrimBlanks(std::string_view(old).substr(0, old.find('=')))) + "=" + value;
  } else if (place.section != kNone) {
    std::size_t at = place.sectionEnd;
    while (at > place.section + 1 && detail::TrimBlanks(lines[at - 1]).empty()) --at;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line);
  } else {
    lines.push_back("[" + std::string(section) + "]");
    lines.push_back(line);
  }
  return WriteLines(path, lines);
}

// ---------------------------------------------------------------------------
// Formats
// ---------------------------------------------------------------------------

enum class Format { kText, kInt, kLong, kUnknown };

Format FormatOf(const char* format) {
  if (!format) return Format::kUnknown;
  if (std::strcmp(format, "%s") == 0) return Format::kText;
  if (std::strcmp(format, "%d") == 0) return Format::kInt;
  if (std::strcmp(format, "%ld") == 0) return Format::kLong;
  return Format::kUnknown;
}

std::optional<long long> NumberOf(const std::string& value) {
  if (value.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const long long number = std::strtoll(value.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || std::isspace(static_cast<unsigned char>(value.front()))) return std::nullopt;
  return number;
}

template <typename T>
bool StoreNumber(long long number, void* destination) {
  if (number < std::numeric_limits<T>::min() || number > std::numeric_limits<T>::max()) return false;
  const T value = static_cast<T>(number);
  std::memcpy(destination, &value, sizeof value);
  return true;
}

bool StoreValue(Format format, const std::string& value, void* destination, uint32_t room) {
  if (!destination || room == 0) return false;
  if (format == Format::kText) {
    const std::size_t n = std::min<std::size_t>(value.size(), room - 1);
    std::memcpy(destination, value.data(), n);
    static_cast<char*>(destination)[n] = '\0';
    return true;
  }
  const auto number = NumberOf(value);
  if (!number) return false;
  if (room == 2 && format == Format::kInt) return StoreNumber<int16_t>(*number, destination);
  if (room == 4) return StoreNumber<int32_t>(*number, destination);
  if (room == 8 && format == Format::kLong) return StoreNumber<int64_t>(*number, destination);
  return false;
}

bool Writable(std::string_view text) { return text.find_first_of("\r\n") == std::string_view::npos; }

// The value to write, as the format renders it; nullopt when it cannot be
// stored in a profile line.
std::optional<std::string> ValueToWrite(Format format, va_list args) {
  switch (format) {
    case Format::kText: {
      const char* text = va_arg(args, const char*);
      if (!text || !Writable(text)) return std::nullopt;
      return std::string(detail::TrimBlanks(text));
    }
    case Format::kInt:
      return std::to_string(va_arg(args, int));
    case Format::kLong:
      return std::to_string(va_arg(args, long));
    case Format::kUnknown:
      break;
  }
  return std::nullopt;
}

bool ValidName(const char* name, const char* forbidden) {
  return name && *name && Writable(name) && std::strpbrk(name, forbidden) == nullptr &&
         detail::TrimBlanks(name).size() == std::strlen(name);
}

int ProfileKey(int mode, const char* file, const char* section, const char* key, const char* format, va_list args) {
  const Format kind = FormatOf(format);
  if (!file || !*file || !ValidName(section, "]") || !ValidName(key, "=") || kind == Format::kUnknown) return kFailed;
  if (mode == host::kProfileRead) {
    const auto value = ReadKey(file, section, key);
    if (!value) return kFailed;
    void* destination = va_arg(args, void*);
    const uint32_t room = va_arg(args, uint32_t);
    return StoreValue(kind, *value, destination, room) ? kDone : kFailed;
  }
  if (mode == host::kProfileWrite) {
    const auto value = ValueToWrite(kind, args);
    return value && WriteKey(file, section, key, *value) ? kDone : kFailed;
  }
  return kFailed;
}

int VELDRA_CDECL Profile(int mode, const char* file, const char* section, const char* key, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = ProfileKey(mode, file, section, key, format, args);
  va_end(args);
  return result;
}

int VELDRA_CDECL HostSettings(int mode, const char* section, const char* key, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = ProfileKey(mode, kHostSettingsFile, section, key, format, args);
  va_end(args);
  return result;
}

VELDRA_PROVIDE_SERVICE(Profile, &Profile);
VELDRA_PROVIDE_SERVICE(HostSettings, &HostSettings);

}  // namespace
int detail::ProfileList(int mode, const char* file, const char* section, const char* key, const char* format,
                        va_list args) {
  return ProfileKey(mode, file, section, key, format, args);
}

int detail::HostSettingsList(int mode, const char* section, const char* key, const char* format, va_list args) {
  return ProfileKey(mode, kHostSettingsFile, section, key, format, args);
}

}  // namespace veldra::hostlib
