#pragma once

namespace kdwexport::identify {

// Looks at one line of the report tool's comma-separated output: the first
// field that holds "Windows", without its enclosing quotes, goes into
// `buffer` (100 bytes). True when a field was taken (the buffer may still be
// empty after the host's clean-up).
bool OsNameFromReportLine(char* line, char* buffer);

}  // namespace kdwexport::identify
