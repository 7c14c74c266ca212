// Files: streams, line reading, file search and the data path.
//
// A file opened in text mode (every mode without 'b', as on the host's own
// platform) stores a written "\n" as CR LF, and reading turns CR LF into
// "\n" (a lone LF is read as it is), on every OS. The share, flags and
// handle arguments of OpenFile have no meaning here.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/fault_injection.h"
#include "host/host_internal.h"
#include "host/service_registry.h"
#include "host/system/system.h"

namespace veldra::host {

struct HostFile {
  std::FILE* stream = nullptr;
  bool text = true;
};

}  // namespace veldra::host

namespace veldra::hostlib {
namespace {

using host::FindRecord;
using host::HostFile;

// ---------------------------------------------------------------------------
// Streams
// ---------------------------------------------------------------------------

// The C library mode, always binary (line ends are translated here), or ""
// when `mode` is no valid mode.
std::string StreamMode(const char* mode, bool& text) {
  if (!mode || mode[0] == '\0' || !std::strchr("rwa", mode[0])) return std::string();
  std::string result(1, mode[0]);
  text = true;
  for (const char* c = mode + 1; *c; ++c) {
    if (*c == '+') {
      result += '+';
    } else if (*c == 'b') {
      text = false;
    } else if (*c != 't') {
      return std::string();
    }
  }
  return result + 'b';
}

// Files opened and not yet closed (OpenFiles).
long g_openFiles = 0;

HostFile* VELDRA_STDCALL OpenFile(const char* name, const char* mode, int /*share*/, int /*flags*/, int /*handle*/) {
  bool text = true;
  const std::string streamMode = StreamMode(mode, text);
  if (!name || streamMode.empty() || faults::Fails(faults::Operation::kOpen)) return nullptr;
  std::FILE* stream = system::OpenStream(name, streamMode.c_str());
  if (!stream) return nullptr;
  ++g_openFiles;
  return new HostFile{stream, text};
}

bool WriteBytes(HostFile* file, const char* bytes, std::size_t length) {
  if (!file->text) return std::fwrite(bytes, 1, length, file->stream) == length;
  for (std::size_t start = 0; start < length;) {
    const char* newline = static_cast<const char*>(std::memchr(bytes + start, '\n', length - start));
    const std::size_t end = newline ? static_cast<std::size_t>(newline - bytes) : length;
    if (std::fwrite(bytes + start, 1, end - start, file->stream) != end - start) return false;
    if (newline && std::fwrite("\r\n", 1, 2, file->stream) != 2) return false;
    start = end + (newline ? 1 : 0);
  }
  return true;
}

// As vfprintf: the number of characters formatted, negative on failure. The
// C library's vsnprintf formats the line into the buffer on the stack, which
// an export line fits, or a longer one into a buffer of its size.
int FormatAndWrite(HostFile* file, const char* format, va_list args) {
  if (!file || !format) return -1;
  char line[1024];
  std::vector<char> longer;
  const char* text = line;
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(line, sizeof line, format, copy);
  va_end(copy);
  if (length < 0) return -1;
  const auto size = static_cast<std::size_t>(length);
  if (size >= sizeof line) {
    longer.resize(size + 1);
    std::vsnprintf(longer.data(), longer.size(), format, args);
    text = longer.data();
  }
  if (const std::size_t writable = faults::Writable(size); writable < size) {
    WriteBytes(file, text, writable);
    return -1;
  }
  return WriteBytes(file, text, size) ? static_cast<int>(size) : -1;
}

int VELDRA_CDECL WriteFormatted(HostFile* file, const char* format, ...) {
  faults::RaiseIfPlanned(faults::RaisingService::kLineWrite);
  va_list args;
  va_start(args, format);
  const int result = FormatAndWrite(file, format, args);
  va_end(args);
  return result;
}

// The next character, CR LF read as '\n' in text mode; EOF at the end.
int NextChar(HostFile* file) {
  const int c = std::getc(file->stream);
  if (c != '\r' || !file->text) return c;
  const int next = std::getc(file->stream);
  if (next == '\n') return '\n';
  if (next != EOF) std::ungetc(next, file->stream);
  return c;
}

// As fgets: at most limit - 1 characters, up to and including the "\n".
// 1 when a line was read, 0 at the end of the file or at a read error.
int VELDRA_STDCALL ReadLine(HostFile* file, char* buffer, int limit) {
  if (!file || !buffer || limit < 2) return 0;
  int n = 0;
  while (n < limit - 1) {
    const int c = NextChar(file);
    if (c == EOF) break;
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[n] = '\0';
  if (std::ferror(file->stream)) return 0;
  return n > 0 ? 1 : 0;
}

int VELDRA_STDCALL CloseFile(HostFile* file) {
  if (!file) return -1;
  const bool failed = faults::Fails(faults::Operation::kClose);
  // The buffered bytes are written before the close, and a failure there
  // counts: the Windows C run time's fclose reports success when its last
  // write meets a full disk, leaving the file short.
  const bool flushed = std::fflush(file->stream) == 0;
  const int result = std::fclose(file->stream);
  delete file;
  --g_openFiles;
  return result == 0 && flushed && !failed ? 0 : -1;
}

// ---------------------------------------------------------------------------
// File search
// ---------------------------------------------------------------------------

// '*' any run of characters, '?' any one character; letters match without
// regard to case; "*.*" matches every name.
bool MatchesMask(const char* mask, const char* name) {
  if (std::strcmp(mask, "*.*") == 0) return true;
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*mask == '*') {
      star = mask++;
      resume = name;
    } else if (*mask == '?' || (*mask && std::tolower(static_cast<unsigned char>(*mask)) ==
                                             std::tolower(static_cast<unsigned char>(*name)))) {
      ++mask, ++name;
    } else if (star) {
      mask = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*mask == '*') ++mask;
  return *mask == '\0';
}

// The names found by one search, handed out one by one. The search record
// holds a pointer to it; the live searches are known, so a record that holds
// no live search is recognised.
struct Search {
  std::vector<std::string> names;
  std::size_t next = 0;
};

constexpr char kSearchMark[8] = {'V', 'E', 'L', 'D', 'F', 'I', 'N', 'D'};
constexpr std::size_t kSearchPointerOffset = 8;
static_assert(kSearchPointerOffset + sizeof(Search*) <= FindRecord::kNameOffset);

std::set<Search*>& LiveSearches() {
  static std::set<Search*> searches;
  return searches;
}

Search* SearchOf(const FindRecord* record) {
  if (!record || std::memcmp(record->bytes, kSearchMark, sizeof kSearchMark) != 0) return nullptr;
  Search* search = nullptr;
  std::memcpy(&search, record->bytes + kSearchPointerOffset, sizeof search);
  return LiveSearches().count(search) ? search : nullptr;
}

// `*listed` is false when the folder could not be listed whole.
std::vector<std::string> MatchingFiles(const char* mask, bool& listed) {
  std::string folder = ".";
  const char* pattern = mask;
  const char* separator = nullptr;
  for (const char* c = mask; *c; ++c)
    if (*c == '/' || *c == '\\') separator = c;
  if (separator) {
    folder.assign(mask, static_cast<std::size_t>(separator - mask));
    if (folder.empty()) folder = "/";
    std::replace(folder.begin(), folder.end(), '\\', '/');
    pattern = separator + 1;
  }
  std::vector<std::string> names;
  for (std::string& name : system::RegularFilesIn(folder, &listed))
    if (name.size() < FindRecord::kNameRoom && MatchesMask(pattern, name.c_str())) names.push_back(std::move(name));
  std::sort(names.begin(), names.end());
  return names;
}

// Puts the next name into the record: 0 when there was one.
int HandOutNext(Search& search, FindRecord* record) {
  if (search.next >= search.names.size()) return 1;
  const std::string& name = search.names[search.next++];
  std::memcpy(record->bytes + FindRecord::kNameOffset, name.c_str(), name.size() + 1);
  return 0;
}

int VELDRA_STDCALL FindEnd(FindRecord* record) {
  Search* search = SearchOf(record);
  if (!search) return 0;
  LiveSearches().erase(search);
  delete search;
  std::memset(record->bytes, 0, FindRecord::kNameOffset);
  return 0;
}

// Only regular files are found (no folders); names in byte order. A folder
// that could not be listed whole is host::kFindListingFailed, never "no
// file": the files in it would be taken for none.
int VELDRA_STDCALL FindFirst(const char* mask, FindRecord* record, int /*flags*/) {
  if (!record) return 1;
  FindEnd(record);  // a search that the caller left open in the same record
  std::memset(record->bytes, 0, sizeof record->bytes);
  if (!mask) return 1;
  if (faults::Fails(faults::Operation::kFind)) return host::kFindListingFailed;
  auto search = std::make_unique<Search>();
  bool listed = true;
  search->names = MatchingFiles(mask, listed);
  if (!listed) return host::kFindListingFailed;
  if (search->names.empty()) return 1;
  HandOutNext(*search, record);
  Search* live = search.release();
  LiveSearches().insert(live);
  std::memcpy(record->bytes, kSearchMark, sizeof kSearchMark);
  std::memcpy(record->bytes + kSearchPointerOffset, &live, sizeof live);
  return 0;
}

int VELDRA_STDCALL FindNext(FindRecord* record) {
  Search* search = SearchOf(record);
  if (faults::Fails(faults::Operation::kFind)) return host::kFindListingFailed;
  return search ? HandOutNext(*search, record) : 1;
}

// ---------------------------------------------------------------------------
// Data path
// ---------------------------------------------------------------------------

const char* VELDRA_STDCALL DataPath() { return detail::State().dataPath.c_str(); }

VELDRA_PROVIDE_SERVICE(OpenFile, &OpenFile);
VELDRA_PROVIDE_SERVICE(WriteFormatted, &WriteFormatted);
VELDRA_PROVIDE_SERVICE(ReadLine, &ReadLine);
VELDRA_PROVIDE_SERVICE(CloseFile, &CloseFile);
VELDRA_PROVIDE_SERVICE(FindFirst, &FindFirst);
VELDRA_PROVIDE_SERVICE(FindNext, &FindNext);
VELDRA_PROVIDE_SERVICE(FindEnd, &FindEnd);
VELDRA_PROVIDE_SERVICE(DataPath, &DataPath);

}  // namespace

long OpenFiles() { return g_openFiles; }

int detail::WriteFormattedList(host::HostFile* file, const char* format, va_list args) {
  return FormatAndWrite(file, format, args);
}

}  // namespace veldra::hostlib
