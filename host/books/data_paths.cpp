// Tables: the paths of the host data files (52311, 52312). A file number N
// with letter code L and extension E names "<L><N><E>" in the books folder
// (u24.UNR, f17.PAR, g0.MGR); a product P of warehouse W names
// "<L><W>_<P><E>" (k1_15.KAR). The name template that the callers pass is
// the host's own and does not change the names of these books.
//
// The path is the file system's name of the file: the host hands it back to
// its own scans and nothing else reads it.
#include <cstring>

#include "host/books/books_layout.h"
#include "host/books/table_store.h"
#include "host/service_registry.h"
#include "host/system/system.h"
#include "host/veldra_host.h"

namespace veldra::hostlib::books {
namespace {

constexpr std::size_t kPathRoom = host::tables::kPathRoom;  // the callers' path buffers, terminator included

// A path that is too long for the buffer is written relative to the current
// folder when that fits; otherwise the buffer is left empty, which reads as
// a missing file, and the host says why.
void WritePath(char* buffer, const std::string& path) {
  if (!buffer) return;
  const std::string written = PathInRoom(path);
  if (written.empty())
    ReportDamagedFileOnce(path, "Ścieżka pliku ksiąg jest dłuższa niż 259 znaków i nie może być użyta: " + path);
  std::memcpy(buffer, written.c_str(), written.size() + 1);
}

char* VELDRA_STDCALL DataFilePath(char* path, int fileNumber, const char* /*nameTemplate*/, const char* extension,
                                  int letter) {
  WritePath(path,
            BooksFile(veldra::books::DataFileName(static_cast<char>(letter), fileNumber, extension ? extension : "")));
  return path;
}

char* VELDRA_STDCALL ProductDataFilePath(int product, int warehouse, char* path, const char* /*nameTemplate*/,
                                         const char* extension, int letter, int /*kind*/) {
  WritePath(path, BooksFile(veldra::books::ProductFileName(static_cast<char>(letter), warehouse, product,
                                                           extension ? extension : "")));
  return path;
}

}  // namespace

std::string BooksFolder() { return Options().books; }

std::string PathInRoom(const std::string& path) {
  std::string written = path;
  if (written.size() >= kPathRoom) {
    const std::string relative = system::RelativePath(path);
    if (!relative.empty()) written = relative;
  }
  if (written.size() >= kPathRoom) written.clear();
  return written;
}

std::string BooksFile(const std::string& name) {
  const std::string folder = BooksFolder();
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

VELDRA_PROVIDE_SERVICE(DataFilePath, &DataFilePath);
VELDRA_PROVIDE_SERVICE(ProductDataFilePath, &ProductDataFilePath);

}  // namespace veldra::hostlib::books
