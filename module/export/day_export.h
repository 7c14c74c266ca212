// One report day's export: the collectors fill the day tables, the writers
// write the day's export file.
#pragma once

#include "job/export_job.h"

namespace kdwexport::exporting {

// Collects one report day and writes its export file. False when the file
// cannot be created.
bool ExportDay(job::ExportJob& job, const char* reportDay);

// Fills `stem` (room for 260 bytes) with the file name stem of `reportDay`:
// QTRW_<shop>_TW0001_<yyyymmdd>_<hhmmss>.
char* BuildExportFileName(char* stem, const char* reportDay);

}  // namespace kdwexport::exporting
