/*
 * Compares the record length the host reports for each table with the one the module expects, and
 * words the message shown when the module refuses to load. CheckTableLayouts fills a list in the
 * module-wide state, and RegisterCommand refuses when its answer is above zero. A later
 * PluginNotice with a nonzero flag reaches ShowLoadRefusal, which picks its message from that same
 * state, so the size table appears only after a check has filled the list.
 */
#include "entry/layout_check.h"

#include <cstring>

#include "binding/host_binding.h"
#include "binding/mazovia.h"
#include "contract/host_tables.h"
#include "entry/lifecycle.h"

namespace kdwexport::entry {
namespace {

std::vector<LayoutMismatch>& MismatchList() { return binding::Module().mismatches; }

bool Listed(const char* name) {
  for (const LayoutMismatch& m : MismatchList())
    if (std::strcmp(m.tableName, name) == 0) return true;
  return false;
}

std::string OwnFileName() {
  const char* path = binding::Module().ownPath;
  // The last folder separator: a backslash, or a slash on POSIX systems.
  const char* backslash = std::strrchr(path, '\\');
  const char* slash = std::strrchr(path, '/');
  // The later separator wins: in C:\a/b.dll the slash at index 4 lies behind the backslash at 2,
  // so the name is b.dll. With no separator the whole path is the name.
  if (backslash != nullptr && (slash == nullptr || backslash > slash)) slash = backslash;
  return slash != nullptr ? slash + 1 : path;
}

}  // namespace

int CheckTableLayouts() {
  // The tables that the collectors read, in check order.
  for (const host::tables::TableInfo& table : host::tables::kTables) {
    const host::TableDescriptor* descriptor = hostsvc::GetTableDescriptor(table.number);
    // A table without a descriptor counts as size 0, which LayoutRefusalText shows as "brak".
    const int32_t hostSize = descriptor != nullptr ? descriptor->recordLength : 0;
    if (hostSize == table.recordLength) continue;
    // Entries outlive the call, so a repeated check adds no second row; a table listed earlier
    // keeps the host size first recorded.
    if (!Listed(table.name))
      MismatchList().push_back({static_cast<uint32_t>(table.recordLength), hostSize, table.name});
  }
  return static_cast<int>(MismatchList().size());
}

const std::vector<LayoutMismatch>& Mismatches() { return MismatchList(); }

std::string LayoutRefusalText() {
  std::string text = MZ("Rozmiary rekordów niektórych tabel nie zgadzają się\nmiędzy programem a wtyczką ");
  text += std::string("\"") + kPluginTitle + "\":\n\n\x01tl18l33\x01TABELA\tWE WTYCZCE\tW PROGRAMIE\n";
  for (const LayoutMismatch& m : MismatchList()) {
    text += std::string("\x01tp25p40\x01") + m.tableName + "\t" + std::to_string(m.moduleSize) + "\t" +
            (m.hostSize == 0 ? std::string("brak") : std::to_string(m.hostSize)) + "\n";
  }
  text += MZ("\nModuł wtyczki \x02");
  text += OwnFileName() + "\x01" + MZ("\nNIE zostanie załadowany!");
  return text;
}

void ShowLoadRefusal() {
  // Tested first because Initialise returns before RegisterCommand when the translator is missing,
  // so that attempt compares no tables.
  if (binding::Module().translatorMissing) {
    hostsvc::FormattedMessageBox("STOP!!!", host::kStyleRefusal,
                                 MZ("Program nie udostępnia obsługi błędów (wpis 30005),\n"
                                    "bez której moduł \"%s\" nie może bezpiecznie pracować.\n\n"
                                    "Zainstaluj aktualizację programu wraz z modułem \"%s\".\n\n"
                                    "MODUŁ NIE ZOSTANIE ZAŁADOWANY!!!\n"),
                                 kPluginTitle, kPluginTitle);
    return;
  }
  if (!MismatchList().empty()) {
    hostsvc::MessageBox("STOP!!!", LayoutRefusalText().c_str(), host::kStyleRefusal);
    return;
  }
  // Reached with an empty list, as when RegisterCommand refuses over the build date or interface
  // number before it checks the tables.
  hostsvc::FormattedMessageBox("STOP!!!", host::kStyleRefusal,
                               MZ("Moduł \"%s\" i program występują w różnych wersjach!\n\n"
                                  "Został zakualizowany tylko program albo tylko moduł,\n"
                                  "a nie oba jednocześnie! Aby naprawić tę sytuację\n"
                                  "zainstaluj aktualizację programu wraz z modułem \"%s\".\n\n"
                                  "MODUŁ NIE ZOSTANIE ZAŁADOWANY!!!\n"),
                               kPluginTitle, kPluginTitle);
}

}  // namespace kdwexport::entry
