// The host's FTP services: set-up, connect, transfer, rename, change folder
// and disconnect, all on the one session of ftp_session.h.
//
// Arguments the module passes whose meaning is the host's:
// - FtpSetup(a, b): prepares the FTP client and closes any earlier session;
//   both words are accepted as the host's format and not used. 0 always.
// - FtpConnect(..., passive, interactive, waitLimit): passive non-zero selects
//   passive mode, zero active mode; waitLimit is in seconds and bounds each
//   wait for the server (0: the host's default stall limit, 60 seconds unless --stall-limit says otherwise);
//   interactive is accepted and not used: the host never asks the user anything during an exchange, so a run
//   without a user cannot hang.
// - FtpTransfer(local, remote, direction, binary, overwrite): direction 0
//   sends `local` under `remote` into the session's folder (an existing
//   remote file of that name is replaced); direction 1 fetches `remote` from
//   the session's folder into the current folder under `local`, or under
//   `remote` when `local` is empty, replacing an existing local file only
//   when overwrite is non-zero. binary 0 selects an ASCII transfer.
// - FtpChangeFolder(folder, flags): enters the folder (it must exist); flags
//   are accepted and not used.
#include <cstdint>

#include "host/fault_injection.h"
#include "host/ftp/ftp_session.h"
#include "host/host_internal.h"
#include "host/service_registry.h"
#include "host/veldra_host.h"
#if !defined(_WIN32)
#include "host/ftp/curl_library.h"
#endif

namespace veldra::hostlib::ftp {

namespace {

std::string Text(const char* text) { return text != nullptr ? text : ""; }

int VELDRA_STDCALL Setup(int, int) {
  TheSession().Disconnect();
  return 0;
}

int VELDRA_STDCALL Connect(const char* server, const char* user, const char* password, const char* uploadFolder,
                           uint32_t passive, int /*interactive*/, int32_t waitLimit) {
  ConnectSettings settings;
  settings.server = Text(server);
  settings.user = Text(user);
  settings.password = Text(password);
  settings.uploadFolder = Text(uploadFolder);
  settings.passive = passive != 0;
  settings.waitLimitSeconds = waitLimit > 0 ? waitLimit : 0;
  if (faults::Fails(faults::Operation::kFtp)) return 1;
  return TheSession().Connect(settings) ? 0 : 1;
}

int VELDRA_STDCALL Transfer(const char* local, const char* remote, int direction, int binary, int overwrite) {
  Session& session = TheSession();
  if (faults::Fails(faults::Operation::kFtp)) return 1;
  if (direction == host::kFtpUpload) return session.Upload(Text(local), Text(remote), binary != 0) ? 0 : 1;
  if (direction != host::kFtpDownload) return 1;
  const std::string target = Text(local).empty() ? Text(remote) : Text(local);
  return session.Download(Text(remote), target, binary != 0, overwrite != 0) ? 0 : 1;
}

int VELDRA_STDCALL Rename(const char* from, const char* to) {
  if (faults::Fails(faults::Operation::kFtp)) return 0;
  return TheSession().Rename(Text(from), Text(to)) ? 1 : 0;
}

int VELDRA_STDCALL ChangeFolder(const char* folder, int) {
  if (faults::Fails(faults::Operation::kFtp)) return 1;
  return TheSession().ChangeFolder(Text(folder)) ? 0 : 1;
}

int VELDRA_STDCALL Disconnect() {
  TheSession().Disconnect();
  return 0;
}

}  // namespace

VELDRA_PROVIDE_SERVICE(FtpSetup, &Setup);
VELDRA_PROVIDE_SERVICE(FtpConnect, &Connect);
VELDRA_PROVIDE_SERVICE(FtpTransfer, &Transfer);
VELDRA_PROVIDE_SERVICE(FtpRename, &Rename);
VELDRA_PROVIDE_SERVICE(FtpChangeFolder, &ChangeFolder);
VELDRA_PROVIDE_SERVICE(FtpDisconnect, &Disconnect);

}  // namespace veldra::hostlib::ftp
