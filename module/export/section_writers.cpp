/*
 * Turns the collected tables and totals of one job into the pipe-separated lines of the export
 * file. Each section writer puts out a header line naming its columns, then its data, and only
 * reads the job, so the collectors must have filled it before. The product lines carry host texts
 * and go through SaveInUTF, while everything else is written directly through Write. A failed
 * write does not stop a section: the failure is remembered in `ok`, the remaining lines are still
 * tried, and the section answers false at the end.
 */
#include "export/section_writers.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "binding/host_binding.h"
#include "contract/host_tables.h"
#include "export/utf8_writer.h"
#include "identify/os_name.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace kdwexport::exporting {
namespace {

constexpr char kVersion[] = "1.5.714.2054p";
constexpr char kSourceCode[] = "QRN";

// A product id as the "%lu" of the rows takes it.
unsigned long PrintedId(uint32_t id) { return static_cast<unsigned long>(id); }

// Tests the same six flags that WriteBizSection applies to its columns; a flag added there belongs
// here too, or IL_BIZ in the INFO line would no longer agree with it.
bool AnyBizFlag(const job::ExportJob& job) {
  return job.dziennaWartZakNetto != 0 || job.dziennaWartSprWCenachZakNetto != 0 ||
         job.dziennaWartSprWCenachSprBrutto != 0 || job.dziennaIloscParag != 0 || job.sredniaIloscPLUNaParag != 0 ||
         job.sredniaWartParagBrutto != 0;
}

// The value of a column that a DaneExp flag switches: the value when the flag
// is set, otherwise 0; never a negative zero.
double ValueIfFlagged(int16_t flag, double value) { return UnsignedZero(flag != 0 ? value : 0.0); }

// One formatted write through the host; false when the host could not write
// it (the formatted-write service answers a negative count then).
template <typename... Values>
bool Write(host::HostFile* file, const char* format, Values... values) {
  return hostsvc::WriteFormatted(file, format, values...) >= 0;
}

}  // namespace

// The text takes 19 characters for a four-digit year, so with its terminator it fills `out`
// exactly.
void FormatTimestamp(char (&out)[20], const platform::LocalTime& t) {
  std::snprintf(out, sizeof out, "%04d-%02d-%02d:%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// The limit is half of the last printed digit: -0.0004 would print as "-0.000" and becomes 0.0,
// while -0.0006 stays and prints as "-0.001".
double UnsignedZero(double value) { return std::fabs(value) < 0.0005 ? 0.0 : value; }

// Null gives an empty field. The result is a temporary at the call sites, so its c_str() may be
// used only within the same full expression.
std::string FieldText(const char* text) {
  std::string field = text != nullptr ? text : "";
  for (char& c : field)
    if (c == '|' || c == '\r' || c == '\n') c = ' ';
  return field;
}

int UnitCode(const char* unit) {
  char work[25] = {};
  std::snprintf(work, sizeof work, "%s", unit);
  // Works in place on the local copy, so the packed row keeps its unit text as collected.
  hostsvc::NormalizeUnit(work);
  struct Code {
    const char* prefix;
    int code;
  };
  // Only the first two characters are compared in every test.
  constexpr Code kCodes[] = {{"KG", 2}, {"MB", 3}, {"M2", 4}, {"M3", 5}, {"LTR", 6}};
  // A normalized text starting with "LT" already matches the LTR entry and gives 6. The
  // two-character prefixes all differ, so the table's order does not matter; a text matching none
  // gets 1.
  for (const Code& c : kCodes)
    if (std::strncmp(work, c.prefix, 2) == 0) return c.code;
  return 1;
}

// The counts are taken from the tables as they stand at this call. `generatedAt` comes from the
// caller, whereas the finish time is read here.
bool WriteInfoSection(host::HostFile* file, const job::ExportJob& job, const char* reportDay, const char* generatedAt,
                      const char* stem) {
  bool ok = true;
  char osName[100] = {};
  identify::ReadOsName(osName);
  char dataPath[260] = {};
  if (const char* path = hostsvc::DataPath()) std::snprintf(dataPath, sizeof dataPath, "%s", path);
  int16_t year = 0, month = 0, day = 0;
  hostsvc::SplitDateTime(reportDay, host::kSplitDate, &year, &month, &day);
  char reported[32];
  std::snprintf(reported, sizeof reported, "%04d-%02d-%02d", year, month, day);
  char finishedAt[20];
  FormatTimestamp(finishedAt, platform::GetLocalTime());
  // IL_BIZ is 1 or 0 for the flags, not a count of lines like the four columns before it.
  const int bizLineFlag = AnyBizFlag(job) ? 1 : 0;
  char shop[8] = {};
  settings::ReadInfoShopCode(shop);

  ok &= Write(file,
              "INFO_N|NAZWA_PLIKU|KOD_SKLEPU|DATA_DANYCH|DATA_GENER_S|DATA_GENER_Z|WERSJA|KOD_ZRODLA|"
              "IL_TOW|IL_ZAK|IL_SPR|IL_MAG|IL_BIZ|OS_NAME|SCIEZKA_EXP|DANE_EXP|\n");
  // The data line is put together by four writes, and only the last one ends it. A shop code
  // shorter than six characters is padded with blanks on the left.
  ok &= Write(file, "INFO|%s|%6s|%s|%s|%s|%s|%s|", FieldText(stem).c_str(), FieldText(shop).c_str(), reported,
              generatedAt, finishedAt, kVersion, kSourceCode);
  ok &= Write(file, "%d|%d|%d|%d|%d|%s|%s|", job.tow.count, job.zak.count, job.spr.count, job.mag.count, bizLineFlag,
              FieldText(osName).c_str(), FieldText(dataPath).c_str());
  // The nine flags form the single column DANE_EXP, without separators: with only the first and
  // third set to 1 it reads "101000000". Their order gives each digit its meaning.
  ok &= Write(file, "%d%d%d%d%d", job.wartSprBru, job.iloscMag, job.wartTowZakNetto, job.dziennaWartZakNetto,
              job.dziennaWartSprWCenachZakNetto);
  ok &= Write(file, "%d%d%d%d|\n", job.dziennaWartSprWCenachSprBrutto, job.dziennaIloscParag,
              job.sredniaIloscPLUNaParag, job.sredniaWartParagBrutto);
  return ok;
}

bool WriteTowSection(host::HostFile* file, const job::ExportJob& job) {
  bool ok = true;
  ok &= Write(file, "TOW_N|ID_TOW|EAN|PLU|NAZWA|KOD_JM|ST_VAT|NR_GR|NAZWA_GR|PKWIU|\n");
  for (const job::TowRow& row : job.tow) {
    // Copied out because the packed row may hold NR_GR unaligned, and GroupName takes its address.
    const int32_t group = row.NR_GR;
    char groupName[33] = {};
    hostsvc::GroupName(groupName, static_cast<int>(sizeof groupName) - 1, &group, host::kGroupNameFlags);
    ok &= SaveInUTF(file, "TOW|%lu|%014s|%s|%s|%d|%d|%04d|%s|%s|\n", PrintedId(row.ID_TOW), row.EAN,
                    FieldText(row.PLU).c_str(), FieldText(row.NAZWA).c_str(), UnitCode(row.JM),
                    static_cast<int>(row.ST_VAT), static_cast<int>(group), FieldText(groupName).c_str(),
                    FieldText(row.PKWIU).c_str());
  }
  return ok;
}

bool WriteZakSection(host::HostFile* file, const job::ExportJob& job) {
  bool ok = true;
  ok &= Write(file, "ZAK_N|NIP|ID_TOW|EAN|ILOSC_Z|CENA_Z|WART_Z_CZ|\n");
  // The quantity is scaled before UnsignedZero, so that the zero test sees the number that is
  // printed; price and value are already in the currency unit.
  for (const job::ZakRow& row : job.zak)
    ok &= Write(file, "ZAK|%s|%lu|%014s|%.3f|%.3f|%.3f|\n", FieldText(row.NIP).c_str(), PrintedId(row.ID_TOW), row.EAN,
                UnsignedZero(row.ILOSC_Z * host::tables::kQuantityUnit), UnsignedZero(row.CENA_Z),
                UnsignedZero(row.WART_Z_CZ));
  return ok;
}

bool WriteSprSection(host::HostFile* file, const job::ExportJob& job) {
  bool ok = true;
  ok &= Write(file, "SPR_N|ID_TOW|EAN|ILOSC_S|CENA_S|WART_S_CZ|WART_S_CS|ILOSC_PAR|\n");
  // One flag, wartSprBru, switches both CENA_S and WART_S_CS. A switched-off column prints 0.000
  // instead of vanishing, which keeps the column count fixed.
  for (const job::SprRow& row : job.spr)
    ok &= Write(file, "SPR|%lu|%014s|%.3f|%.3f|%.3f|%.3f|%d|\n", PrintedId(row.ID_TOW), row.EAN,
                UnsignedZero(row.ILOSC_S * host::tables::kQuantityUnit), ValueIfFlagged(job.wartSprBru, row.CENA_S),
                UnsignedZero(row.WART_S_CZ), ValueIfFlagged(job.wartSprBru, row.WART_S_CS),
                static_cast<int>(row.ILOSC_PAR));
  return ok;
}

bool WriteMagSection(host::HostFile* file, const job::ExportJob& job) {
  bool ok = true;
  ok &= Write(file, "MAG_N|ID_TOW|EAN|ILOSC_M|WART_M_CZ|\n");
  // Unlike the amounts of the other sections, WART_M_CZ is kept in the host's amount unit and
  // needs scaling here.
  for (const job::MagRow& row : job.mag)
    ok &= Write(file, "MAG|%lu|%014s|%.3f|%.3f|\n", PrintedId(row.ID_TOW), row.EAN,
                ValueIfFlagged(job.iloscMag, row.ILOSC_M * host::tables::kQuantityUnit),
                ValueIfFlagged(job.wartTowZakNetto, row.WART_M_CZ * host::tables::kAmountUnit));
  return ok;
}

// Writes one data line whatever the flags say; a cleared flag only turns its own figure into zero.
bool WriteBizSection(host::HostFile* file, const job::ExportJob& job) {
  bool ok = true;
  ok &= Write(file, "BIZ_N|WART_Z_CZ|WART_S_CZ|WART_S_CS|ILOSC_PAR|ILOSC_SRPLU|WART_SRPAR|\n");
  const double purchases = ValueIfFlagged(job.dziennaWartZakNetto, job.WART_Z_CZ);
  const double salesAtPurchase = ValueIfFlagged(job.dziennaWartSprWCenachZakNetto, job.WART_S_CZ);
  const double salesAtSale = ValueIfFlagged(job.dziennaWartSprWCenachSprBrutto, job.WART_S_CS);
  if (job.ILOSC_PAR == 0) {
    // No document counted: the averages are written as zeros, no division.
    ok &= Write(file, "BIZ|%.3f|%.3f|%.3f|%d|0.000|0.000|\n", purchases, salesAtPurchase, salesAtSale, 0);
    return ok;
  }
  // The averages divide by the real document count even when dziennaIloscParag is off and the
  // count prints as 0. With 4 documents, 10 in ILOSC_PLU and 50.0 in WART_PAR they print as 2.500
  // and 12.500; integer division would lose the half.
  const double documents = static_cast<double>(job.ILOSC_PAR);
  ok &= Write(file, "BIZ|%.3f|%.3f|%.3f|%d|%.3f|%.3f|\n", purchases, salesAtPurchase, salesAtSale,
              job.dziennaIloscParag != 0 ? static_cast<int>(job.ILOSC_PAR) : 0,
              ValueIfFlagged(job.sredniaIloscPLUNaParag, static_cast<double>(job.ILOSC_PLU) / documents),
              ValueIfFlagged(job.sredniaWartParagBrutto, job.WART_PAR / documents));
  return ok;
}

}  // namespace kdwexport::exporting
