#include "settings/settings.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "binding/host_binding.h"
#include "binding/module_state.h"

namespace kdwexport::settings {
namespace {

// Both name the cause that the system gave (CauseText).
constexpr char kUnreadableText[] =
    "Nie udalo sie odczytac pliku ustawien KDW.ini (%s). Eksport przerwano w tym miejscu: dalsze dni nie zostaly "
    "wyeksportowane i nic wiecej nie zostalo wyslane. Sprawdz plik KDW.ini; nastepny eksport dokonczy prace.";
constexpr char kWriteFailedText[] =
    "Nie udalo sie zapisac ustawien w pliku KDW.ini (%s); zmiany ustawien z tego eksportu nie zostaly "
    "zapamietane.";

// The system's cause of a failed read or write of KDW.ini, for the shop.
const char* CauseText(int cause, bool reading) {
  switch (cause) {
    case host::kCauseDiskFull:
      return "dysk jest pelny";
    case host::kCauseReadOnly:
      return "plik lub dysk tylko do odczytu";
    case host::kCauseNoPermission:
      return reading ? "brak uprawnien do odczytu" : "brak uprawnien do zapisu";
    case host::kCauseNotThere:
      return "brak folderu pliku";
    case host::kCauseInUse:
      return "plik jest uzywany przez inny program";
    case host::kCauseDiskError:
      return reading ? "blad odczytu dysku" : "blad zapisu dysku";
    default:
      return reading ? "plik uszkodzony albo w jego miejscu jest folder" : "przyczyna nieznana";
  }
}

void ShowWithCause(const char* format, int result, bool reading) {
  char text[400];
  std::snprintf(text, sizeof text, format, CauseText(host::ProfileCause(result), reading));
  hostsvc::ShowMessage(text);
}

// A shop whose codes were never set: the chain refuses files of this code.
constexpr char kDefaultShopCodesText[] =
    "Kod sklepu w pliku KDW.ini nie jest ustawiony: kod_KDW_sklepu=%s, kodSklepu=%s (sekcja NazwaPliku). Pliki z "
    "domyslnym kodem 123456 siec KDW odrzuca; wpisz pod oba klucze kod sklepu nadany przez siec.";

// A value that is there and cannot be used under its format: named once a
// run, with the default that the run uses in its place.
constexpr char kUnusableText[] =
    "W pliku KDW.ini wartosci %s=%s (sekcja %s) nie mozna uzyc. Ten eksport uzywa wartosci domyslnej %s=%s; "
    "popraw te wartosc w pliku KDW.ini.";

binding::ModuleState::SettingsNotes& Notes() { return binding::Module().settingsNotes; }

enum class Answer { kRead, kNoKey, kUnreadable, kUnusable };

Answer Read(const char* section, const char* key, const char* format, void* dest, std::size_t room) {
  const int result =
      hostsvc::Profile(host::kProfileRead, kSettingsFile, section, key, format, dest, static_cast<uint32_t>(room));
  const int status = host::ProfileStatus(result);
  if (status == 0) return Answer::kRead;
  if (status == host::kProfileFileUnreadable) {
    // A default in place of a value that could not be read would reach a
    // file: the run stops at this point (FileUnreadable). What is in the
    // file stays as it is, so nothing is written into it either.
    if (!Notes().unreadable) ShowWithCause(kUnreadableText, result, true);
    Notes().unreadable = true;
    return Answer::kUnreadable;
  }
  return status == host::kProfileValueUnusable ? Answer::kUnusable : Answer::kNoKey;
}

// Writes a key, unless this run found the file unreadable; a refused write
// is told once a run.
template <typename Value>
void Write(const char* section, const char* key, const char* format, Value value) {
  if (Notes().unreadable) return;
  const int result = hostsvc::Profile(host::kProfileWrite, kSettingsFile, section, key, format, value);
  const int status = host::ProfileStatus(result);
  if (status == 0) return;
  // A write that found the file unreadable is a read that failed.
  if (status == host::kProfileFileUnreadable) {
    ShowWithCause(kUnreadableText, result, true);
    Notes().unreadable = true;
    return;
  }
  if (!Notes().writeFailed) ShowWithCause(kWriteFailedText, result, false);
  Notes().writeFailed = true;
}

// Names the unusable value of `key` once a run: the text as it stands in
// the file, and the default `fallback` used instead.
void TellUnusable(const char* section, const char* key, const char* fallback) {
  const std::string named = std::string(section) + "/" + key;
  std::vector<std::string>& told = Notes().unusableNamed;
  for (const std::string& k : told)
    if (k == named) return;
  told.push_back(named);
  char value[64] = {};
  if (Read(section, key, "%s", value, sizeof value) != Answer::kRead) return;
  char text[400];
  std::snprintf(text, sizeof text, kUnusableText, key, value, section, key, fallback);
  hostsvc::ShowMessage(text);
}

}  // namespace

// Only a key that a file that was read does not hold is created with its
// default; a value that is there and cannot be used, and any key of a file
// that could not be read, give the default to this run alone.
void ReadOrDefault(const char* section, const char* key, char* dest, std::size_t room, const char* fallback) {
  const Answer answer = Read(section, key, "%s", dest, room);
  if (answer == Answer::kRead) return;
  std::snprintf(dest, room, "%s", fallback);
  if (answer == Answer::kNoKey) Write(section, key, "%s", fallback);
  if (answer == Answer::kUnusable) TellUnusable(section, key, fallback);
}

void ReadOrDefault(const char* section, const char* key, int16_t& dest, int fallback) {
  const Answer answer = Read(section, key, "%d", &dest, sizeof dest);
  if (answer == Answer::kRead) return;
  dest = static_cast<int16_t>(fallback);
  if (answer == Answer::kNoKey) Write(section, key, "%d", fallback);
  if (answer == Answer::kUnusable) TellUnusable(section, key, std::to_string(fallback).c_str());
}

void ReadOrDefault(const char* section, const char* key, int32_t& dest, long fallback) {
  const Answer answer = Read(section, key, "%ld", &dest, sizeof dest);
  if (answer == Answer::kRead) return;
  dest = static_cast<int32_t>(fallback);
  if (answer == Answer::kNoKey) Write(section, key, "%ld", fallback);
  if (answer == Answer::kUnusable) TellUnusable(section, key, std::to_string(fallback).c_str());
}

bool FileUnreadable() { return Notes().unreadable; }

bool ReadText(const char* section, const char* key, char* dest, std::size_t room) {
  return Read(section, key, "%s", dest, room) == Answer::kRead;
}

void WriteText(const char* section, const char* key, const char* value) { Write(section, key, "%s", value); }

void LoadExportSettings(ExportSettings& job) {
  // The job's creation starts a run: what the last run learnt is forgotten.
  Notes() = {};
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
  ReadOrDefault("NazwaPliku", "kod_KDW_sklepu", code, sizeof code, kDefaultShopCode);
  std::memcpy(Notes().fileShopCode, code, sizeof code);
  // The code becomes part of file names in the current folder: a folder
  // separator in it must not send a file elsewhere.
  for (char* c = code; *c != '\0'; ++c)
    if (*c == '/' || *c == '\\' || *c == ':') *c = '_';
}

void ReadInfoShopCode(char (&code)[8]) {
  ReadOrDefault("NazwaPliku", "kodSklepu", code, sizeof code, kDefaultShopCode);
  std::memcpy(Notes().infoShopCode, code, sizeof code);
}

void TellDefaultShopCodes() {
  char code[8];
  if (Notes().fileShopCode[0] == 0) ReadShopCode(code);
  if (Notes().infoShopCode[0] == 0) ReadInfoShopCode(code);
  if (Notes().unreadable) return;
  if (std::strcmp(Notes().fileShopCode, kDefaultShopCode) != 0 &&
      std::strcmp(Notes().infoShopCode, kDefaultShopCode) != 0)
    return;
  char text[400];
  std::snprintf(text, sizeof text, kDefaultShopCodesText, Notes().fileShopCode, Notes().infoShopCode);
  hostsvc::ShowMessage(text);
}

}  // namespace kdwexport::settings
