#include "entry/layout_check.h"

#include <cstring>

#include "binding/host_binding.h"
#include "binding/mazovia.h"
#include "entry/lifecycle.h"

namespace kdwexport::entry {
namespace {

struct CheckedTable {
  const char* name;
  int number;
  uint32_t moduleSize;
};

// The tables that the collectors read, in check order.
constexpr CheckedTable kCheckedTables[] = {
    {"Tspr", 44, 984},    {"Tspr_dok", 45, 298},    {"Tspr_kor", 46, 736}, {"Tspr_kor_dok", 47, 256},
    {"P_zwrot", 99, 675}, {"p_zwrot_dok", 41, 242}, {"k9", 49, 1024},      {"k11", 51, 435},
    {"w3", 48, 210},      {"Tzak", 52, 901},        {"Tzak_dok", 53, 626},
};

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
  if (backslash != nullptr && (slash == nullptr || backslash > slash)) slash = backslash;
  return slash != nullptr ? slash + 1 : path;
}

}  // namespace

int CheckTableLayouts() {
  for (const CheckedTable& table : kCheckedTables) {
    const host::TableDescriptor* descriptor = hostsvc::GetTableDescriptor(table.number);
    const int32_t hostSize = descriptor != nullptr ? descriptor->recordLength : 0;
    if (hostSize == static_cast<int32_t>(table.moduleSize)) continue;
    if (!Listed(table.name)) MismatchList().push_back({table.moduleSize, hostSize, table.name});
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
  constexpr int kRefusalStyle = 0xC001;
  if (!MismatchList().empty()) {
    hostsvc::MessageBox("STOP!!!", LayoutRefusalText().c_str(), kRefusalStyle);
    return;
  }
  hostsvc::FormattedMessageBox("STOP!!!", kRefusalStyle,
                               MZ("Moduł \"%s\" i program występują w różnych wersjach!\n\n"
                                  "Został zakualizowany tylko program albo tylko moduł,\n"
                                  "a nie oba jednocześnie! Aby naprawić tę sytuację\n"
                                  "zainstaluj aktualizację programu wraz z modułem \"%s\".\n\n"
                                  "MODUŁ NIE ZOSTANIE ZAŁADOWANY!!!\n"),
                               kPluginTitle, kPluginTitle);
}

}  // namespace kdwexport::entry
