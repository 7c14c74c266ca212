#include "settings/settings.h"

#include <cstdio>
#include <cstring>

#include "binding/host_binding.h"

namespace kdwexport::settings {
namespace {

int Read(const char* section, const char* key, const char* format, void* dest, std::size_t room) {
  return hostsvc::Profile(host::kProfileRead, kSettingsFile, section, key, format, dest, static_cast<uint32_t>(room));
}

}  // namespace

void ReadOrDefault(const char* section, const char* key, char* dest, std::size_t room, const char* fallback) {
  if (host::StatusOk(Read(section, key, "%s", dest, room))) return;
  std::snprintf(dest, room, "%s", fallback);
  hostsvc::Profile(host::kProfileWrite, kSettingsFile, section, key, "%s", fallback);
}

void ReadOrDefault(const char* section, const char* key, int16_t& dest, int fallback) {
  if (host::StatusOk(Read(section, key, "%d", &dest, sizeof dest))) return;
  dest = static_cast<int16_t>(fallback);
  hostsvc::Profile(host::kProfileWrite, kSettingsFile, section, key, "%d", fallback);
}

void ReadOrDefault(const char* section, const char* key, int32_t& dest, long fallback) {
  if (host::StatusOk(Read(section, key, "%ld", &dest, sizeof dest))) return;
  dest = static_cast<int32_t>(fallback);
  hostsvc::Profile(host::kProfileWrite, kSettingsFile, section, key, "%ld", fallback);
}

bool ReadText(const char* section, const char* key, char* dest, std::size_t room) {
  return host::StatusOk(Read(section, key, "%s", dest, room));
}

void WriteText(const char* section, const char* key, const char* value) {
  hostsvc::Profile(host::kProfileWrite, kSettingsFile, section, key, "%s", value);
}

void LoadExportSettings(ExportSettings& job) {
  constexpr const char* kSection = "DaneExp";
  ReadOrDefault(kSection, "serwisIT", job.serwisIT, sizeof job.serwisIT, "serwis IT");
  ReadOrDefault(kSection, "wartSprBru", job.wartSprBru, 1);
  ReadOrDefault(kSection, "iloscMag", job.iloscMag, 1);
  ReadOrDefault(kSection, "wartTowZakNetto", job.wartTowZakNetto, 1);
  ReadOrDefault(kSection, "dziennaWartZakNetto", job.dziennaWartZakNetto, 1);
  ReadOrDefault(kSection, "dziennaWartSprWCenachZakNetto", job.dziennaWartSprWCenachZakNetto, 1);
  ReadOrDefault(kSection, "dziennaWartSprWCenachSprBrutto", job.dziennaWartSprWCenachSprBrutto, 1);
  ReadOrDefault(kSection, "dziennaIloscParag", job.dziennaIloscParag, 1);
  ReadOrDefault(kSection, "sredniaIloscPLUNaParag", job.sredniaIloscPLUNaParag, 1);
  ReadOrDefault(kSection, "sredniaWartParagBrutto", job.sredniaWartParagBrutto, 1);
}

void LoadFtpSettings(FtpSettings& job) {
  constexpr const char* kSection = "ParametryFTP";
  // Every installation sets its own server; the placeholder is empty.
  ReadOrDefault(kSection, "serwerFTP", job.serwerFTP, sizeof job.serwerFTP, "");
  ReadOrDefault(kSection, "uzytkownik", job.uzytkownik, sizeof job.uzytkownik, "username");
  ReadOrDefault(kSection, "haslo", job.haslo, sizeof job.haslo, "");
  ReadOrDefault(kSection, "folderDanychWysylanych", job.folderDanychWysylanych, sizeof job.folderDanychWysylanych,
                "/home/export/");
  ReadOrDefault(kSection, "folderDanychPobieranych", job.folderDanychPobieranych, sizeof job.folderDanychPobieranych,
                "/home/import/");
  ReadOrDefault(kSection, "trybPasywny", job.trybPasywny, 1);
  ReadOrDefault(kSection, "limitCzekania", job.limitCzekania, 0L);
}

void ReadShopCode(char (&code)[8]) {
  ReadOrDefault("NazwaPliku", "kod_KDW_sklepu", code, sizeof code, "123456");
  // The code becomes part of file names in the current folder: a folder
  // separator in it must not send a file elsewhere.
  for (char* c = code; *c != '\0'; ++c)
    if (*c == '/' || *c == '\\' || *c == ':') *c = '_';
}

void ReadInfoShopCode(char (&code)[8]) { ReadOrDefault("NazwaPliku", "kodSklepu", code, sizeof code, "123456"); }

}  // namespace kdwexport::settings
