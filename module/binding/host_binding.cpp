#include "binding/host_binding.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "binding/mazovia.h"
#include "binding/module_state.h"
#include "platform/platform.h"

namespace kdwexport::binding {
namespace {

std::string EntryText(EntryIdentifier id) {
  if (IsOrdinal(id)) return std::to_string(id);
  return reinterpret_cast<const char*>(id);
}

std::string ModuleText(const char* given) {
  if (given != nullptr) return given;
  // The path as the system reported it when the library was attached.
  const std::string path = Module().ownPath[0] != '\0' ? Module().ownPath : platform::OwnModulePath();
  return path.empty() ? "<nieznany>" : path.substr(0, 299);
}

// The box must not depend on the binding it reports on: the conversion is
// looked up directly, and when the host lacks it the text stays as it is.
void ConvertForSystemBox(std::string& text) {
  void* address = platform::EntryAddress(Module().hostLibrary, host::ordinal::ConvertCodePage);
  if (address == nullptr) return;
  auto convert = reinterpret_cast<host::service_type::ConvertCodePage>(address);
  convert(text.data(), text.data(), host::kCodePageMazovia, host::kCodePageWindows);
}

// The markup bytes are the host's; the system's box would show them as
// they are.
void ReplaceMarkupBytes(std::string& text) {
  for (char& c : text)
    if (c == '\x01') c = ' ';
  for (char& c : text)
    if (c == '\x02') c = ' ';
}

// The box's text in the Windows code page. Only the module's own texts are
// converted from Mazovia: the module's path is the system's, already in the
// Windows code page, and goes in as it is (converted, a path with Polish
// letters would be shown garbled).
std::string MissingEntryText(EntryIdentifier id, const char* moduleText) {
  std::string before = "W module \x02";
  std::string after = "\x01\nbrak wpisu \x02" + EntryText(id) + MZ("\x01\nWywołano z wtyczki \x02") + kPluginTitle +
                      MZ("\x01.\n\nBłąd ten można zignorować lecz dalsza praca\n"
                         "programu w tych warunkach może być niebezpieczna.\n\n"
                         "Konieczna jest aktualizacja programu!");
  std::string path = ModuleText(moduleText);
  ReplaceMarkupBytes(before);
  ReplaceMarkupBytes(after);
  ReplaceMarkupBytes(path);
  ConvertForSystemBox(before);
  ConvertForSystemBox(after);
  return before + path + after;
}

}  // namespace

MissingHostService::MissingHostService(EntryIdentifier id)
    : std::runtime_error("host service " + EntryText(id) + " is missing"), identifier_(id) {}

bool IgnoreAllMissing() { return Module().ignoreAllMissing; }

Binding BindEntry(EntryIdentifier id, void** address) {
  const platform::LibraryHandle library = Module().hostLibrary;
  *address = IsOrdinal(id) ? platform::EntryAddress(library, static_cast<unsigned>(id))
                           : platform::EntryAddress(library, reinterpret_cast<const char*>(id));
  if (*address != nullptr) return Binding::kHost;
  if (!ReportMissingEntry(id)) return Binding::kEmpty;
  return FallbackIndex(id) >= 0 ? Binding::kFallback : Binding::kEmpty;
}

bool ReportMissingEntry(EntryIdentifier id, const char* moduleText) {
  if (Module().ignoreAllMissing) return true;
  const std::string text = MissingEntryText(id, moduleText);
  std::string title = MZ("POWAŻNY BŁĄD WTYCZKI");
  ConvertForSystemBox(title);
  for (;;) {
    switch (platform::ShowSystemBox(text.c_str(), title.c_str())) {
      case host::kAnswerRetry:
        continue;  // the same box again; the lookup is not repeated
      case host::kAnswerIgnore:
        Module().ignoreAllMissing = true;
        return true;
      default:
        return false;
    }
  }
}

int FallbackIndex(EntryIdentifier id) {
  if (!IsOrdinal(id)) {
    const char* name = reinterpret_cast<const char*>(id);
    const char* at = std::strrchr(name, '@');
    if (at == nullptr || !std::isdigit(static_cast<unsigned char>(at[1]))) return 0;
    unsigned long number = 0;
    for (const char* p = at + 1; std::isdigit(static_cast<unsigned char>(*p)) && number < 1000; ++p)
      number = number * 10 + static_cast<unsigned long>(*p - '0');
    const unsigned long k = number / 4;
    return k <= 14 ? static_cast<int>(k) : -1;
  }
  const unsigned r = static_cast<unsigned>(id % 100);
  if (r == 99) return 0;
  if (r % 4 != 0 || r > 56) return -1;
  return static_cast<int>(r / 4);
}

namespace detail {

void RaiseEmptyEntry(EntryIdentifier id) { throw MissingHostService(id); }

}  // namespace detail
}  // namespace kdwexport::binding
