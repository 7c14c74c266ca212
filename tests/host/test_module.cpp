// A stand-in module for the host program's tests: it finds the host library
// the way the export module does and behaves as its host arguments ask:
//   refuse            PluginInit refuses
//   throw             the menu command raises std::runtime_error
//   fatal             the menu command calls the fatal-error service (1315)
//   -wh=exp_korvalen  the automatic run instead of the menu command
// It leaves marks in the current folder: "notice-<flag>", "menu" (with the
// search path), "auto", "unloaded".
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include "contract/host_services.h"

namespace {

using namespace veldra::host;

void* ServiceAddress(unsigned ordinal) {
  void* library = ::dlopen("libVELDRA.so", RTLD_NOW | RTLD_NOLOAD);
  if (!library) return nullptr;
  auto lookup = reinterpret_cast<ServiceLookup>(::dlsym(library, kServiceLookupName));
  ::dlclose(library);
  return lookup ? lookup(ordinal) : nullptr;
}

#define SERVICE(Name) (reinterpret_cast<service_type::Name>(ServiceAddress(ordinal::Name)))

bool HasArgument(const char* wanted) {
  const int count = *SERVICE(ArgumentCount)();
  char** vector = *SERVICE(ArgumentVector)();
  for (int i = 0; i < count; ++i)
    if (std::strcmp(vector[i], wanted) == 0) return true;
  return false;
}

void Mark(const std::string& name, const std::string& text = std::string()) { std::ofstream(name) << text; }

int MenuCommand() {
  if (HasArgument("throw")) throw std::runtime_error("broken on purpose");
  if (HasArgument("fatal")) SERVICE(FatalError)(1315);
  const char* path = std::getenv("PATH");
  Mark("menu", path ? path : "");
  return 0;
}

char kTitle[] = "Test module";
CommandDescriptor descriptor{0x42D30000, kTitle, 32522, &MenuCommand, 0, 1};

}  // namespace

extern "C" int PluginInit(void* host, char* name) {
  if (!host) {
    SERVICE(UnregisterCommand)(32522);
    Mark("unloaded");
    return 0;
  }
  if (name) std::strcpy(name, kTitle);
  if (HasArgument("refuse")) return -1;
  if (HasArgument("-wh=exp_korvalen")) return 0;
  SERVICE(RegisterCommand)(&descriptor);
  descriptor.registrationState = 0;
  return 0;
}

extern "C" int PluginNotice(int flag) {
  Mark("notice-" + std::to_string(flag));
  if (flag) SERVICE(MessageBox)("STOP!!!", "Refused on purpose", 0xC001);
  return 0;
}

extern "C" int PluginAutoRun() {
  Mark("auto");
  return 0;
}
