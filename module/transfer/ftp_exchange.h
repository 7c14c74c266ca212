// The FTP exchange at the end of every run: pending export files up, the
// missing-days file down.
#pragma once

#include <cstddef>

#include "job/export_job.h"
#include "transfer/missing_days.h"

namespace kdwexport::transfer {

// The mask of pending export files in the current folder.
inline constexpr const char* kUploadMask = "QTRW*.DAT";

// Sends every pending export file and fetches the missing-days file.
// `unattended` is 1 for the automatic run. `stillRequested` are the days
// that the local missing-days file still requests because this run could
// not export them: once a new file was fetched over it, they are requested
// in it as well. True when every pending file was delivered (none is left
// here); false when the connection, a transfer or a rename failed, or when
// the folder could not be listed.
bool ExchangeWithServer(const job::ExportJob& job, int unattended, const RequestedDays& stillRequested = {});

// The export files of the upload mask that wait here for the next exchange;
// -1 when the folder could not be listed.
int CountPendingFiles();

// The remote name under which a file is sent: everything from its last '.'
// replaced by ".TMP" (a name without '.' is used unchanged).
void TemporaryRemoteName(char* dest, std::size_t room, const char* name);

// Shows the host's formatted message box: owner 0, `title`, `format`,
// `style` and the remaining arguments as the format's list.
int ShowFormattedMessage(const char* title, const char* format, int style, ...);

}  // namespace kdwexport::transfer
