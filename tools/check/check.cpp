// The export file checker. One function per family of checks: line ends,
// section layout, field forms per section, then the checks across lines
// (counts, names, flags, the BIZ line, the row keys).
#include "tools/check/check.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

namespace veldra::check {
namespace {

using std::string_view;

// Indexed by Section, and KindOf turns an index back into a Section, so the order has to be that
// of the enumeration and of the file.
constexpr std::array<string_view, kSectionCount> kNames = {"INFO", "TOW", "ZAK", "SPR", "MAG", "BIZ"};

// Compared as whole lines, the closing '|' included. A new column needs a change here, in the
// field enumerations and in ColumnsOf.
constexpr std::array<string_view, kSectionCount> kHeaders = {
    "INFO_N|NAZWA_PLIKU|KOD_SKLEPU|DATA_DANYCH|DATA_GENER_S|DATA_GENER_Z|WERSJA|KOD_ZRODLA|IL_TOW|IL_ZAK|IL_SPR|"
    "IL_MAG|IL_BIZ|OS_NAME|SCIEZKA_EXP|DANE_EXP|",
    "TOW_N|ID_TOW|EAN|PLU|NAZWA|KOD_JM|ST_VAT|NR_GR|NAZWA_GR|PKWIU|",
    "ZAK_N|NIP|ID_TOW|EAN|ILOSC_Z|CENA_Z|WART_Z_CZ|",
    "SPR_N|ID_TOW|EAN|ILOSC_S|CENA_S|WART_S_CZ|WART_S_CS|ILOSC_PAR|",
    "MAG_N|ID_TOW|EAN|ILOSC_M|WART_M_CZ|",
    "BIZ_N|WART_Z_CZ|WART_S_CZ|WART_S_CS|ILOSC_PAR|ILOSC_SRPLU|WART_SRPAR|",
};

constexpr string_view kVersion = "1.5.714.2054p";
constexpr string_view kSourceCode = "QRN";
// How an amount that is switched off or empty is written. It is compared as text, so "-0.000" does
// not pass for it.
constexpr string_view kZero = "0.000";

// Field positions, "INFO" (or the section name) being field 0.
enum InfoField {
  // Columns count from 1 because SplitFields leaves the section name in field 0. The same holds
  // for the enumerations of the other sections.
  kName = 1,
  kShop,
  kDay,
  kStarted,
  kFinished,
  kVersionField,
  kSource,
  kIlTow,
  kIlZak,
  kIlSpr,
  kIlMag,
  kIlBiz,
  kOsName,
  kPath,
  kFlags
};
enum TowField { kTowId = 1, kTowEan, kTowPlu, kTowName, kTowUnit, kTowVat, kTowGroup, kTowGroupName, kTowPkwiu };
enum ZakField { kZakNip = 1, kZakId, kZakEan, kZakQuantity, kZakPrice, kZakValue };
enum SprField { kSprId = 1, kSprEan, kSprQuantity, kSprPrice, kSprCostValue, kSprSaleValue, kSprPositions };
enum MagField { kMagId = 1, kMagEan, kMagQuantity, kMagValue };
// BizColumns and the flags from kDayPurchases on follow this same order: field f belongs to column
// f - 1 and to flag kDayPurchases + f - 1.
enum BizField { kBizPurchases = 1, kBizCostValue, kBizSaleValue, kBizDocuments, kBizPluAverage, kBizDocumentAverage };

// The nine export flags of DANE_EXP, in their order there.
enum Flag {
  // The first three flags govern columns of the SPR and MAG lines, the six from kDayPurchases on
  // one BIZ field each. FlagsOf relies on the order, as it uses the place of a digit as the flag.
  kSaleValues,
  kStockQuantity,
  kStockValue,
  kDayPurchases,
  kDayCostValue,
  kDaySaleValue,
  kDayDocuments,
  kDayPluAverage,
  kDayDocumentAverage,
  kFlagCount
};

// ---------------------------------------------------------------------------
// Findings

class Findings {
 public:
  // Keeps a reference, so the report has to outlive this object. All checks of a file write
  // through the same one and thereby share its limit.
  explicit Findings(Report& report) : report_(report) {}
  // Beyond kMaxFindings messages are dropped and only counted, which keeps the report of a
  // thoroughly broken file short. The checks that run first therefore fill the list first.
  void Add(int line, std::string message) {
    if (report_.findings.size() < kMaxFindings)
      report_.findings.push_back({line, std::move(message)});
    else
      ++report_.unlisted;
  }

 private:
  Report& report_;
};

// A piece of a line as a message shows it: quoted, cut to a readable length,
// bytes outside printable ASCII as \xNN.
std::string Shown(string_view text, std::size_t room = 40) {
  // A tab between A and B is shown as 'A\x09B'. The room counts bytes of the text, not of the
  // longer shown form.
  std::string shown = "'";
  for (std::size_t i = 0; i < text.size() && i < room; ++i) {
    // Made unsigned first, so that a byte such as 0xB3 prints as two hex digits and not as a
    // negative number.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    }
  }
  if (text.size() > room) shown += "...";
  return shown + "'";
}

// ---------------------------------------------------------------------------
// Field forms

bool AllDigits(string_view s) {
  // An empty text is no number. Callers that convert the digits afterwards depend on this.
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// An integer as "%d" or "%lu" prints it: no blank, no '+', no leading zero.
std::optional<long long> Integer(string_view s) {
  // Splits off the sign and judges the digits alone, so that each value has exactly one accepted
  // spelling: "0", "7" and "-7" pass, while "007", "+7" and "-0" do not. CheckCounts can compare
  // numbers as text because of it.
  const bool negative = !s.empty() && s[0] == '-';
  const string_view digits = negative ? s.substr(1) : s;
  // Twelve digits are enough for an unsigned 32-bit number and keep std::stoll far from
  // overflowing, which would throw.
  if (!AllDigits(digits) || digits.size() > 12) return std::nullopt;
  if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
  if (negative && digits == "0") return std::nullopt;
  const long long value = std::stoll(std::string(digits));
  return negative ? -value : value;
}

// Both bounds are allowed. A text that is no integer at all gives false as well.
bool IntegerIn(string_view s, long long low, long long high) {
  const auto value = Integer(s);
  return value && *value >= low && *value <= high;
}

// The range of an unsigned 32-bit number.
bool IsProductId(string_view s) { return IntegerIn(s, 0, 4294967295LL); }
// The range of a non-negative signed 32-bit number.
bool IsCount(string_view s) { return IntegerIn(s, 0, 2147483647LL); }
bool IsEan(string_view s) { return s.size() == 14 && AllDigits(s); }

// An amount as "%.3f" prints it: optional '-', the integer part without
// leading zeros, a point, exactly three decimals.
bool IsAmount(string_view s) {
  // In "-0.500" the point is at 2 and the size is 6, which leaves 4 characters for the point and
  // three decimals; the whole part is "0" once the sign is gone. ".500" fails for want of a whole
  // part, and "00.500" for its leading zero.
  const std::size_t point = s.find('.');
  if (point == string_view::npos || s.size() - point != 4 || !AllDigits(s.substr(point + 1))) return false;
  string_view whole = s.substr(0, point);
  if (!whole.empty() && whole[0] == '-') whole.remove_prefix(1);
  return AllDigits(whole) && (whole.size() == 1 || whole[0] != '0');
}

// strtod needs a terminated text, which a view into the line is not, hence the copy. Meant for
// fields that IsAmount has accepted.
double AmountValue(string_view s) { return std::strtod(std::string(s).c_str(), nullptr); }

// Leaves the rounding to the C library of the machine that runs the check; CheckBizAverages allows
// for another library having rounded a tie differently.
std::string Fixed3(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

// A non-negative number of thousandths as "%.3f" prints it.
std::string Thousandths(long long value) {
  // The fraction is padded to three digits: 2063 has the remainder 63 and becomes "2.063".
  const std::string fraction = std::to_string(value % 1000);
  return std::to_string(value / 1000) + "." + std::string(3 - fraction.size(), '0') + fraction;
}

// A group number: a sign-extended 16-bit number as "%04d" prints it.
bool IsGroupNumber(string_view s) {
  // The sign takes up one of the four places, so the check prints the number again and compares:
  // "0007" and "-007" pass, "7" and "-0007" do not.
  const bool negative = !s.empty() && s[0] == '-';
  const string_view digits = negative ? s.substr(1) : s;
  // Five digits hold every 16-bit number; longer texts are turned away before std::stol could
  // throw on them.
  if (!AllDigits(digits) || digits.size() > 5) return false;
  const long value = std::stol(std::string(digits)) * (negative ? -1 : 1);
  if (value < -32768 || value > 32767) return false;
  char text[16];
  std::snprintf(text, sizeof text, "%04ld", value);
  return s == text;
}

// The day of the proleptic Gregorian calendar, when these numbers (at most
// four digits of a year, two of a month and of a day) name one.
std::optional<std::chrono::year_month_day> CalendarDay(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  const std::chrono::year_month_day made{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  if (!made.ok()) return std::nullopt;
  return made;
}

bool IsCalendarDay(int year, int month, int day) { return CalendarDay(year, month, day).has_value(); }

// Only for parts that are known to be digits, as after Shaped; atoi would turn anything else into
// a number without complaint.
int Number(string_view s) { return std::atoi(std::string(s).c_str()); }

// Digits at the given places, the other characters fixed separators.
bool Shaped(string_view s, string_view shape) {
  // A '9' in the shape stands for any digit, every other character for itself. Equal length is
  // required first, which also makes the later cuts at fixed places valid.
  if (s.size() != shape.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool digit = s[i] >= '0' && s[i] <= '9';
    if (shape[i] == '9' ? !digit : s[i] != shape[i]) return false;
  }
  return true;
}

// Seconds go up to 60: a leap second is a valid local time.
bool IsClockTime(int hour, int minute, int second) { return hour <= 23 && minute <= 59 && second <= 60; }

// "YYYY-MM-DD", a day of the calendar.
bool IsDate(string_view s) {
  // The shape is tested first: the cuts at 5 and 8 need a text of full length.
  return Shaped(s, "9999-99-99") && IsCalendarDay(Number(s.substr(0, 4)), Number(s.substr(5, 2)), Number(s.substr(8)));
}

// Seconds since 1970-01-01 of a valid "YYYY-MM-DD:HH:MM:SS", for the
// distance between two times of one file.
long long SecondsOf(string_view s) {
  const auto day = CalendarDay(Number(s.substr(0, 4)), Number(s.substr(5, 2)), Number(s.substr(8, 2)));
  const long long days = day ? std::chrono::sys_days{*day}.time_since_epoch().count() : 0;
  const long long seconds = Number(s.substr(11, 2)) * 3600LL + Number(s.substr(14, 2)) * 60LL + Number(s.substr(17, 2));
  return days * 86400 + seconds;
}

// "YYYY-MM-DD:HH:MM:SS", a local time.
bool IsTimeStamp(string_view s) {
  // The shape covers the whole text, so the cuts for the date and the three clock parts are in
  // range.
  return Shaped(s, "9999-99-99:99:99:99") && IsDate(s.substr(0, 10)) &&
         IsClockTime(Number(s.substr(11, 2)), Number(s.substr(14, 2)), Number(s.substr(17, 2)));
}

// The parts of an export file name stem:
// "QTRW_" shop code (six or seven characters) "_TW0001_" YYYYMMDD "_" HHMMSS.
struct Stem {
  // The parts are views into the text given to SplitStem, which has to stay alive while they are
  // used.
  string_view shop;
  string_view day;   // YYYYMMDD
  string_view time;  // HHMMSS
};

// Works from both ends towards the middle, because the shop code is the one part whose length
// varies.
std::optional<Stem> SplitStem(string_view s) {
  constexpr string_view kPrefix = "QTRW_";
  constexpr std::size_t kTail = 23;  // "_TW0001_YYYYMMDD_HHMMSS"
  // Allows 34 or 35 characters, for a code of six or seven. Without this test the subtraction for
  // the tail could go below zero.
  if (s.size() < kPrefix.size() + 6 + kTail || s.size() > kPrefix.size() + 7 + kTail) return std::nullopt;
  if (s.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  const string_view tail = s.substr(s.size() - kTail);
  if (!Shaped(tail, "_TW0001_99999999_999999")) return std::nullopt;
  // Within the tail the day begins at 8, after "_TW0001_", and the time at 17. What lies between
  // the prefix and the tail is the shop code, whose characters are not examined.
  const Stem stem{s.substr(kPrefix.size(), s.size() - kPrefix.size() - kTail), tail.substr(8, 8), tail.substr(17)};
  const string_view d = stem.day, t = stem.time;
  if (!IsCalendarDay(Number(d.substr(0, 4)), Number(d.substr(4, 2)), Number(d.substr(6)))) return std::nullopt;
  if (!IsClockTime(Number(t.substr(0, 2)), Number(t.substr(2, 2)), Number(t.substr(4)))) return std::nullopt;
  return stem;
}

bool IsStem(string_view s) { return SplitStem(s).has_value(); }

// DANE_EXP: nine "%d" of 16-bit flags written one after the other.
bool IsFlagRun(string_view s, int flags = kFlagCount) {
  // Tries each length for the first flag and leaves the rest to a further call, since nothing
  // marks where a flag ends. "1-10000000" can be read as 1, -1 and seven zeros, so it passes;
  // every character must be used up by the ninth flag.
  if (flags == 0) return s.empty();
  // Six characters are the longest flag, "-32768".
  for (std::size_t length = 1; length <= s.size() && length <= 6; ++length)
    if (IntegerIn(s.substr(0, length), -32768, 32767) && IsFlagRun(s.substr(length), flags - 1)) return true;
  return false;
}

// The flags, when DANE_EXP can be read one digit a flag (nine digits); none
// when a flag was written with more than one character.
std::optional<std::array<bool, kFlagCount>> FlagsOf(string_view s) {
  // Nine characters for nine flags leave one digit to each, so this reading is the only one. Any
  // digit but 0 counts as on.
  if (s.size() != kFlagCount || !AllDigits(s)) return std::nullopt;
  std::array<bool, kFlagCount> flags{};
  for (int i = 0; i < kFlagCount; ++i) flags[i] = s[i] != '0';
  return flags;
}

// Characters of a valid UTF-8 text (every line of TOW is checked before).
std::size_t Utf8Length(string_view s) {
  // Counts the bytes that begin a character and passes over continuation bytes (10xxxxxx):
  // "Łopata" has 7 bytes but 6 characters, and the limits of the TOW columns are in characters.
  std::size_t length = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++length;
  return length;
}

// Where a text stops being UTF-8 as a conversion from a one-byte code page
// gives it: no invalid, overlong or surrogate sequence, and nothing beyond
// U+FFFF. npos when the whole text is such UTF-8.
std::size_t Utf8Fault(string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The first byte tells the length. A stray continuation byte and the start of a four-byte
    // sequence both get 0, which rejects everything beyond U+FFFF.
    std::size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 0;
    // Also catches a sequence that the end of the text cuts short, before its bytes are read. Each
    // return names the start of the sequence, not the byte within it that is wrong.
    if (length == 0 || i + length > s.size()) return i;
    unsigned code = length == 1 ? c : length == 2 ? c & 0x1F : c & 0x0F;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(s[i + k]);
      if ((next & 0xC0) != 0x80) return i;
      code = code << 6 | (next & 0x3F);
    }
    // Each character has one shortest form: C0 80 decodes to 0, which belongs in a single byte,
    // and is refused. The range D800 to DFFF is reserved for surrogates and holds no characters.
    if ((length == 2 && code < 0x80) || (length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)))) return i;
    i += length;
  }
  return string_view::npos;
}

// ---------------------------------------------------------------------------
// Columns of the data lines and the form each must have

using FormCheck = bool (*)(string_view);

// One column of a data line: where it stands, its name for messages, the test for its form and
// that form in words. The test is a plain function pointer, so a lambda used here cannot capture
// anything.
struct Column {
  int field;
  string_view name;
  FormCheck ok;
  string_view form;  // what the field should be, for the message
};

// The table is built once, at the first call, and indexed by Section. ReadDataLine takes the
// number of entries as the number of columns, so each column needs exactly one entry, even if
// every text were allowed in it.
const std::vector<Column>& ColumnsOf(Section section) {
  static const std::array<std::vector<Column>, kSectionCount> columns = {{
      {{kName, "NAZWA_PLIKU", IsStem, "QTRW_<shop code>_TW0001_<YYYYMMDD>_<HHMMSS>"},
       {kShop, "KOD_SKLEPU", [](string_view s) { return s.size() == 6 || s.size() == 7; },
        "a shop code of six or seven characters"},
       {kDay, "DATA_DANYCH", IsDate, "a day YYYY-MM-DD"},
       {kStarted, "DATA_GENER_S", IsTimeStamp, "a time YYYY-MM-DD:HH:MM:SS"},
       {kFinished, "DATA_GENER_Z", IsTimeStamp, "a time YYYY-MM-DD:HH:MM:SS"},
       {kVersionField, "WERSJA", [](string_view s) { return s == kVersion; }, "1.5.714.2054p"},
       {kSource, "KOD_ZRODLA", [](string_view s) { return s == kSourceCode; }, "QRN"},
       {kIlTow, "IL_TOW", IsCount, "a row count"},
       {kIlZak, "IL_ZAK", IsCount, "a row count"},
       {kIlSpr, "IL_SPR", IsCount, "a row count"},
       {kIlMag, "IL_MAG", IsCount, "a row count"},
       {kIlBiz, "IL_BIZ", [](string_view s) { return s == "0" || s == "1"; }, "0 or 1"},
       {kOsName, "OS_NAME", [](string_view s) { return !s.empty() && s.size() <= 99; },
        "a name of 1 to 99 characters (without a name found, \"Microsoft Windows\")"},
       {kPath, "SCIEZKA_EXP", [](string_view s) { return s.size() <= 259; }, "at most 259 characters"},
       {kFlags, "DANE_EXP", [](string_view s) { return IsFlagRun(s); }, "nine flags written without separators"}},
      {{kTowId, "ID_TOW", IsProductId, "a product id"},
       {kTowEan, "EAN", IsEan, "14 digits"},
       {kTowPlu, "PLU", [](string_view s) { return Utf8Length(s) <= 7; }, "at most 7 characters"},
       {kTowName, "NAZWA", [](string_view s) { return Utf8Length(s) <= 40; }, "at most 40 characters"},
       {kTowUnit, "KOD_JM", [](string_view s) { return IntegerIn(s, 1, 6); }, "a unit code 1 to 6"},
       {kTowVat, "ST_VAT", [](string_view s) { return IntegerIn(s, -32778, 32757); }, "a VAT rate in whole percent"},
       {kTowGroup, "NR_GR", IsGroupNumber, "a group number of at least four digits"},
       {kTowGroupName, "NAZWA_GR", [](string_view s) { return Utf8Length(s) <= 32; }, "at most 32 characters"},
       {kTowPkwiu, "PKWIU", [](string_view s) { return Utf8Length(s) <= 20; }, "at most 20 characters"}},
      {{kZakNip, "NIP", [](string_view s) { return s.size() <= 14 && s.find('-') == string_view::npos; },
        "a tax number of at most 14 characters without '-'"},
       {kZakId, "ID_TOW", IsProductId, "a product id"},
       {kZakEan, "EAN", IsEan, "14 digits"},
       {kZakQuantity, "ILOSC_Z", IsAmount, "an amount with three decimals"},
       {kZakPrice, "CENA_Z", IsAmount, "an amount with three decimals"},
       {kZakValue, "WART_Z_CZ", IsAmount, "an amount with three decimals"}},
      {{kSprId, "ID_TOW", IsProductId, "a product id"},
       {kSprEan, "EAN", IsEan, "14 digits"},
       {kSprQuantity, "ILOSC_S", IsAmount, "an amount with three decimals"},
       {kSprPrice, "CENA_S", IsAmount, "an amount with three decimals"},
       {kSprCostValue, "WART_S_CZ", IsAmount, "an amount with three decimals"},
       {kSprSaleValue, "WART_S_CS", IsAmount, "an amount with three decimals"},
       {kSprPositions, "ILOSC_PAR", IsCount, "a count of sale positions"}},
      {{kMagId, "ID_TOW", IsProductId, "a product id"},
       {kMagEan, "EAN", IsEan, "14 digits"},
       {kMagQuantity, "ILOSC_M", IsAmount, "an amount with three decimals"},
       {kMagValue, "WART_M_CZ", IsAmount, "an amount with three decimals"}},
      {{kBizPurchases, "WART_Z_CZ", IsAmount, "an amount with three decimals"},
       {kBizCostValue, "WART_S_CZ", IsAmount, "an amount with three decimals"},
       {kBizSaleValue, "WART_S_CS", IsAmount, "an amount with three decimals"},
       {kBizDocuments, "ILOSC_PAR", IsCount, "a count of documents"},
       {kBizPluAverage, "ILOSC_SRPLU", [](string_view s) { return IsAmount(s) && s[0] != '-'; },
        "a non-negative amount with three decimals"},
       {kBizDocumentAverage, "WART_SRPAR", IsAmount, "an amount with three decimals"}},
  }};
  return columns[section];
}

// ---------------------------------------------------------------------------
// Lines and their ends

struct Line {
  int number;
  string_view text;  // without its line end
};

// Splits the file into lines and reports every line end that is not CR LF,
// a last line without its line end, a byte-order mark and NUL bytes.
std::vector<Line> SplitLines(string_view bytes, Findings& findings) {
  std::vector<Line> lines;
  // The mark is reported but not removed, so the first line is then not recognised as the INFO
  // header either.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") findings.Add(1, "the file starts with a byte-order mark");
  // Reported once for the file: a binary file would otherwise fill the list with this one message.
  bool nulReported = false;
  std::size_t start = 0;
  int number = 1;
  // Ends without an extra empty line when the file closes with LF, since the start is then equal
  // to the size.
  while (start < bytes.size()) {
    const std::size_t lf = bytes.find('\n', start);
    const std::size_t end = lf == string_view::npos ? bytes.size() : lf;
    string_view text = bytes.substr(start, end - start);
    // The end of the file stands in for the missing LF, and the cut-off text is still kept as a
    // line for the later checks.
    if (lf == string_view::npos) {
      findings.Add(number, "the last line has no line end: the file is cut off");
    } else if (text.empty() || text.back() != '\r') {
      findings.Add(number, "the line ends in LF without CR (export files end every line with CR LF)");
    } else {
      // Takes off the CR of a proper line end only, so that the next test sees just the stray
      // ones.
      text.remove_suffix(1);
    }
    if (text.find('\r') != string_view::npos) findings.Add(number, "a CR inside the line");
    if (!nulReported && text.find('\0') != string_view::npos) {
      findings.Add(number, "a NUL byte: this is no text file");
      nulReported = true;
    }
    lines.push_back({number++, text});
    start = end + 1;
  }
  return lines;
}

// ---------------------------------------------------------------------------
// Section layout

struct Row {
  int line;
  // Views into the bytes handed to CheckExport. Rows, and the sets and maps built from their
  // fields, are valid only as long as those bytes.
  std::vector<string_view> fields;  // fields[0] is the section name
};

// The result of reading the sections, on which the later checks work. A section whose count
// exceeds its rows has lines that could not be split; checks that need the complete section
// compare the two and hold back then.
struct Layout {
  std::array<std::vector<Row>, kSectionCount> rows;  // data lines with the right number of fields
  std::array<int, kSectionCount> count{};            // every data line of each section
  std::array<int, kSectionCount> header{};           // line of each header, 0 when missing
  int lastLine = 0;
};

std::vector<string_view> SplitFields(string_view text) {
  // Returns the pieces in front of each '|', so "MAG|7|x|" gives three fields. Text after the last
  // bar would be left out, which is why ReadDataLine first makes sure that the line ends with one.
  std::vector<string_view> fields;
  std::size_t start = 0;
  for (std::size_t bar = text.find('|'); bar != string_view::npos; bar = text.find('|', start)) {
    fields.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  return fields;
}

std::string SectionList(int from, int to) {
  std::string names;
  // For TOW to SPR this gives "TOW, ZAK and SPR". The empty case is tested first, so that a single
  // name comes out without an "and".
  for (int s = from; s <= to; ++s) names += (names.empty() ? "" : s == to ? " and " : ", ") + std::string(kNames[s]);
  return names;
}

// Moves the current section forward, never back. A repeated or late header is reported and leaves
// the position as it is, so the lines after it are still judged by the furthest section reached.
void ReadHeader(const Line& line, Section section, int& current, Layout& layout, Findings& findings) {
  const std::string name(kNames[section]);
  if (section <= current) {
    findings.Add(line.number, "a " + name + " header line after the " + std::string(kNames[current]) +
                                  " section: the sections are out of order or repeated");
  } else {
    // The skipped sections are named once, here. The check then goes on from the new section
    // instead of complaining about each line that follows.
    if (section > current + 1)
      findings.Add(line.number, "the " + SectionList(current + 1, section - 1) +
                                    " section header missing before this line (sections go INFO, TOW, ZAK, SPR, "
                                    "MAG, BIZ)");
    current = section;
    layout.header[section] = line.number;
  }
  // Done for misplaced headers too. KindOf needs only the first field to recognise a header, so a
  // changed column name is found here.
  if (line.text != kHeaders[section])
    findings.Add(line.number, "the " + name + " header line is " + Shown(line.text, 80) + ", not exactly '" +
                                  std::string(kHeaders[section]) + "'");
}

void ReadDataLine(const Line& line, Section section, int current, Layout& layout, Findings& findings) {
  const std::string name(kNames[section]);
  // A misplaced line is reported but still counted and kept under its own section, so its fields
  // are checked as usual.
  if (section != current)
    findings.Add(line.number, "a " + name + " line " +
                                  (current < 0 ? std::string("before the INFO header")
                                               : "in the " + std::string(kNames[current]) + " section") +
                                  ": it is outside its own section");
  // Counted before the line is examined, so that a broken line still counts as present when
  // CheckCounts compares the totals.
  if (++layout.count[section] > 1 && (section == kInfo || section == kBiz))
    findings.Add(line.number, "a second " + name + " data line (the section has exactly one)");
  // The text cannot be empty here, because KindOf found a section name at its start.
  if (line.text.back() != '|') {
    findings.Add(line.number, "the " + name + " line does not end with '|': it is cut off");
    return;
  }
  std::vector<string_view> fields = SplitFields(line.text);
  // One more than the columns, for the section name in field 0. Only rows of this size are kept,
  // which is what makes indexing by the field enumerations valid later on.
  const std::size_t expected = ColumnsOf(section).size() + 1;
  if (fields.size() != expected) {
    findings.Add(line.number, "the " + name + " line has " + std::to_string(fields.size()) + " fields, not " +
                                  std::to_string(expected));
    return;
  }
  layout.rows[section].push_back({line.number, std::move(fields)});
}

// The section whose header (header true) or data line starts the line.
std::optional<std::pair<Section, bool>> KindOf(string_view text) {
  // Without a '|' the whole line is taken. A line cut down to "TOW" is therefore still a TOW line,
  // and is reported as cut off and not as unknown.
  const string_view first = text.substr(0, text.find('|'));
  for (int s = 0; s < kSectionCount; ++s) {
    const string_view name = kNames[s];
    if (first == name) return std::pair{static_cast<Section>(s), false};
    // A header starts with the section name followed by "_N", as in "TOW_N".
    if (first.size() == name.size() + 2 && first.substr(0, name.size()) == name && first.substr(name.size()) == "_N")
      return std::pair{static_cast<Section>(s), true};
  }
  return std::nullopt;
}

void ReportMissingSections(const Layout& layout, int current, Findings& findings) {
  // Findings about what is missing at the end point to the line after the last one.
  const int end = layout.lastLine + 1;
  if (current < kBiz)
    findings.Add(end, "the file ends before the " + SectionList(current + 1, kBiz) + " section" +
                          (current + 1 < kBiz ? "s" : "") + ": it is cut off");
  // Only where the header is present; a missing header has been reported already, and a second
  // finding would say the same.
  for (Section s : {kInfo, kBiz})
    if (layout.header[s] != 0 && layout.count[s] == 0)
      findings.Add(layout.header[s] + 1, "the " + std::string(kNames[s]) + " data line is missing");
}

Layout ReadLayout(const std::vector<Line>& lines, Findings& findings) {
  Layout layout;
  // Starts at -1, before INFO, so that SectionList(current + 1, ...) begins with INFO if that
  // header is absent.
  int current = -1;  // the section whose header came last
  for (const Line& line : lines) {
    layout.lastLine = line.number;
    const auto kind = KindOf(line.text);
    if (!kind) {
      findings.Add(line.number, line.text.empty() ? std::string("an empty line")
                                                  : "not a line of an export file: " + Shown(line.text));
    } else if (kind->second) {
      ReadHeader(line, kind->first, current, layout, findings);
    } else {
      ReadDataLine(line, kind->first, current, layout, findings);
    }
  }
  ReportMissingSections(layout, current, findings);
  return layout;
}

// ---------------------------------------------------------------------------
// Field forms, line by line

void CheckFieldForms(const Layout& layout, Findings& findings) {
  // Goes through the rows that were split properly. The checks across lines can then pass over a
  // badly formed field in silence, because it is reported here.
  for (int s = 0; s < kSectionCount; ++s)
    for (const Row& row : layout.rows[s])
      for (const Column& column : ColumnsOf(static_cast<Section>(s)))
        if (!column.ok(row.fields[column.field]))
          findings.Add(row.line, std::string(column.name) + " of the " + std::string(kNames[s]) + " line is " +
                                     Shown(row.fields[column.field]) + ", not " + std::string(column.form));
}

// TOW lines are UTF-8; every other line is written as formatted.
void CheckTowEncoding(const std::vector<Line>& lines, Findings& findings) {
  // Works on the raw lines and not on the rows, so that a TOW line with a wrong number of fields
  // is examined too.
  for (const Line& line : lines) {
    if (line.text.substr(0, 4) != "TOW|") continue;
    // The message counts bytes from 1 and shows up to four of them, starting with the sequence
    // that is not valid.
    const std::size_t fault = Utf8Fault(line.text);
    if (fault != string_view::npos)
      findings.Add(line.number, "the TOW line is not valid UTF-8 at byte " + std::to_string(fault + 1) + " (" +
                                    Shown(line.text.substr(fault, 4)) + ")");
  }
}

// ---------------------------------------------------------------------------
// Checks across lines

struct Day {
  // Points into the rows of the Layout, which must stay unchanged while this is in use. Null when
  // no INFO line could be split into its fields; biz works likewise.
  const Row* info = nullptr;
  const Row* biz = nullptr;
  // Empty without an INFO line, or when DANE_EXP cannot be read one digit a flag. Checks that
  // depend on flags are then left out or accept both possibilities.
  std::optional<std::array<bool, kFlagCount>> flags;
};

// Repeats the form check of one field, so that a check across lines can rely on its form and does
// not report it a second time.
bool Valid(const Row& row, Section section, int field) {
  for (const Column& column : ColumnsOf(section))
    if (column.field == field) return column.ok(row.fields[field]);
  return true;
}

// Compares the INFO totals with all data lines present, broken ones included: a damaged line is
// one finding and not also a wrong count.
void CheckCounts(const Layout& layout, const Day& day, Findings& findings) {
  if (day.info == nullptr) return;
  const std::array<std::pair<int, Section>, 4> counts = {
      {{kIlTow, kTow}, {kIlZak, kZak}, {kIlSpr, kSpr}, {kIlMag, kMag}}};
  for (const auto& [field, section] : counts) {
    if (!Valid(*day.info, kInfo, field)) continue;
    const string_view written = day.info->fields[field];
    // A comparison as text is enough, as IsCount accepts a number in one spelling only.
    if (written != std::to_string(layout.count[section]))
      findings.Add(day.info->line, "IL_" + std::string(kNames[section]) + " is " + std::string(written) +
                                       " but the file holds " + std::to_string(layout.count[section]) + " " +
                                       std::string(kNames[section]) + " lines");
  }
  if (day.flags && Valid(*day.info, kInfo, kIlBiz)) {
    bool any = false;
    // IL_BIZ depends on the six BIZ flags alone; the three flags in front of them do not count.
    for (int f = kDayPurchases; f < kFlagCount; ++f) any = any || (*day.flags)[f];
    if (day.info->fields[kIlBiz] != (any ? "1" : "0"))
      findings.Add(day.info->line, "IL_BIZ is " + std::string(day.info->fields[kIlBiz]) + " but DANE_EXP has " +
                                       (any ? "a BIZ flag set" : "every BIZ flag off"));
  }
}

std::string DayOfStem(const Stem& stem) {
  // Brings 20240105 into the form 2024-01-05, which is how DATA_DANYCH writes a day.
  const string_view d = stem.day;
  return std::string(d.substr(0, 4)) + "-" + std::string(d.substr(4, 2)) + "-" + std::string(d.substr(6));
}

// Compares three sources of the same facts: the name of the file, NAZWA_PLIKU and DATA_DANYCH.
// Each comparison is made only when both of its sides are well formed.
void CheckNames(const Day& day, string_view fileName, Findings& findings) {
  if (day.info == nullptr || !Valid(*day.info, kInfo, kName)) return;
  const string_view stem = day.info->fields[kName];
  const int line = day.info->line;
  if (fileName != std::string(stem) + ".DAT")
    findings.Add(line, "the file is named " + Shown(fileName, 80) + " but NAZWA_PLIKU says it is " +
                           Shown(std::string(stem) + ".DAT", 80));
  if (!Valid(*day.info, kInfo, kDay)) return;
  const string_view reported = day.info->fields[kDay];
  // The stem can be split without a further test, because the form check of NAZWA_PLIKU is
  // SplitStem itself.
  if (DayOfStem(*SplitStem(stem)) != reported)
    findings.Add(line, "NAZWA_PLIKU names the day " + DayOfStem(*SplitStem(stem)) + " but DATA_DANYCH is " +
                           std::string(reported));
  const std::size_t dot = fileName.rfind('.');
  // A renamed file is compared with DATA_DANYCH separately, since its own day may be wrong even if
  // NAZWA_PLIKU is right. A name without a point gives the whole name here and is ruled out by the
  // next condition.
  const auto named = SplitStem(fileName.substr(0, dot));
  if (named && dot != string_view::npos && fileName.substr(dot) == ".DAT" && DayOfStem(*named) != reported)
    findings.Add(line,
                 "the file name names the day " + DayOfStem(*named) + " but DATA_DANYCH is " + std::string(reported));
}

// The file name's shop code comes from kod_KDW_sklepu and KOD_SKLEPU from
// kodSklepu of KDW.ini: a shop that changed one code and not the other
// sends files that the chain files under one shop and that say another.
void CheckShopCodes(const Day& day, Report& report) {
  if (day.info == nullptr || !Valid(*day.info, kInfo, kName) || !Valid(*day.info, kInfo, kShop)) return;
  const auto trimmed = [](string_view code) { return code.substr(std::min(code.find_first_not_of(' '), code.size())); };
  const string_view named = trimmed(SplitStem(day.info->fields[kName])->shop);
  const string_view written = trimmed(day.info->fields[kShop]);
  if (named != written)
    report.warnings.push_back({day.info->line, "the file name is for shop " + std::string(named) +
                                                   " but KOD_SKLEPU is " + std::string(written) +
                                                   ": kod_KDW_sklepu and kodSklepu in KDW.ini differ"});
}

// DATA_GENER_S is the local time at which the day's file was started and
// DATA_GENER_Z the local time after the books were read, so the first is not
// after the second; only a clock set back to winter time, which repeats one
// hour in the small hours, can make the second the earlier. The reported day
// is over before its file is started: at most the day before.
void CheckGenerationTimes(const Day& day, Findings& findings) {
  if (day.info == nullptr || !Valid(*day.info, kInfo, kStarted)) return;
  const string_view started = day.info->fields[kStarted];
  const int line = day.info->line;
  const string_view reported = day.info->fields[kDay];
  // Dates written year first sort as text, so no conversion is needed. A report for the very day
  // on which it was started counts as too early as well.
  if (Valid(*day.info, kInfo, kDay) && reported >= started.substr(0, 10))
    findings.Add(line, "DATA_DANYCH is " + std::string(reported) + " but DATA_GENER_S is " + std::string(started) +
                           ": a day is exported only after it has ended");
  if (!Valid(*day.info, kInfo, kFinished)) return;
  const string_view finished = day.info->fields[kFinished];
  // Positive when the file was finished before it was started, by that many seconds.
  const long long back = SecondsOf(started) - SecondsOf(finished);
  // Started at 02:59:30 and finished at 02:00:10 is 3560 seconds back and accepted; the same
  // distance at noon is reported.
  const bool setBack = back <= 3600 && Number(started.substr(11, 2)) < 4;
  if (back > 0 && !setBack)
    findings.Add(line, "DATA_GENER_S is " + std::string(started) + " but DATA_GENER_Z is " + std::string(finished) +
                           ": the file is finished before it was started");
}

// A field that an export flag turns off is written as a plain zero.
void ExpectZero(const Row& row, Section section, int field, string_view column, string_view flag, Findings& findings) {
  const string_view value = row.fields[field];
  // The number of documents is a count and so written as "0"; the other fields that flags turn off
  // are amounts and written as "0.000".
  const string_view zero = section == kBiz && field == kBizDocuments ? "0" : kZero;
  if (value != zero)
    findings.Add(row.line, std::string(column) + " of the " + std::string(kNames[section]) + " line is " +
                               Shown(value) + " but DANE_EXP has " + std::string(flag) + " off, so it must be " +
                               std::string(zero));
}

void CheckSprAndMagFlags(const Layout& layout, const Day& day, Findings& findings) {
  // The caller has to make sure that the flags were read. One flag covers both the price and the
  // sale value of SPR, while quantity and value of MAG have a flag each.
  const auto& flags = *day.flags;
  for (const Row& row : layout.rows[kSpr])
    if (!flags[kSaleValues]) {
      ExpectZero(row, kSpr, kSprPrice, "CENA_S", "wartSprBru", findings);
      ExpectZero(row, kSpr, kSprSaleValue, "WART_S_CS", "wartSprBru", findings);
    }
  for (const Row& row : layout.rows[kMag]) {
    if (!flags[kStockQuantity]) ExpectZero(row, kMag, kMagQuantity, "ILOSC_M", "iloscMag", findings);
    if (!flags[kStockValue]) ExpectZero(row, kMag, kMagValue, "WART_M_CZ", "wartTowZakNetto", findings);
  }
}

void CheckBizFlags(const Day& day, Findings& findings) {
  if (day.biz == nullptr) return;
  // Pairs each BIZ field with the name of its flag. Place i goes with flag kDayPurchases + i and
  // with BizColumns()[i], so the three orders have to stay the same.
  static constexpr std::array<std::pair<int, string_view>, 6> kFlagNames = {{
      {kBizPurchases, "dziennaWartZakNetto"},
      {kBizCostValue, "dziennaWartSprWCenachZakNetto"},
      {kBizSaleValue, "dziennaWartSprWCenachSprBrutto"},
      {kBizDocuments, "dziennaIloscParag"},
      {kBizPluAverage, "sredniaIloscPLUNaParag"},
      {kBizDocumentAverage, "sredniaWartParagBrutto"},
  }};
  for (int i = 0; i < 6; ++i)
    if (!(*day.flags)[kDayPurchases + i])
      ExpectZero(*day.biz, kBiz, kFlagNames[i].first, BizColumns()[i], kFlagNames[i].second, findings);
}

// A stock line exists only for a positive stock: its quantity is never
// negative, and above zero whenever the stock quantities are exported.
void CheckStockQuantities(const Layout& layout, const Day& day, Findings& findings) {
  // Where the flags cannot be read, a zero may just mean that quantities are switched off, so then
  // only a minus sign is reported.
  const bool exported = day.flags && (*day.flags)[kStockQuantity];
  for (const Row& row : layout.rows[kMag]) {
    const string_view q = row.fields[kMagQuantity];
    if (!IsAmount(q)) continue;
    if (q[0] == '-' || (exported && q == kZero))
      findings.Add(row.line, "ILOSC_M of the MAG line is " + Shown(q) +
                                 ", but a MAG line is written only for a stock above zero");
  }
}

// The averages of the BIZ line: both plain zeros when no document was
// counted; products per document the SPR line count divided by ILOSC_PAR.
void CheckBizAverages(const Layout& layout, const Day& day, Findings& findings) {
  // Needs a BIZ line, which CheckBiz has tested. ILOSC_PAR is converted without a further test, as
  // IsCount has accepted it.
  const Row& biz = *day.biz;
  if (!Valid(biz, kBiz, kBizDocuments) || !Valid(biz, kBiz, kBizPluAverage)) return;
  const long long documents = *Integer(biz.fields[kBizDocuments]);
  const bool documentsWritten = day.flags && (*day.flags)[kDayDocuments];
  // A zero count proves that there were no documents only if its flag is on; with the flag off the
  // zero is just the placeholder.
  if (documents == 0 && documentsWritten) {
    for (int field : {kBizPluAverage, kBizDocumentAverage})
      if (biz.fields[field] != kZero)
        findings.Add(biz.line, std::string(BizColumns()[field - 1]) + " of the BIZ line is " +
                                   Shown(biz.fields[field]) + " but ILOSC_PAR is 0, so it must be 0.000");
    return;
  }
  // The count is switched off or its flag unknown: there is nothing to compare with, and the
  // division below would be by zero.
  if (documents == 0) return;
  // Counts all SPR lines and not just the readable ones, as the average was made from the complete
  // section.
  const long long lines = layout.count[kSpr];
  const std::string ratio = Fixed3(static_cast<double>(lines) / static_cast<double>(documents));
  // A quotient that lies exactly halfway between two thousandths (an odd
  // number of sixteenths) is rounded by the C library of the host that wrote
  // the file, to even or away from zero: either is right.
  std::string other;
  // The quotient in thousandths, rounded down. For 1 line over 16 documents it is 62, with a
  // remainder of 8.
  const long long thousandths = lines * 1000 / documents;
  // Both conditions hold for 1 / 16 = 0.0625: twice the remainder 8 is 16, and 2 * 62 + 1 = 125.
  // So "0.062" and "0.063" are both accepted. The second condition keeps to ties that a double
  // holds exactly; 1 / 2000 is halfway too, but its double is not, so every library rounds it the
  // same way.
  if (2 * (lines * 1000 % documents) == documents && (2 * thousandths + 1) % 125 == 0)
    other = Thousandths(ratio == Thousandths(thousandths) ? thousandths + 1 : thousandths);
  const string_view average = biz.fields[kBizPluAverage];
  if (day.flags && !(*day.flags)[kDayPluAverage]) return;  // a plain zero, checked with the flags
  // With no tie the second value stays empty and cannot match, as the average is a well-formed
  // amount. With unknown flags a plain zero is accepted, because the average may be switched off.
  if (average == ratio || average == other || (!day.flags && average == kZero)) return;
  findings.Add(biz.line, "ILOSC_SRPLU of the BIZ line is " + std::string(average) + " but " + std::to_string(lines) +
                             " SPR lines over ILOSC_PAR " + std::to_string(documents) + " make " + ratio +
                             (other.empty() ? "" : " or " + other) +
                             (day.flags ? "" : " (or 0.000 when the average is not exported)"));
}

// The day's purchase value is the sum of the ZAK values, each of which is
// rounded to three decimals in the file.
void CheckBizPurchases(const Layout& layout, const Day& day, Findings& findings) {
  const Row& biz = *day.biz;
  if (!Valid(biz, kBiz, kBizPurchases)) return;
  const string_view total = biz.fields[kBizPurchases];
  // Without readable flags a total other than zero shows that the value was exported; a zero
  // leaves it open and is not checked.
  const bool written = day.flags ? (*day.flags)[kDayPurchases] : total != kZero;
  if (!written) return;
  double sum = 0;
  for (const Row& row : layout.rows[kZak]) {
    // One unreadable value makes the sum meaningless, so the check is given up without a finding
    // of its own. The same goes for rows that are missing, tested below.
    if (!IsAmount(row.fields[kZakValue])) return;
    sum += AmountValue(row.fields[kZakValue]);
  }
  if (layout.rows[kZak].size() != static_cast<std::size_t>(layout.count[kZak])) return;
  // Each ZAK value and the total may be off by half a thousandth: three rows allow 4 * 0.0005 =
  // 0.002. The tiny addition absorbs the error of adding doubles.
  const double slack = 0.0005 * static_cast<double>(layout.count[kZak] + 1) + 1e-9;
  if (std::fabs(sum - AmountValue(total)) > slack)
    findings.Add(biz.line,
                 "WART_Z_CZ of the BIZ line is " + std::string(total) + " but the ZAK lines add up to " + Fixed3(sum));
}

void CheckBiz(const Layout& layout, const Day& day, Findings& findings) {
  // Without a BIZ line there is nothing to check, and the functions called below may rely on
  // having one.
  if (day.biz == nullptr) return;
  if (day.flags) CheckBizFlags(day, findings);
  CheckBizAverages(layout, day, findings);
  CheckBizPurchases(layout, day, findings);
}

// SPR rows have one product each, ZAK rows one supplier and product each.
void CheckUniqueKeys(const Layout& layout, Findings& findings) {
  // insert tells whether the key was new, so the first line with a key passes and each further one
  // is reported.
  std::set<string_view> sold;
  for (const Row& row : layout.rows[kSpr])
    if (!sold.insert(row.fields[kSprId]).second)
      findings.Add(row.line, "a second SPR line for ID_TOW " + std::string(row.fields[kSprId]));
  std::set<std::pair<string_view, string_view>> bought;
  for (const Row& row : layout.rows[kZak])
    if (!bought.insert({row.fields[kZakNip], row.fields[kZakId]}).second)
      findings.Add(row.line, "a second ZAK line for NIP " + Shown(row.fields[kZakNip]) + " and ID_TOW " +
                                 std::string(row.fields[kZakId]));
}

// Product and stock lines are written only for products that were sold or
// bought; a stock line comes from the same product card as a product line.
void CheckProductLines(const Layout& layout, Findings& findings) {
  // The products that were sold or bought, by ID_TOW; TOW and MAG lines are measured against this
  // set.
  std::set<string_view> traded;
  for (const Row& row : layout.rows[kSpr]) traded.insert(row.fields[kSprId]);
  for (const Row& row : layout.rows[kZak]) traded.insert(row.fields[kZakId]);
  // Only when the SPR section has ended (the MAG header came) and every
  // sales and purchase line could be read.
  const bool complete = layout.header[kMag] != 0 &&
                        layout.rows[kSpr].size() == static_cast<std::size_t>(layout.count[kSpr]) &&
                        layout.rows[kZak].size() == static_cast<std::size_t>(layout.count[kZak]);
  // MAG lines are matched by ID_TOW and EAN together, so a stock line with the right product but
  // another EAN is found too.
  std::set<std::pair<string_view, string_view>> products;
  for (const Row& row : layout.rows[kTow]) {
    products.insert({row.fields[kTowId], row.fields[kTowEan]});
    if (complete && !traded.count(row.fields[kTowId]))
      findings.Add(row.line, "a TOW line for ID_TOW " + std::string(row.fields[kTowId]) +
                                 ", which has neither an SPR nor a ZAK line");
  }
  // If a TOW line could not be split, its product is unknown, and a MAG line without a partner
  // proves nothing.
  const bool allProducts = layout.rows[kTow].size() == static_cast<std::size_t>(layout.count[kTow]);
  for (const Row& row : layout.rows[kMag]) {
    // A product that was not traded gives this finding alone; the missing TOW line is looked at
    // only otherwise.
    if (complete && !traded.count(row.fields[kMagId]))
      findings.Add(row.line, "a MAG line for ID_TOW " + std::string(row.fields[kMagId]) +
                                 ", which has neither an SPR nor a ZAK line");
    else if (allProducts && !products.count({row.fields[kMagId], row.fields[kMagEan]}))
      findings.Add(row.line, "a MAG line for ID_TOW " + std::string(row.fields[kMagId]) + " and EAN " +
                                 std::string(row.fields[kMagEan]) + " without a TOW line of the same product");
  }
}

// The stock walk appends a product's MAG row together with its TOW row, so
// the MAG lines come in the order of their TOW lines (matched by ID_TOW and
// EAN; a MAG line without a TOW line is reported by CheckProductLines).
void CheckStockOrder(const Layout& layout, Findings& findings) {
  // An unreadable TOW line would leave a gap in the order, so the check is skipped then.
  if (layout.rows[kTow].size() != static_cast<std::size_t>(layout.count[kTow])) return;
  // A key may stand on several TOW lines. Their positions are added in rising order, which the
  // binary search below needs.
  std::map<std::pair<string_view, string_view>, std::vector<std::size_t>> productLines;
  for (std::size_t i = 0; i < layout.rows[kTow].size(); ++i) {
    const Row& row = layout.rows[kTow][i];
    productLines[{row.fields[kTowId], row.fields[kTowEan]}].push_back(i);
  }
  std::size_t next = 0;  // the first TOW line that the next MAG line may belong to
  const Row* previous = nullptr;
  for (const Row& row : layout.rows[kMag]) {
    const auto lines = productLines.find({row.fields[kMagId], row.fields[kMagEan]});
    if (lines == productLines.end()) continue;
    // Takes the earliest TOW line not yet passed. With TOW lines A, B, C the MAG line B takes
    // position 1 and sets next to 2; a MAG line A after it finds only position 0 and is reported.
    // As next stays at 2, a following C is still in order.
    const auto after = std::lower_bound(lines->second.begin(), lines->second.end(), next);
    if (after != lines->second.end()) {
      next = *after + 1;
      previous = &row;
    } else {
      // previous is set by now: with next still at 0 the search always finds a line, and next only
      // moves together with previous.
      findings.Add(row.line, "the MAG line for ID_TOW " + std::string(row.fields[kMagId]) +
                                 " comes after the one for " + std::string(previous->fields[kMagId]) + " (line " +
                                 std::to_string(previous->line) +
                                 "), though its TOW line comes first: MAG lines follow the order of the TOW lines");
    }
  }
}

// A sales row that no sale position named was brought by a correction: it
// has no price and comes after every row of the sales documents.
void CheckCorrectionRows(const Layout& layout, Findings& findings) {
  // The line number of the first row without sale positions. Lines count from 1, so 0 means that
  // none has come yet.
  int firstCorrection = 0;
  for (const Row& row : layout.rows[kSpr]) {
    // A count that is badly formed tells nothing about where the row came from, so the row is
    // passed over.
    if (!IsCount(row.fields[kSprPositions])) continue;
    if (row.fields[kSprPositions] == "0") {
      if (firstCorrection == 0) firstCorrection = row.line;
      if (IsAmount(row.fields[kSprPrice]) && row.fields[kSprPrice] != kZero)
        findings.Add(row.line, "CENA_S of the SPR line is " + std::string(row.fields[kSprPrice]) +
                                   " but ILOSC_PAR is 0: a row without sale positions has no price");
    } else if (firstCorrection != 0) {
      // Reported for each such row, always against the first row without positions, which marks
      // where the sales documents should have ended.
      findings.Add(row.line, "an SPR line with sale positions after the line " + std::to_string(firstCorrection) +
                                 " without any: rows of the sales documents come first");
    }
  }
}

// If INFO or BIZ has several data lines, the first readable one speaks for the file; the extra
// ones were reported while reading.
Day DayOf(const Layout& layout) {
  Day day;
  if (!layout.rows[kInfo].empty()) day.info = &layout.rows[kInfo].front();
  if (!layout.rows[kBiz].empty()) day.biz = &layout.rows[kBiz].front();
  if (day.info != nullptr) day.flags = FlagsOf(day.info->fields[kFlags]);
  return day;
}

void Summarise(const Layout& layout, const Day& day, Summary& summary) {
  // Takes the lines present, not the totals claimed by INFO. The names and BIZ values below are
  // passed on as written, even when their form was found wrong.
  summary.rows = layout.count;
  if (day.info != nullptr) {
    summary.name = day.info->fields[kName];
    summary.day = day.info->fields[kDay];
    summary.shop = day.info->fields[kShop];
  }
  if (day.biz != nullptr)
    for (int i = 0; i < 6; ++i) summary.biz[i] = day.biz->fields[i + 1];
}

}  // namespace

// Entry i names BIZ field i + 1, since field 0 is the section name.
const std::array<string_view, 6>& BizColumns() {
  static const std::array<string_view, 6> columns = {"WART_Z_CZ", "WART_S_CZ",   "WART_S_CS",
                                                     "ILOSC_PAR", "ILOSC_SRPLU", "WART_SRPAR"};
  return columns;
}

Report CheckExport(string_view bytes, string_view fileName, string_view display) {
  Report report;
  report.file = display;
  Findings findings(report);
  if (bytes.empty()) {
    findings.Add(0, "the file is empty");
    return report;
  }
  const std::vector<Line> lines = SplitLines(bytes, findings);
  const Layout layout = ReadLayout(lines, findings);
  CheckTowEncoding(lines, findings);
  CheckFieldForms(layout, findings);
  const Day day = DayOf(layout);
  CheckCounts(layout, day, findings);
  CheckNames(day, fileName, findings);
  CheckGenerationTimes(day, findings);
  if (day.flags) CheckSprAndMagFlags(layout, day, findings);
  CheckStockQuantities(layout, day, findings);
  CheckBiz(layout, day, findings);
  CheckUniqueKeys(layout, findings);
  CheckProductLines(layout, findings);
  CheckStockOrder(layout, findings);
  CheckCorrectionRows(layout, findings);
  CheckShopCodes(day, report);
  Summarise(layout, day, report.summary);
  return report;
}

Report CheckExportFile(const std::filesystem::path& path) {
  // Opened as binary: a translation of line ends would hide just what SplitLines looks for.
  std::ifstream in(path, std::ios::binary);
  std::error_code error;
  // On some systems a directory can be opened like a file, so it is asked for separately. The form
  // with an error code reports trouble by its result instead of throwing.
  if (!in || std::filesystem::is_directory(path, error)) {
    Report report;
    report.file = path.string();
    report.findings.push_back({0, "cannot be read"});
    return report;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The whole file is held in memory for the duration of this call, as the rows are views into it.
  return CheckExport(bytes, path.filename().string(), path.string());
}

std::string FormatFinding(const Report& report, const Finding& finding) {
  // Gives "file:12: message", or "file: message" for a finding about the whole file.
  return report.file + (finding.line > 0 ? ":" + std::to_string(finding.line) : "") + ": " + finding.message;
}

std::vector<std::string> FormatFindings(const Report& report) {
  std::vector<std::string> lines;
  for (const Finding& finding : report.findings) lines.push_back(FormatFinding(report, finding));
  // One closing line stands for the findings beyond the limit, so a cut list can be told from a
  // complete one.
  if (report.unlisted > 0)
    lines.push_back(report.file + ": " + std::to_string(report.unlisted) + " more findings not listed");
  return lines;
}

std::vector<std::string> FormatWarnings(const Report& report) {
  std::vector<std::string> lines;
  for (const Finding& warning : report.warnings) lines.push_back(FormatFinding(report, warning));
  return lines;
}

const std::vector<std::string>& CheckList() {
  // An entry written over two lines stands in parentheses: a literal joined
  // to the next by a missing comma would not.
  static const std::vector<std::string> checks = {
      "the file is not empty, has no byte-order mark and no NUL byte",
      "every line ends in CR LF, the last line included (a cut-off file has no line end)",
      "the six sections INFO, TOW, ZAK, SPR, MAG, BIZ come in this order, each with its exact header line",
      "INFO and BIZ have exactly one data line each; no other kind of line occurs",
      "every data line ends with '|' and has its section's number of fields",
      ("numbers are written as the writers print them: counts and ids in decimal without sign or leading zero, "
       "amounts with exactly three decimals, NR_GR with at least four digits"),
      "EAN fields are 14 digits",
      "DATA_DANYCH is a day YYYY-MM-DD; DATA_GENER_S and DATA_GENER_Z are times YYYY-MM-DD:HH:MM:SS",
      "DATA_DANYCH is before the day of DATA_GENER_S",
      "DATA_GENER_S is not after DATA_GENER_Z, but for the hour that a clock set back to winter time repeats",
      "WERSJA is 1.5.714.2054p, KOD_ZRODLA is QRN, KOD_SKLEPU has six or seven characters",
      "NAZWA_PLIKU is QTRW_<shop code>_TW0001_<YYYYMMDD>_<HHMMSS> with a real day and time",
      "a warning, which leaves the file whole: the shop code of the file name is not KOD_SKLEPU",
      "DANE_EXP holds nine flags; IL_BIZ is 1 exactly when one of its six BIZ flags is set",
      ("text fields fit their room: PLU 7, NAZWA 40, NAZWA_GR 32, PKWIU 20, NIP 14 (no '-'), OS_NAME 99, "
       "SCIEZKA_EXP 259"),
      "OS_NAME is not empty",
      "KOD_JM is 1 to 6; ST_VAT and NR_GR are within the range the writers produce",
      "TOW lines are valid UTF-8 with no character beyond U+FFFF",
      "IL_TOW, IL_ZAK, IL_SPR and IL_MAG equal the TOW, ZAK, SPR and MAG lines present",
      "the file name is NAZWA_PLIKU plus \".DAT\"; the days of NAZWA_PLIKU and of the file name are DATA_DANYCH",
      "fields that DANE_EXP turns off are written as zeros (SPR prices, MAG quantity and value, BIZ fields)",
      "MAG quantities are above zero (never negative when the quantity is not exported)",
      "with ILOSC_PAR 0 (and dziennaIloscParag set) both BIZ averages are 0.000",
      "ILOSC_SRPLU is the number of SPR lines divided by ILOSC_PAR, to three decimals, an exact tie either way",
      "the BIZ purchase value WART_Z_CZ is the sum of the ZAK values, within their rounding",
      "no two SPR lines share ID_TOW; no two ZAK lines share NIP and ID_TOW",
      ("every TOW and MAG line is for a product with an SPR or ZAK line; every MAG line has a TOW line of the same "
       "ID_TOW and EAN"),
      "MAG lines come in the order of their TOW lines",
      "an SPR line with ILOSC_PAR 0 has CENA_S 0.000 and comes after every SPR line with sale positions",
  };
  return checks;
}

}  // namespace veldra::check
