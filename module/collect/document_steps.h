// The inner steps of the collectors: the scan of one document's positions
// and the folding of one position or product card. The daily run calls only
// the entry points of collectors.h; these are declared for them and for the
// tests. The position scans are named after their headers' scans with the
// suffix `_dok` of the host's position tables (Tspr_dok); the disk-error
// messages of corrections and returns spell it "Dok" and stay as they are.
#pragma once

#include <cstdint>

#include "collect/record.h"
#include "job/export_job.h"

namespace kdwexport::collect {

// Sales: the positions of one invoice (811) or receipt (24) header.
int PrzegladajTspr_dok(job::ExportJob& job, int kind, uint32_t positionFile, const Record& header);
void AddSalePosition(job::ExportJob& job, const Record& header, const Record& position);

// Corrections: the positions of one correction header.
int PrzegladajKorekty_dok(job::ExportJob& job, const Record& header);

// Returns: the positions of one return header.
int PrzegladajZwrotyDoParag_dok(job::ExportJob& job, const Record& header);

// Purchases: the positions of one purchase document header.
int PrzegladajTzak_dok(job::ExportJob& job, int kind, uint32_t positionFile, const Record& header);

// Stock: one product card of warehouse `warehouse`; 1 when rows were
// appended, 0 when the product was neither sold nor bought.
int AddStockProduct(job::ExportJob& job, const char* reportDay, int16_t warehouse, const Record& card);
// The stock quantity (thousandths) of a card's product on the report day,
// and in `value` the stock value (host units, x10^4). A stock card that is
// there and cannot be read is recorded in `job` as the day's unreadable books.
int32_t StockFromCard(job::ExportJob& job, const char* reportDay, int16_t warehouse, const Record& card,
                      job::TenThousandths& value);

}  // namespace kdwexport::collect
