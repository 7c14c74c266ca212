#include "inbox/rules.h"

#include <cstdio>

#include "inbox/dates.h"

namespace kdw::inbox {

namespace {

// The length of the UTF-8 character at `at`, or 0 when the bytes there are
// none (the table of well-formed sequences of the Unicode standard; NUL is
// refused too, as no database text holds it).
std::size_t CharacterAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0; };
  const unsigned char lead = byte(0);
  if (lead == 0) return 0;
  if (lead < 0x80) return 1;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong form
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

// "YYYY-MM-DD HH:MM:SS" as seconds on the day numbers' scale, for the
// distance between a shop's local time and the server's.
long long SecondsOf(const std::string& stamp) {
  const auto day = ParseDay(std::string_view(stamp).substr(0, 10));
  if (!day || stamp.size() < 19) return 0;
  const auto part = [&](std::size_t at) { return (stamp[at] - '0') * 10 + (stamp[at + 1] - '0'); };
  return *day * 86400LL + part(11) * 3600LL + part(14) * 60LL + part(17);
}

std::string LocalStamp(std::time_t time) {
  std::tm local{};
  localtime_r(&time, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string TextFindings(std::string_view fileName, const DayFile& file) {
  static const char* const kSections[] = {"TOW", "ZAK", "SPR", "MAG", "BIZ"};
  std::string findings;
  for (int t = 0; t < kRowTableCount; ++t) {
    const Rows& rows = file.rows[t];
    const auto& columns = TableColumns(static_cast<RowTable>(t));
    for (std::size_t r = 0; r < rows.count(); ++r) {
      for (std::size_t c = 0; c < rows.columns; ++c) {
        const Cell& cell = rows.cells[r * rows.columns + c];
        if (!cell.text || IsUtf8(cell.chars)) continue;
        findings += std::string(fileName) + ":" + std::to_string(rows.cells[r * rows.columns].number) + ": " +
                    Upper(columns[c].name) + " of the " + kSections[t] + " line is not UTF-8: '" +
                    Utf8Shown(cell.chars) + "'\n";
      }
    }
  }
  return findings;
}

}  // namespace

bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = CharacterAt(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string Utf8Shown(std::string_view text) {
  std::string shown;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = CharacterAt(text, at);
    if (length > 0) {
      shown.append(text.substr(at, length));
      at += length;
      continue;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[at]));
    shown += hex;
    ++at;
  }
  return shown;
}

std::string NameFindings(std::string_view fileName, const ExportName& name) {
  std::string findings;
  if (!ParseDay(name.day))
    findings += std::string(fileName) + ": the name's day " + name.day.substr(0, 4) + name.day.substr(5, 2) +
                name.day.substr(8, 2) + " is no day of the calendar\n";
  if (!IsUtf8(name.shop)) findings += Utf8Shown(fileName) + ": the name's shop code is not UTF-8\n";
  return findings;
}

std::string ShopCodeFindings(std::string_view fileName, const ExportName& name, std::string_view infoShop,
                             const Admission& admission) {
  if (admission.takeDefaultShopCode) return "";
  const std::size_t first = infoShop.find_first_not_of(' ');
  const std::string_view reported = first == std::string_view::npos ? std::string_view() : infoShop.substr(first);
  const bool named = name.shop == kDefaultShopCode, written = reported == kDefaultShopCode;
  if (!named && !written) return "";
  const std::string where = named && written ? "its name and KOD_SKLEPU"
                            : named          ? "its name (kod_KDW_sklepu)"
                                             : "KOD_SKLEPU (kodSklepu)";
  return std::string(fileName) + ": the shop code in " + where + " is the default " + std::string(kDefaultShopCode) +
         ": the shop has not set kod_KDW_sklepu and kodSklepu in its KDW.ini (a chain whose shop has this code"
         " runs kdw-inbox with --take-default-shop-code)\n";
}

std::string ContentFindings(std::string_view fileName, const ExportName& name, const DayFile& file, std::time_t arrived,
                            const Admission& admission) {
  std::string findings = TextFindings(fileName, file);
  if (!ParseDay(std::string_view(file.generatedAt).substr(0, 10)))
    findings += std::string(fileName) + ": DATA_GENER_S " + file.generatedAt + " is no time the database takes\n";
  if (!findings.empty()) return findings;
  // A day is sent once it is over: a file that arrives on its own day or
  // before, or that was made later than it arrived, comes from a clock
  // ahead. Its day is then asked for again, and the true file loads.
  const std::string arrival = LocalStamp(arrived);
  const std::string clockAhead =
      std::string(fileName) + ": the shop's clock is ahead: the file arrived on " + arrival + " (the server's time)";
  if (name.day >= arrival.substr(0, 10)) {
    findings += clockAhead + ", but DATA_DANYCH is " + name.day + ", a day that was not over\n";
  } else if (SecondsOf(file.generatedAt) - SecondsOf(arrival) > admission.clockSlackHours * 3600LL) {
    findings += clockAhead + ", but DATA_GENER_S is " + file.generatedAt + ", more than " +
                std::to_string(admission.clockSlackHours) + " hours later (--clock-slack)\n";
  }
  return findings;
}

}  // namespace kdw::inbox
