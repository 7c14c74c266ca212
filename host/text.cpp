// Text: code-page conversion, bounded copy, unit and line clean-up, and the
// product group names of the books (GRUPY.TXT).

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "contract/host_tables.h"
#include "host/host_internal.h"
#include "host/service_registry.h"
#include "host/system/system.h"

namespace veldra::hostlib {
namespace {

// ---------------------------------------------------------------------------
// Code pages
// ---------------------------------------------------------------------------

// Mazovia (1) to Windows-1250 (3) and back; the same code page on both sides
// copies. Answers 1 when converted, 0 for a pair this host does not know (the
// text is then copied unchanged).
int VELDRA_STDCALL ConvertCodePage(char* dest, const char* source, int from, int to) {
  if (!dest || !source) return 0;
  unsigned char (*convert)(unsigned char) = nullptr;
  if (from == host::kCodePageMazovia && to == host::kCodePageWindows) convert = &detail::MazoviaToWindowsByte;
  if (from == host::kCodePageWindows && to == host::kCodePageMazovia) convert = &detail::WindowsToMazoviaByte;
  const std::size_t length = std::strlen(source);
  if (dest != source) std::memmove(dest, source, length + 1);
  if (!convert) return from == to ? 1 : 0;
  for (std::size_t i = 0; i < length; ++i) dest[i] = static_cast<char>(convert(static_cast<unsigned char>(dest[i])));
  return 1;
}

char* VELDRA_STDCALL CopyBounded(char* dest, const char* source, int count) {
  if (!dest) return dest;
  std::size_t n = 0;
  if (source)
    while (static_cast<int>(n) < count && source[n] != '\0') ++n;
  std::memmove(dest, source ? source : "", n);
  dest[n] = '\0';
  return dest;
}

// ---------------------------------------------------------------------------
// Unit and line clean-up
// ---------------------------------------------------------------------------

// Upper case of a Mazovia byte: ASCII letters and the Polish letters.
unsigned char UpperMazovia(unsigned char c) {
  static constexpr unsigned char kPolish[][2] = {{0x86, 0x8F}, {0x8D, 0x95}, {0x91, 0x90}, {0x92, 0x9C}, {0xA4, 0xA5},
                                                 {0xA2, 0xA3}, {0x9E, 0x98}, {0xA6, 0xA0}, {0xA7, 0xA1}};
  if (c < 0x80) return static_cast<unsigned char>(std::toupper(c));
  for (const auto& pair : kPolish)
    if (pair[0] == c) return pair[1];
  return c;
}

char* VELDRA_STDCALL NormalizeUnit(char* text) {
  if (!text) return text;
  const std::string_view trimmed = detail::TrimBlanks(text);
  const std::size_t length = trimmed.size();
  std::memmove(text, trimmed.data(), length);
  text[length] = '\0';
  for (std::size_t i = 0; i < length; ++i)
    text[i] = static_cast<char>(UpperMazovia(static_cast<unsigned char>(text[i])));
  return text;
}

char* VELDRA_STDCALL CleanLine(char* text) {
  if (!text) return text;
  std::size_t length = std::strlen(text);
  while (length > 0 && std::strchr("\r\n \t", text[length - 1]) != nullptr) --length;
  text[length] = '\0';
  return text;
}

// ---------------------------------------------------------------------------
// Group names
// ---------------------------------------------------------------------------

// The group names of one GRUPY.TXT, read again when the file has changed
// since the last run.
struct GroupFile {
  std::string path;
  std::optional<system::FileStamp> stamp;
  std::map<long, std::string> names;
};

bool ParseGroupLine(const std::string& line, long& number, std::string& name) {
  const std::size_t separator = line.find(';');
  if (separator == std::string::npos) return false;
  const std::string digits(detail::TrimBlanks(std::string_view(line).substr(0, separator)));
  if (digits.empty()) return false;
  char* end = nullptr;
  number = std::strtol(digits.c_str(), &end, 10);
  if (*end != '\0') return false;
  name = line.substr(separator + 1);
  while (!name.empty() && (name.back() == '\r' || name.back() == '\n')) name.pop_back();
  return true;
}

void LoadGroups(GroupFile& groups) {
  groups.names.clear();
  std::FILE* file = std::fopen(groups.path.c_str(), "rb");
  if (!file) return;
  std::string line;
  for (int c = std::fgetc(file);; c = std::fgetc(file)) {
    if (c == EOF || c == '\n') {
      long number = 0;
      std::string name;
      if (ParseGroupLine(line, number, name)) groups.names.emplace(number, name);  // the first line of a number wins
      line.clear();
      if (c == EOF) break;
    } else {
      line += static_cast<char>(c);
    }
  }
  std::fclose(file);
}

// Whether GRUPY.TXT was looked at in this run: the export asks for a group
// name for every product row, and the books stay as they are during a run,
// so the file is looked at once a run, not once a row.
bool& GroupsChecked() {
  static bool checked = false;
  return checked;
}
const bool kGroupsCheckedAgain = detail::AtConfigure([] { GroupsChecked() = false; });

const GroupFile& Groups() {
  static GroupFile groups;
  if (GroupsChecked()) return groups;
  GroupsChecked() = true;
  const std::string path = detail::State().dataPath + "/" + host::tables::kGroupsFile;
  const std::optional<system::FileStamp> stamp = system::StampOf(path);
  if (path != groups.path || stamp != groups.stamp) {
    groups.path = path;
    groups.stamp = stamp;
    LoadGroups(groups);
  }
  return groups;
}

// At most `room` characters of the name, then a terminator: the buffer has
// room + 1 bytes.
char* VELDRA_STDCALL GroupName(char* buffer, int room, const int32_t* group, int /*flags*/) {
  if (!buffer) return buffer;
  buffer[0] = '\0';
  if (!group) return buffer;
  const GroupFile& groups = Groups();
  const auto found = groups.names.find(*group);
  if (found != groups.names.end()) CopyBounded(buffer, found->second.c_str(), room);
  return buffer;
}

VELDRA_PROVIDE_SERVICE(ConvertCodePage, &ConvertCodePage);
VELDRA_PROVIDE_SERVICE(CopyBounded, &CopyBounded);
VELDRA_PROVIDE_SERVICE(NormalizeUnit, &NormalizeUnit);
VELDRA_PROVIDE_SERVICE(CleanLine, &CleanLine);
VELDRA_PROVIDE_SERVICE(GroupName, &GroupName);

}  // namespace
}  // namespace veldra::hostlib
