// The daily export run: every report day from the stored last-report day up
// to yesterday gets an export file of its own.
#pragma once

#include "settings/export_job.h"

namespace veldra::exporting {

// A host date text: at most 11 characters in a 12-byte buffer, handled only
// through the host's date services.
inline constexpr int kHostDateRoom = 12;

// The body of the export command: the report days, the requested days, the
// FTP exchange and the final notice. `unattended` is 1 for the automatic run.
bool RunExport(settings::ExportJob& job, int unattended);

// Collects one report day and writes its export file. False when the file
// cannot be created.
bool ExportDay(settings::ExportJob& job, const char* reportDay);

// Fills `day` (12 bytes) with yesterday, the last day that a run exports:
// today is never exported.
char* Yesterday(char* day);

// Fills `stem` (room for 260 bytes) with the file name stem of `reportDay`:
// QTRW_<shop>_TW0001_<yyyymmdd>_<hhmmss>.
char* BuildExportFileName(char* stem, const char* reportDay);

}  // namespace veldra::exporting
