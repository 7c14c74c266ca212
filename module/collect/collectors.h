// The collectors: each reads one kind of the host's documents for a report
// day and folds it into the export job's tables.
#pragma once

#include <cstdint>

#include "job/export_job.h"

namespace kdwexport::collect {

// The tables of document headers that a day's collectors scan: purchases,
// invoices, receipts, corrections and returns. Books without any of them
// cannot be the shop's books.
inline constexpr int kHeaderTableCount = 5;

// Purchases: document kind 713 into ZAK and the day total WART_Z_CZ.
int PrzegladajTzak(job::ExportJob& job, const char* reportDay, int kind);
// Sales: invoices (811) or receipts (24) into SPR and the day totals.
int PrzegladajTspr(job::ExportJob& job, const char* reportDay, int kind);
// Corrections of invoices into SPR.
int PrzegladajKorekty(job::ExportJob& job, const char* reportDay);
// Returns to receipts off existing SPR rows.
int PrzegladajZwrotyDoParag(job::ExportJob& job, const char* reportDay);
// Product master data and stock into TOW and MAG. Always 0.
int ZbierzDaneTowMag(job::ExportJob& job, const char* reportDay);

}  // namespace kdwexport::collect
