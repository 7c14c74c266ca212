// The host's exception translator, kept for the thread that initialised the
// module, and what ended an entry point, kept until it is handed to it.
#include "platform/translator.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace kdwexport::platform {
namespace {

host::ExceptionTranslator g_translator = nullptr;

// What ended the entry point, from the moment it is met until the translator
// has it. The translator gets pointers into this: the cells stay as they are
// until the next stop.
struct KeptStop {
  bool kept = false;
  unsigned code = 0;
  host::FaultRecord record{};
  bool withContext = false;
  alignas(16) unsigned char context[detail::kContextRoom] = {};
  char reason[256] = {};
};
KeptStop g_stop;

}  // namespace

void InstallExceptionTranslator(host::ExceptionTranslator translator) { g_translator = translator; }

host::ExceptionTranslator detail::Translator() { return g_translator; }

void detail::KeepFault(unsigned code, const host::FaultRecord& record, const void* context, std::size_t size) {
  g_stop.kept = true;
  g_stop.code = code;
  g_stop.record = record;
  g_stop.record.next = nullptr;
  g_stop.withContext = context != nullptr && size <= sizeof g_stop.context;
  if (g_stop.withContext) std::memcpy(g_stop.context, context, size);
}

void detail::ForgetStop() { g_stop = KeptStop{}; }

void KeepStopReason(const char* what) {
  g_stop.kept = true;
  g_stop.code = host::kModuleStopped;
  std::snprintf(g_stop.reason, sizeof g_stop.reason, "%s", what != nullptr ? what : "");
  g_stop.record = host::FaultRecord{};
  g_stop.record.code = host::kModuleStopped;
  g_stop.record.parameterCount = 1;
  g_stop.record.parameters[0] = reinterpret_cast<std::uintptr_t>(g_stop.reason);
  g_stop.withContext = false;
}

void HandStopToHost() {
  if (!g_stop.kept) return;
  g_stop.kept = false;
  if (g_translator == nullptr) return;
  host::FaultDetails details{&g_stop.record, g_stop.withContext ? g_stop.context : nullptr};
  g_translator(g_stop.code, &details);
}

}  // namespace kdwexport::platform
