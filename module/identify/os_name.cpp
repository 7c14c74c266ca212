#include "identify/os_name.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "binding/clean_up.h"
#include "binding/host_binding.h"
#include "binding/host_file.h"
#include "identify/os_name_detail.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace kdwexport::identify {
namespace {

constexpr char kSection[] = "DanePomocnicze";
constexpr char kKey[] = "OSName";
constexpr char kCommandFile[] = "systeminfo.bat";
constexpr char kReportFile[] = "systeminfo.txt";
constexpr int kNameRoom = 100;

using binding::HostFileHandle;

bool WriteCommandFile() {
  HostFileHandle file(kCommandFile, "wt");
  if (!file) return false;
  hostsvc::WriteFormatted(file.get(), "%s", "systeminfo.exe /FO CSV > systeminfo.txt /nh\n");
  return true;
}

// Reads the report tool's output as it is now; the tool runs on its own and
// may not have finished.
void ReadReport(char* buffer) {
  HostFileHandle report(kReportFile, "rt");
  if (!report) return;
  char line[512];
  while (hostsvc::ReadLine(report.get(), line, 511) != 0) {
    if (OsNameFromReportLine(line, buffer)) settings::WriteText(kSection, kKey, buffer);
    if (buffer[0] != '\0') break;
  }
}

void DetectWithReportTool(platform::ShellExecuteFunction execute, char* buffer) {
  if (!WriteCommandFile()) return;
  execute(nullptr, "open", kCommandFile, "", nullptr, 1);
  ReadReport(buffer);
}

}  // namespace

bool OsNameFromReportLine(char* line, char* buffer) {
  // The line end is no part of the last field: left on it, it would keep
  // that field's closing quote in the name.
  for (std::size_t n = std::strlen(line); n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'); --n)
    line[n - 1] = '\0';
  // Fields are separated by ','; consecutive separators give no empty field.
  for (char* field = std::strtok(line, ","); field != nullptr; field = std::strtok(nullptr, ",")) {
    if (std::strstr(field, "Windows") == nullptr) continue;
    // Without the enclosing quotes, at most 99 characters.
    const int inner = std::max(0, static_cast<int>(std::strlen(field)) - 2);
    hostsvc::CopyBounded(buffer, field + 1, std::min(inner, kNameRoom - 1));
    hostsvc::CleanLine(buffer);
    return true;
  }
  return false;
}

int ReadOsName(char* buffer) {
  if (!settings::ReadText(kSection, kKey, buffer, kNameRoom)) buffer[0] = '\0';
  // A run that could not read KDW.ini stops and makes no file with it.
  if (buffer[0] != '\0' || settings::FileUnreadable()) return 1;

  hostsvc::MessageBox("Uwaga", "Pobieranie danych o systemie operacyjnym", host::kStyleNotice);
  binding::CleanUp notice([] { hostsvc::CloseNotice(); });
  if (platform::LibraryHandle shell = platform::LoadSystemLibrary("Shell32.dll")) {
    binding::CleanUp library([shell] { platform::FreeSystemLibrary(shell); });
    if (auto execute =
            reinterpret_cast<platform::ShellExecuteFunction>(platform::LibraryFunction(shell, "ShellExecuteA")))
      DetectWithReportTool(execute, buffer);
    library.Run();
  }
  notice.Run();

  static_assert(sizeof kDefaultOsName <= kNameRoom);
  if (buffer[0] == '\0') std::memcpy(buffer, kDefaultOsName, sizeof kDefaultOsName);
  return 1;
}

}  // namespace kdwexport::identify
