// The daily export run: every report day from the stored last-report day up
// to yesterday gets an export file of its own, then the days the chain asks
// for again, then the exchange with the chain's server.
#pragma once

#include "job/export_job.h"

namespace kdwexport::run {

// The body of the export command: the report days, the requested days, the
// FTP exchange and the final notice. `unattended` is 1 for the automatic run.
bool RunExport(job::ExportJob& job, int unattended);

}  // namespace kdwexport::run
