// Reports about damaged books files. They go into the host's message log as
// kind "books" (and to standard error when the host echoes), once per file
// in a run, so that a long scan over a damaged file does not repeat itself.
#include <set>

#include "host/books/table_store.h"
#include "host/host_internal.h"

namespace veldra::hostlib::books {
namespace {

std::set<std::string>& ReportedFiles() {
  static std::set<std::string> files;
  return files;
}

}  // namespace

void ReportBooksDamage(const std::string& utf8Text) { hostlib::detail::Show("books", "Księgi sklepu", utf8Text, 0); }

void ReportDamagedFileOnce(const std::string& path, const std::string& utf8Text) {
  if (ReportedFiles().insert(path).second) ReportBooksDamage(utf8Text);
}

void detail::ResetDamageReports() { ReportedFiles().clear(); }

}  // namespace veldra::hostlib::books
