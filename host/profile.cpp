// Profile: keys of named profile files (41399) and of the host's own
// settings store (52224), in the private-profile form:
//
//   [section]
//   key=value
//
// Sections and keys are found without regard to case, values are trimmed of
// blanks at both ends and lose one pair of matching quotes around them (as
// under the Windows profile rules), a UTF-8 byte-order mark at the start of
// the file is passed over, a UTF-16 file with its byte-order mark is read as
// UTF-8, lines starting with ';' or '#' are comments; CR LF, LF and CR each
// end a line. A write changes the one line of its key and keeps everything
// else of the file as it was (its line ends and its encoding included); a
// new key goes after the last line of its section, a new section to the end
// of the file, both with the file's first line end. The file is written
// aside and renamed over the old one, so a crash never leaves it
// half-written; a file that is there and cannot be read, or is read-only,
// is never replaced.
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
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/fault_injection.h"
#include "host/host_internal.h"
#include "host/service_registry.h"
#include "host/system/error_cause.h"
#include "host/system/system.h"

namespace veldra::hostlib {
namespace {

constexpr int kDone = 0;
constexpr int kFailed = host::kProfileNoKey;

// ---------------------------------------------------------------------------
// The file as lines
// ---------------------------------------------------------------------------

// One line of the file: its text and the line end that followed it (CR LF,
// LF, CR, or none at the end of the file), kept as they were.
struct Line {
  std::string text;
  std::string end;
};
using Lines = std::vector<Line>;

// How the file's bytes hold its text. A UTF-16 file (with its byte-order
// mark, as Notepad saves "Unicode") is read as UTF-8 and written back as
// UTF-16 of the same order.
enum class Encoding { kBytes, kUtf8Marked, kUtf16Little, kUtf16Big };

struct ProfileText {
  Encoding encoding = Encoding::kBytes;
  Lines lines;
  // The line end of lines that a write adds: the file's first one.
  std::string newLineEnd = "\r\n";
};

enum class Loaded { kRead, kMissing, kUnreadable };

// The cause of this thread's last kUnreadable (host::kCause...).
thread_local int t_unreadableCause = host::kCauseUnknown;

// A failed status with the system's cause in its high byte.
int WithCause(int status, int cause) { return status | cause << 8; }

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigMark = "\xFE\xFF";

void AppendUtf8(std::string& out, uint32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | point >> 6);
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | point >> 12);
    out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | point >> 18);
    out += static_cast<char>(0x80 | (point >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

// UTF-16 code units into UTF-8. A surrogate without its partner is kept as
// the three bytes of its own number, so that a line that the write does not
// change goes back as the units it was.
std::string FromUtf16(std::string_view bytes, bool big) {
  std::string out;
  const auto unit = [&](std::size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<uint32_t>(big ? a << 8 | b : b << 8 | a);
  };
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const uint32_t first = unit(i);
    if (first >= 0xD800 && first < 0xDC00 && i + 3 < bytes.size()) {
      const uint32_t second = unit(i + 2);
      if (second >= 0xDC00 && second < 0xE000) {
        AppendUtf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
        i += 2;
        continue;
      }
    }
    AppendUtf8(out, first);
  }
  return out;
}

// UTF-8 (as FromUtf16 makes it) into UTF-16 code units; a byte that starts
// no sequence stands for the character of its own number.
std::string ToUtf16(std::string_view text, bool big) {
  std::string out;
  const auto put = [&](uint32_t unit) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out += big ? high : low;
    out += big ? low : high;
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80         ? 1
                               : (lead >> 5) == 6  ? 2
                               : (lead >> 4) == 14 ? 3
                               : (lead >> 3) == 30 ? 4
                                                   : 0;
    bool whole = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; whole && k < length; ++k) whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (!whole) {
      put(lead);
      ++i;
      continue;
    }
    uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) point = point << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (point >= 0x10000) {
      put(0xD800 + ((point - 0x10000) >> 10));
      put(0xDC00 + ((point - 0x10000) & 0x3FF));
    } else {
      put(point);
    }
    i += length;
  }
  return out;
}

// CR LF, LF and CR each end a line, as the system's own profile functions
// read them.
Lines SplitLines(const std::string& text) {
  Lines lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t stop = text.find_first_of("\r\n", start);
    if (stop == std::string::npos) {
      lines.push_back({text.substr(start), ""});
      break;
    }
    const std::size_t endLength = text.compare(stop, 2, "\r\n") == 0 ? 2 : 1;
    lines.push_back({text.substr(start, stop - start), text.substr(stop, endLength)});
    start = stop + endLength;
  }
  return lines;
}

// kMissing only when there is no such file; a file that is there and could
// not be read whole is kUnreadable, and nothing may be written in its place.
Loaded ReadProfile(const char* path, ProfileText& profile) {
  // A failed read, as the fault plan makes it, fails as the disk's would.
  t_unreadableCause = host::kCauseDiskError;
  if (faults::Fails(faults::Operation::kProfileRead)) return Loaded::kUnreadable;
  errno = 0;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) {
    if (errno == ENOENT) return Loaded::kMissing;
    t_unreadableCause = system::CauseOfErrno(errno);
    return Loaded::kUnreadable;
  }
  std::string bytes;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.append(chunk, n);
  const bool failed = std::ferror(file) != 0;
  const int readError = errno;
  std::fclose(file);
  if (failed) {
    // A folder in the file's place opens and fails its first read (EISDIR).
    t_unreadableCause = system::CauseOfErrno(readError);
    return Loaded::kUnreadable;
  }
  t_unreadableCause = host::kCauseUnknown;  // from here on: a damaged file
  std::string text;
  if (bytes.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0) {
    // Editors may put a UTF-8 byte-order mark first; it is no part of the
    // first line.
    profile.encoding = Encoding::kUtf8Marked;
    text = bytes.substr(kByteOrderMark.size());
  } else if (bytes.compare(0, 2, kUtf16LittleMark) == 0 || bytes.compare(0, 2, kUtf16BigMark) == 0) {
    // Half a character at the end is no UTF-16 file that can be rewritten.
    if (bytes.size() % 2 != 0) return Loaded::kUnreadable;
    const bool big = bytes.compare(0, 2, kUtf16BigMark) == 0;
    profile.encoding = big ? Encoding::kUtf16Big : Encoding::kUtf16Little;
    text = FromUtf16(std::string_view(bytes).substr(2), big);
  } else {
    profile.encoding = Encoding::kBytes;
    text = std::move(bytes);
  }
  profile.lines = SplitLines(text);
  for (const Line& line : profile.lines) {
    if (!line.end.empty()) {
      profile.newLineEnd = line.end;
      break;
    }
  }
  return Loaded::kRead;
}

bool WriteProfile(const char* path, const ProfileText& profile) {
  std::string text;
  for (const Line& line : profile.lines) text += line.text + line.end;
  std::string bytes;
  switch (profile.encoding) {
    case Encoding::kBytes:
      bytes = std::move(text);
      break;
    case Encoding::kUtf8Marked:
      bytes = std::string(kByteOrderMark) + text;
      break;
    case Encoding::kUtf16Little:
      bytes = std::string(kUtf16LittleMark) + ToUtf16(text, false);
      break;
    case Encoding::kUtf16Big:
      bytes = std::string(kUtf16BigMark) + ToUtf16(text, true);
      break;
  }
  return system::ReplaceFileContents(path, bytes);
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
    const auto name = SectionOf(lines[i].text);
    if (name && detail::EqualsIgnoringCase(*name, section)) place.section = i;
  }
  if (place.section == kNone) return place;
  place.sectionEnd = lines.size();
  for (std::size_t i = place.section + 1; i < lines.size(); ++i) {
    if (SectionOf(lines[i].text)) {
      place.sectionEnd = i;
      break;
    }
    const std::string& text = lines[i].text;
    const std::size_t equals = text.find('=');
    if (place.key == kNone && equals != std::string::npos && !IsComment(text) &&
        detail::EqualsIgnoringCase(detail::TrimBlanks(std::string_view(text).substr(0, equals)), key))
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

// The value of a key; nullopt (with `loaded` telling whether the file was
// read) when there is none.
std::optional<std::string> ReadKey(const char* path, const char* section, const char* key, Loaded& loaded) {
  ProfileText profile;
  loaded = ReadProfile(path, profile);
  if (loaded != Loaded::kRead) return std::nullopt;
  const Place place = Locate(profile.lines, section, key);
  if (place.key == kNone) return std::nullopt;
  return ValueOf(profile.lines[place.key].text);
}

// kDone, kFailed, or host::kProfileFileUnreadable when the file is there
// and could not be read: such a file is never replaced.
int WriteKey(const char* path, const char* section, const char* key, const std::string& value) {
  ProfileText profile;
  if (ReadProfile(path, profile) == Loaded::kUnreadable)
    return WithCause(host::kProfileFileUnreadable, t_unreadableCause);
  Lines& lines = profile.lines;
  const Place place = Locate(lines, section, key);
  const auto insert = [&](std::size_t at, std::string text) {
    // A last line without its line end gets one before a line follows it.
    if (at > 0 && lines[at - 1].end.empty()) lines[at - 1].end = profile.newLineEnd;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), profile.newLineEnd});
  };
  if (place.key != kNone) {
    // The key keeps its spelling in the file, the line its line end.
    std::string& old = lines[place.key].text;
    old = std::string(detail::TrimBlanks(std::string_view(old).substr(0, old.find('=')))) + "=" + value;
  } else if (place.section != kNone) {
    std::size_t at = place.sectionEnd;
    while (at > place.section + 1 && detail::TrimBlanks(lines[at - 1].text).empty()) --at;
    insert(at, std::string(key) + "=" + value);
  } else {
    insert(lines.size(), "[" + std::string(section) + "]");
    insert(lines.size(), std::string(key) + "=" + value);
  }
  return WriteProfile(path, profile) ? kDone : WithCause(kFailed, system::LastReplaceCause());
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

// kDone, kFailed for a destination or room that the format cannot use, or
// host::kProfileValueUnusable for a value that does not fit the format or
// room.
int StoreValue(Format format, const std::string& value, void* destination, uint32_t room) {
  if (!destination || room == 0) return kFailed;
  if (format == Format::kText) {
    const std::size_t n = std::min<std::size_t>(value.size(), room - 1);
    std::memcpy(destination, value.data(), n);
    static_cast<char*>(destination)[n] = '\0';
    return kDone;
  }
  const bool known = (room == 2 && format == Format::kInt) || room == 4 || (room == 8 && format == Format::kLong);
  if (!known) return kFailed;
  const auto number = NumberOf(value);
  bool stored = false;
  if (number && room == 2) stored = StoreNumber<int16_t>(*number, destination);
  if (number && room == 4) stored = StoreNumber<int32_t>(*number, destination);
  if (number && room == 8) stored = StoreNumber<int64_t>(*number, destination);
  return stored ? kDone : host::kProfileValueUnusable;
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

// The first use of a profile file in a run of the host removes what a
// killed run left beside it (Configure starts a new run).
std::set<std::string>& AsideFilesRemoved() {
  static std::set<std::string> removed;
  return removed;
}
const bool g_forgetsRemovedAtConfigure = detail::AtConfigure([] { AsideFilesRemoved().clear(); });

void RemoveStaleAsideFilesOnce(const char* file) {
  if (AsideFilesRemoved().insert(file).second) system::RemoveStaleAsideFiles(file);
}

int ProfileKey(int mode, const char* file, const char* section, const char* key, const char* format, va_list args) {
  const Format kind = FormatOf(format);
  if (!file || !*file || !ValidName(section, "]") || !ValidName(key, "=") || kind == Format::kUnknown) return kFailed;
  RemoveStaleAsideFilesOnce(file);
  if (mode == host::kProfileRead) {
    Loaded loaded = Loaded::kRead;
    const auto value = ReadKey(file, section, key, loaded);
    if (loaded == Loaded::kUnreadable) return WithCause(host::kProfileFileUnreadable, t_unreadableCause);
    if (!value) return host::kProfileNoKey;
    void* destination = va_arg(args, void*);
    const uint32_t room = va_arg(args, uint32_t);
    return StoreValue(kind, *value, destination, room);
  }
  if (mode == host::kProfileWrite) {
    const auto value = ValueToWrite(kind, args);
    return value ? WriteKey(file, section, key, *value) : kFailed;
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
