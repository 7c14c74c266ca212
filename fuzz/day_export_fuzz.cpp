// Damaged books through a whole day's export: the input is cut at every
// "\n--\n" into the record files that 5 January 2024 reads (headers,
// positions, product and stock cards); whatever they hold, the day's export
// ends, writes its file or says why not, and nothing else happens.
#include <string_view>

#include "export/day_export.h"
#include "fuzz/fuzz_host.h"
#include "job/export_job.h"

using namespace kdwexport;

namespace {

// The files of the books, in the order the pieces of the input fill them.
const char* const kFiles[] = {"u713.UNR", "u811.UNR", "u24.UNR",  "u103.UNR", "u69.UNR",  "u3.UNR",
                              "f1.FAK",   "f1.PAR",   "f2.FAK",   "f2.PAR",   "f3.FAK",   "f3.PAR",
                              "f4.FAK",   "f4.PAR",   "f5.PAR",   "f6.PAR",   "p1.PZK",   "p2.PZK",
                              "p3.PZK",   "p4.PZK",   "g1.MGR",   "g2.MGR",   "k1_1.KAR", "k1_2.KAR",
                              "k1_3.KAR", "k1_4.KAR", "k2_1.KAR", "k2_2.KAR", "GRUPY.TXT"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  const std::filesystem::path books = fuzzing::Scratch() / "books";
  std::error_code ignored;
  std::filesystem::remove_all(books, ignored);
  std::filesystem::create_directories(books);
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const char* name : kFiles) {
    const std::size_t cut = input.find("\n--\n");
    const std::string_view piece = input.substr(0, cut);
    fuzzing::WriteBytes(books / name, reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
    if (cut == std::string_view::npos) break;
    input.remove_prefix(cut + 4);
  }
  fuzzing::FreshHost();
  job::ExportJob job;
  exporting::ExportDay(job, "05.01.2024");
  return 0;
}
