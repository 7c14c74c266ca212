// One report day's export: the collectors fill the day tables, the writers
// write the day's export file.
#pragma once

#include "job/export_job.h"

namespace kdwexport::exporting {

// Collects one report day and writes its export file. False when the day
// was not exported: its file could not be created or written whole, or its
// books could not be read (each reported in its own message), or the text
// is no day at all, which sets `*noSuchDay` and shows nothing.
bool ExportDay(job::ExportJob& job, const char* reportDay, bool* noSuchDay = nullptr);

// Fills `stem` (room for 260 bytes) with the file name stem of `reportDay`:
// QTRW_<shop>_TW0001_<yyyymmdd>_<hhmmss>.
char* BuildExportFileName(char* stem, const char* reportDay);

}  // namespace kdwexport::exporting
