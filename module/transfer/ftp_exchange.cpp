// The FTP exchange: every pending export file goes up under a temporary name
// and is renamed to its own name on the server; only a file that the server
// holds under its own name is deleted here. Then the missing-days file comes
// down.
#include "transfer/ftp_exchange.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "binding/clean_up.h"
#include "binding/host_binding.h"
#include "binding/mazovia.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "transfer/missing_days.h"

namespace kdwexport::transfer {

namespace {

constexpr const char* kTitle = "Komunikat";

// A file that went up and that the server does not hold under its own name
// (with the bytes sent): it stays here for the next exchange.
constexpr char kNotKept[] =
    "Serwer KDW nie zachowal pliku %s pod jego nazwa. Plik zostaje w folderze eksportu i zostanie wyslany przy "
    "nastepnym eksporcie.";

bool Connect(const job::ExportJob& job, int unattended) {
  const auto passive = static_cast<uint32_t>(static_cast<uint16_t>(job.trybPasywny));
  const int interactive = unattended == 0 ? 1 : 0;
  return host::StatusOk(hostsvc::FtpConnect(job.serwerFTP, job.uzytkownik, job.haslo, job.folderDanychWysylanych,
                                            passive, interactive, job.limitCzekania));
}

// Sends one pending file; false when the transfer failed and the exchange
// has to stop. `delivered` is cleared when the file stays here.
bool SendFile(const char* name, bool& delivered) {
  ShowFormattedMessage(kTitle, "Wysylanie pliku \n%s", host::kStyleNotice, name);
  binding::CleanUp notice([] { hostsvc::CloseNotice(); });
  char remote[host::FindRecord::kNameRoom + 8];
  TemporaryRemoteName(remote, sizeof remote, name);
  if (!host::StatusOk(
          hostsvc::FtpTransfer(name, remote, host::kFtpUpload, host::kFtpBinary, host::kFtpKeepLocalFile))) {
    notice.Run();
    return false;
  }
  // The rename reports success with a non-zero result: only then does the
  // server hold the file under its own name with the bytes sent, and only
  // then may it go here.
  const bool renamed = host::StatusWord(hostsvc::FtpRename(remote, name)) != 0;
  if (renamed && platform::DeleteFile(name)) {
    notice.Run();
    return true;
  }
  delivered = false;
  notice.Run();
  if (!renamed) {
    char text[host::FindRecord::kNameRoom + 200];
    std::snprintf(text, sizeof text, kNotKept, name);
    hostsvc::ShowMessage(text);
  }
  return true;
}

// Sends every file of the upload mask, in the order the search finds them;
// false when a transfer failed. `delivered` is cleared when a file stays
// here, and when the folder could not be listed: its files are then not
// known to be none.
bool SendPendingFiles(bool& delivered) {
  host::FindRecord record{};
  binding::CleanUp search([&record] { hostsvc::FindEnd(&record); });
  bool sent = true;
  int found = host::StatusWord(hostsvc::FindFirst(kUploadMask, &record, host::kFindFlags));
  while (found == 0) {
    // The name is kept aside: the search may reuse its record.
    char name[host::FindRecord::kNameRoom + 1];
    std::snprintf(name, sizeof name, "%s", record.name());
    sent = SendFile(name, delivered);
    if (!sent) break;
    found = host::StatusWord(hostsvc::FindNext(&record));
  }
  search.Run();
  if (!sent || found == host::kFindListingFailed) delivered = false;
  return sent;
}

// Fetches the missing-days file over the local one; false when the
// download folder could not be entered and no fetch was tried.
bool FetchMissingDaysFile(const job::ExportJob& job) {
  if (!host::StatusOk(hostsvc::FtpChangeFolder(job.folderDanychPobieranych, host::kFtpChangeFolderFlags))) {
    hostsvc::ShowMessage("Nie udalo sie pobrac pliku brakow.");
    return false;
  }
  char name[kMissingDaysNameRoom];
  MissingDaysFileName(name, sizeof name);
  // A shop code that KDW.ini could not give names no file of this shop.
  if (settings::FileUnreadable()) return false;
  ShowFormattedMessage(kTitle, "Pobieranie pliku %s.", host::kStyleNotice, name);
  binding::CleanUp notice([] { hostsvc::CloseNotice(); });
  // A failed download is not reported: the next run then has no request.
  hostsvc::FtpTransfer("", name, host::kFtpDownload, host::kFtpBinary, host::kFtpOverwriteLocalFile);
  notice.Run();
  return true;
}

}  // namespace

int ShowFormattedMessage(const char* title, const char* format, int style, ...) {
  va_list args;
  va_start(args, style);
  const int result = hostsvc::FormattedMessageBoxV(0, title, format, style, args);
  va_end(args);
  return result;
}

void TemporaryRemoteName(char* dest, std::size_t room, const char* name) {
  if (room == 0) return;
  const char* dot = std::strrchr(name, '.');
  const int stem = dot != nullptr ? static_cast<int>(dot - name) : static_cast<int>(std::strlen(name));
  std::snprintf(dest, room, "%.*s%s", stem, name, dot != nullptr ? ".TMP" : "");
}

bool ExchangeWithServer(const job::ExportJob& job, int unattended, const RequestedDays& stillRequested) {
  hostsvc::MessageBox(kTitle, MZ("Otwarcie połączenia FTP"), host::kStyleNotice);
  binding::CleanUp notice([] { hostsvc::CloseNotice(); });
  hostsvc::FtpSetup(host::kFtpSetupFirst, host::kFtpSetupSecond);
  const bool connected = Connect(job, unattended);
  notice.Run();
  if (!connected) return false;
  binding::CleanUp connection([] { hostsvc::FtpDisconnect(); });
  bool delivered = true;
  const bool fetched = SendPendingFiles(delivered) && FetchMissingDaysFile(job);
  connection.Run();
  // The chain's new requests never replace the days that this run could
  // not export: those stay requested beside them.
  if (fetched && !stillRequested.empty()) AddRequestedDays(stillRequested);
  return delivered;
}

int CountPendingFiles() {
  host::FindRecord record{};
  binding::CleanUp search([&record] { hostsvc::FindEnd(&record); });
  int pending = 0;
  int found = host::StatusWord(hostsvc::FindFirst(kUploadMask, &record, host::kFindFlags));
  for (; found == 0; found = host::StatusWord(hostsvc::FindNext(&record))) ++pending;
  search.Run();
  return found == host::kFindListingFailed ? -1 : pending;
}

}  // namespace kdwexport::transfer
