// The missing-days file: every line that names a day as YYYYMMDD asks for
// that day's export once more. The file is deleted once it has been read.
#include "transfer/missing_days.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "binding/host_binding.h"
#include "binding/host_date.h"
#include "binding/host_file.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace kdwexport::transfer {

namespace {

// The first day that a request may name, as a host date text.
constexpr const char* kFirstRequestableDay = "01.01.01";

constexpr int kLineRoom = 260;
constexpr int kLineLimit = 259;

// The lines of the missing-days file as the chain writes them: CR, LF and
// CR LF each end a line. The host's line-read service ends a line only at
// LF, and at its limit: what it hands over is split at every CR and LF, and
// a line longer than the room keeps its beginning while its rest is passed
// over, so that the rest is never read as lines of its own. A NUL byte ends
// the text of its line: the rest of that line is passed over, and a line
// that starts with one holds nothing, like an empty line; neither is the
// end of the file.
class RequestLines {
 public:
  explicit RequestLines(host::HostFile* file) : file_(file) {}

  // The next line, without its line end; false at the end of the file (or
  // at a read error, which the line-read service answers the same way).
  bool Next(char (&line)[kLineRoom]) {
    std::size_t length = 0;
    bool any = false;
    for (;;) {
      if (at_ == chunk_.size() && !Refill()) {
        line[length] = 0;
        return any;
      }
      const char c = chunk_[at_++];
      any = true;
      if (c == '\r' || c == '\n') {
        line[length] = 0;
        return true;
      }
      if (length < kLineLimit - 1) line[length++] = c;
    }
  }

 private:
  bool Refill() {
    for (;;) {
      // Zeroed first: a line feed found in the buffer is one that was read.
      char buffer[kLineRoom] = {};
      if (hostsvc::ReadLine(file_, buffer, kLineLimit) == 0) return false;
      const bool lineEnds = std::memchr(buffer, '\n', kLineLimit) != nullptr;
      const std::size_t length = std::strlen(buffer);
      chunk_.assign(passingOver_ ? std::string() : std::string(buffer, length));
      if (lineEnds && (chunk_.empty() || chunk_.back() != '\n')) chunk_ += '\n';
      // Short of its line end and of the limit, the text stopped at a NUL
      // (or at the end of the file): what follows up to the line end is no
      // line of its own.
      passingOver_ = !lineEnds && (passingOver_ || length < static_cast<std::size_t>(kLineLimit - 1));
      at_ = 0;
      if (!chunk_.empty()) return true;
    }
  }

  host::HostFile* file_;
  std::string chunk_;
  std::size_t at_ = 0;
  bool passingOver_ = false;  // the rest of a line after a NUL byte
};

// Replaces the missing-days file by one that requests only `days` (lines
// YYYYMMDD), put on the disk before it takes the old one's name. When that
// cannot be written the file stays as it was: its days are all asked for
// again, none is lost.
bool KeepRequests(const std::vector<std::string>& days) {
  char name[kMissingDaysNameRoom];
  MissingDaysFileName(name, sizeof name);
  if (settings::FileUnreadable()) return false;
  const std::string part = std::string(name) + ".part";
  bool written = false;
  const binding::UnfinishedFileNote unfinished(part);
  {
    binding::HostFileHandle file(part.c_str(), "wt");
    if (file) {
      written = true;
      for (const std::string& day : days)
        written = hostsvc::WriteFormatted(file.get(), "%s\n", day.c_str()) >= 0 && written;
      written = file.Close() && written;
    }
  }
  if (written && platform::ReplaceFileOnDisk(part.c_str(), name)) return true;
  platform::DeleteFile(part.c_str());
  return false;
}

// A requested day that has not yet ended by the computer's date: it stays
// requested, and the shop is told once a run, as the computer's clock may
// be behind.
bool DayNotYetOver(const char* dayBuffer, const char* line) {
  if (std::strlen(line) < 8) return false;
  int16_t year = 0, month = 0, day = 0;
  hostsvc::SplitDateTime(dayBuffer, host::kSplitDate, &year, &month, &day);
  if (year == 0) return false;
  char last[binding::kHostDateRoom];
  binding::Yesterday(last);
  return hostsvc::CompareDates(dayBuffer, last) > 0;
}

constexpr char kRequestedDayAhead[] =
    "Siec KDW prosi o ponowny eksport dnia %s, ktory wedlug daty komputera (dzisiaj %s) jeszcze sie nie "
    "skonczyl. Sprawdz date i zegar komputera; prosba czeka w pliku %s.";

void ShowRequestedDayAhead(const char* day, const char* fileName) {
  char today[binding::kHostDateRoom] = {};
  hostsvc::Today(today);
  char text[400];
  std::snprintf(text, sizeof text, kRequestedDayAhead, day, today, fileName);
  hostsvc::ShowMessage(text);
}

}  // namespace

void MissingDaysFileName(char* dest, std::size_t room) {
  char shop[8];
  settings::ReadShopCode(shop);
  std::snprintf(dest, room, "%6s_braki.kdw", shop);
}

bool RequestedDayFromLine(char* dayBuffer, const char* line) {
  if (std::strlen(line) < 8) return false;
  char text[11];
  std::snprintf(text, sizeof text, "%c%c-%c%c-%c%c%c%c", line[6], line[7], line[4], line[5], line[0], line[1], line[2],
                line[3]);
  // Cleared first, so that text the host cannot read as a day never leaves
  // an earlier request's day behind.
  dayBuffer[0] = 0;
  hostsvc::DateFromText(dayBuffer, text);
  if (hostsvc::CompareDates(dayBuffer, kFirstRequestableDay) < 0) return false;
  // The last day that a request may name is yesterday, the last day that
  // an export can cover.
  char last[binding::kHostDateRoom];
  binding::Yesterday(last);
  return hostsvc::CompareDates(last, dayBuffer) >= 0;
}

bool ForEachRequestedDay(char* dayBuffer, const RequestedDayExport& exportDay, RequestedDays* stillRequested) {
  char name[kMissingDaysNameRoom];
  MissingDaysFileName(name, sizeof name);
  // A shop code that KDW.ini could not give names no file of this shop.
  if (settings::FileUnreadable()) return false;
  binding::HostFileHandle file(name, "rt");
  if (!file) return true;
  // A day named many times is exported once: every export is a full scan
  // of the books.
  std::set<std::string> handled;
  std::vector<std::string> notExported;
  RequestLines lines(file.get());
  char line[kLineRoom];
  bool toldAhead = false;
  while (lines.Next(line)) {
    hostsvc::CleanLine(line);
    if (!RequestedDayFromLine(dayBuffer, line)) {
      if (!DayNotYetOver(dayBuffer, line) || !handled.insert(dayBuffer).second) continue;
      if (!toldAhead) ShowRequestedDayAhead(dayBuffer, name);
      toldAhead = true;
      notExported.emplace_back(line, 8);
      continue;
    }
    if (!handled.insert(dayBuffer).second) continue;
    if (exportDay(dayBuffer)) continue;
    // Without its settings the run stops here and the file stays as it is.
    if (settings::FileUnreadable()) return false;
    notExported.emplace_back(line, 8);
  }
  file.Close();
  if (!notExported.empty()) {
    KeepRequests(notExported);
    if (stillRequested != nullptr)
      stillRequested->insert(stillRequested->end(), notExported.begin(), notExported.end());
    return false;
  }
  MissingDaysFileName(name, sizeof name);
  platform::DeleteFile(name);
  return true;
}

bool AddRequestedDays(const RequestedDays& days) {
  char name[kMissingDaysNameRoom];
  MissingDaysFileName(name, sizeof name);
  if (settings::FileUnreadable()) return false;
  // The days of the file as its lines name them (their first eight
  // characters), each once, then the days to add that it does not name.
  std::vector<std::string> merged;
  std::set<std::string> named;
  {
    binding::HostFileHandle file(name, "rt");
    if (file) {
      RequestLines lines(file.get());
      char line[kLineRoom];
      while (lines.Next(line)) {
        hostsvc::CleanLine(line);
        if (std::strlen(line) < 8) continue;
        std::string day(line, 8);
        if (named.insert(day).second) merged.push_back(std::move(day));
      }
      file.Close();
    }
  }
  bool added = false;
  for (const std::string& day : days) {
    if (!named.insert(day).second) continue;
    merged.push_back(day);
    added = true;
  }
  return !added || KeepRequests(merged);
}

}  // namespace kdwexport::transfer
