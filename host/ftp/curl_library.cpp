#include "host/ftp/curl_library.h"

#include <iostream>
#include <mutex>
#include <string>

#include "host/system/system.h"

namespace veldra::hostlib::ftp {
namespace {

// The library's file name of the ABI this host is built against.
constexpr char kLibrary[] = "libcurl.so.4";

struct Library {
  std::once_flag loaded;
  std::once_flag initialised;
  CurlFunctions functions;
  bool found = false;   // the library with every function the session calls
  bool usable = false;  // and initialised
};

Library& TheLibrary() {
  static Library library;
  return library;
}

template <typename Function>
bool Resolve(system::ModuleHandle library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(system::ModuleEntry(library, 0, name));
  return function != nullptr;
}

// Loads the library and looks its functions up; kept for the rest of the
// process, as a linked library would be.
void Load(Library& library) {
  std::string error;
  system::ModuleHandle loaded = system::LoadModule(kLibrary, error);
  if (!loaded) {
    std::cerr << "veldra-host: FTP is not available: " << error << "\n";
    return;
  }
  CurlFunctions& f = library.functions;
  library.found =
      Resolve(loaded, "curl_global_init", f.global_init) && Resolve(loaded, "curl_easy_init", f.easy_init) &&
      Resolve(loaded, "curl_easy_setopt", f.easy_setopt) && Resolve(loaded, "curl_easy_perform", f.easy_perform) &&
      Resolve(loaded, "curl_easy_reset", f.easy_reset) && Resolve(loaded, "curl_easy_cleanup", f.easy_cleanup) &&
      Resolve(loaded, "curl_easy_strerror", f.easy_strerror) && Resolve(loaded, "curl_slist_append", f.slist_append) &&
      Resolve(loaded, "curl_slist_free_all", f.slist_free_all);
  if (!library.found) std::cerr << "veldra-host: FTP is not available: " << kLibrary << " lacks functions\n";
}

void EnsureLoaded(Library& library) {
  std::call_once(library.loaded, [&library] { Load(library); });
}

}  // namespace

// Initialised by its first user, never by the loading thread: libcurl's
// initialisation registers clean-ups for the end of the process, which must
// not meet an initialisation still under way.
const CurlFunctions* Curl() {
  Library& library = TheLibrary();
  EnsureLoaded(library);
  std::call_once(library.initialised, [&library] {
    library.usable = library.found && library.functions.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (library.found && !library.usable) std::cerr << "veldra-host: FTP is not available: libcurl does not start\n";
  });
  return library.usable ? &library.functions : nullptr;
}

}  // namespace veldra::hostlib::ftp
