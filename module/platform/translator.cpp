// The host's exception translator: kept for the thread that initialised the
// module, and told of every error that ends an entry point.
#include "platform/translator.h"

#include <cstdint>

#include "platform/platform.h"

namespace kdwexport::platform {
namespace {

host::ExceptionTranslator g_translator = nullptr;

}  // namespace

void InstallExceptionTranslator(host::ExceptionTranslator translator) { g_translator = translator; }

host::ExceptionTranslator detail::Translator() { return g_translator; }

void ReportModuleStopped(const char* what) {
  if (g_translator == nullptr) return;
  host::FaultRecord record{};
  record.code = host::kModuleStopped;
  record.parameterCount = 1;
  record.parameters[0] = reinterpret_cast<std::uintptr_t>(what != nullptr ? what : "");
  host::FaultDetails details{&record, nullptr};
  g_translator(host::kModuleStopped, &details);
}

}  // namespace kdwexport::platform
