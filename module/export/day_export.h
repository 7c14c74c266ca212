// One report day's export: the collectors fill the day tables, the writers
// write the day's export file.
#pragma once

#include "job/export_job.h"

namespace kdwexport::exporting {

// Why a report day got no export file, or that it got one.
enum class DayOutcome {
  kExported,
  kNoSuchDay,          // the text is no day at all; nothing is shown
  kFileNotWritten,     // its file could not be created or written whole
  kBooksUnreadable,    // a books file of the day is there and could not be read
  kBooksUnreachable,   // none of the header tables is there: no books at all
  kSettingsUnreadable  // KDW.ini is there and could not be read
};

// Collects one report day and writes its export file. False when the day
// was not exported (each reason but kNoSuchDay reported in its own message);
// `*outcome`, when given, says why.
bool ExportDay(job::ExportJob& job, const char* reportDay, DayOutcome* outcome = nullptr);

// Fills `stem` (room for 260 bytes) with the file name stem of `reportDay`:
// QTRW_<shop>_TW0001_<yyyymmdd>_<hhmmss>.
char* BuildExportFileName(char* stem, const char* reportDay);

}  // namespace kdwexport::exporting
