// The settings file "KDW.ini", read and written only through the host's
// profile service. Every key with a default is read by Read-or-default: when
// the file that the service read holds no such key, the default takes its
// place and is written back. A file that is there and cannot be read is
// never written over and gives no default to a file: it is told once, and
// the run stops at that point (FileUnreadable). A refused write is told once
// a run.
// Settings are never validated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kdwexport::settings {

inline constexpr const char* kSettingsFile = "KDW.ini";
// The shop code of both keys until the shop enters its own.
inline constexpr const char* kDefaultShopCode = "123456";

// Settings of section DaneExp: what the day's export file holds.
struct ExportSettings {
  char serwisIT[11] = {};
  int16_t wartSprBru = 1;
  int16_t iloscMag = 1;
  int16_t wartTowZakNetto = 1;
  int16_t dziennaWartZakNetto = 1;
  int16_t dziennaWartSprWCenachZakNetto = 1;
  int16_t dziennaWartSprWCenachSprBrutto = 1;
  int16_t dziennaIloscParag = 1;
  int16_t sredniaIloscPLUNaParag = 1;
  int16_t sredniaWartParagBrutto = 1;
};

// Settings of section ParametryFTP: the chain's server.
struct FtpSettings {
  char serwerFTP[51] = {};
  char uzytkownik[51] = {};
  char haslo[51] = {};
  char folderDanychWysylanych[101] = {};
  char folderDanychPobieranych[101] = {};
  int16_t trybPasywny = 1;
  int32_t limitCzekania = 0;
};

// Read-or-default of a text ("%s") into `room` bytes (terminator included);
// a longer value is cut to the room.
void ReadOrDefault(const char* section, const char* key, char* dest, std::size_t room, const char* fallback);
// Read-or-default of a 16-bit number ("%d").
void ReadOrDefault(const char* section, const char* key, int16_t& dest, int fallback);
// Read-or-default of a 32-bit number ("%ld").
void ReadOrDefault(const char* section, const char* key, int32_t& dest, long fallback);

// Plain read of a text key ("%s"); false when the service could not read it.
bool ReadText(const char* section, const char* key, char* dest, std::size_t room);
// Plain write of a text key ("%s"); nothing is written once this run found
// the file unreadable.
void WriteText(const char* section, const char* key, const char* value);

// True once a read of this run found KDW.ini there and unreadable: nothing
// that the run makes from then on may use its settings.
bool FileUnreadable();

// The ten DaneExp keys, then the seven ParametryFTP keys, in their order.
void LoadExportSettings(ExportSettings& job);
void LoadFtpSettings(FtpSettings& job);

// The shop code for file names (kod_KDW_sklepu), read afresh on every call.
void ReadShopCode(char (&code)[8]);
// The shop code for the INFO line (kodSklepu).
void ReadInfoShopCode(char (&code)[8]);

// Tells the shop, when either shop code as this run last read it is still
// the default one, which codes are not set. A code that the run has not
// read yet is read now.
void TellDefaultShopCodes();

}  // namespace kdwexport::settings
