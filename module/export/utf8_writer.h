// The line writer that puts a line of the host's texts into the export file
// as UTF-8.
#pragma once

#include "contract/host_services.h"

namespace kdwexport::exporting {

// Formats one line like printf, re-encodes it from Mazovia to UTF-8 and
// writes it through the host's formatted-write service. A line that cannot be
// processed is left out, with a message. False when the line is not in the
// file: left out, or not written by the host. A file that lacks a line is no
// whole day, so its day is not exported (the next run tries it again).
bool SaveInUTF(host::HostFile* file, const char* format, ...);

}  // namespace kdwexport::exporting
