// The six section writers of the export file, in file order.
#pragma once

#include <string>

#include "contract/host_services.h"
#include "job/export_job.h"
#include "platform/platform.h"

namespace kdwexport::exporting {

bool WriteInfoSection(host::HostFile* file, const job::ExportJob& job, const char* reportDay, const char* generatedAt,
                      const char* stem);
bool WriteTowSection(host::HostFile* file, const job::ExportJob& job);
bool WriteZakSection(host::HostFile* file, const job::ExportJob& job);
bool WriteSprSection(host::HostFile* file, const job::ExportJob& job);
bool WriteMagSection(host::HostFile* file, const job::ExportJob& job);
bool WriteBizSection(host::HostFile* file, const job::ExportJob& job);

// A local time as the INFO line carries it: "yyyy-mm-dd:hh:mm:ss".
void FormatTimestamp(char (&out)[20], const platform::LocalTime& time);

// An amount as it is to be formatted with "%.3f": a value that would print
// as a zero with a minus sign ("-0.000") is made an unsigned zero.
double UnsignedZero(double value);

// A text value for a field of a line: the format has no escaping, so '|', CR
// and LF, which would shift every later column for the receiver, become
// blanks.
std::string FieldText(const char* text);

// The unit code of the TOW line for a unit text as the host writes it.
int UnitCode(const char* unit);

}  // namespace kdwexport::exporting
