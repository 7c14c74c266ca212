// The host library's exports on Windows: every service of the contract's
// table, and the two host entries that the module takes directly (30005,
// 30007), by ordinal only (VELDRA.def, made from the same table).
//
// Each export is a jump through the service's cell, which holds the routine
// that the service's family provided (service_registry.h): the caller's
// arguments, return address and registers reach the routine unchanged,
// whatever its convention. The jumps of services that remove their own
// arguments carry the number of argument bytes in their symbol name
// (VeldraExport_MessageBox@12); that number is computed here from the
// service's declaration and must equal the one that the compiler gives the
// same declaration, or the library does not link (it links without the
// linker's matching of decorated and plain names).
//
// --without takes a service out of the export table (the module's lookup
// by ordinal then finds nothing); --bad-address fills an address service's
// cell with the routine that hands out an address that points nowhere.
#include <windows.h>

// The contract's service names, not the system's character-set macros.
#undef MessageBox

#include <cstdint>
#include <map>
#include <set>

#include "contract/host_services.h"
#include "host/host_internal.h"

namespace veldra::hostlib {
namespace {

// The bytes of arguments that a routine of the host's standard calling
// convention removes: every argument takes whole 4-byte words.
template <typename Function>
struct StdcallBytes {
  static constexpr bool kStdcall = false;
  static constexpr unsigned kBytes = 0;
};
template <typename Result, typename... Arguments>
struct StdcallBytes<Result(__attribute__((__stdcall__))*)(Arguments...)> {
  static constexpr bool kStdcall = true;
  static constexpr unsigned kBytes = (0u + ... + static_cast<unsigned>((sizeof(Arguments) + 3) / 4 * 4));
};

}  // namespace
}  // namespace veldra::hostlib

// The cells, and the exports as the compiler names them from each
// declaration (C names, in the contract's namespace for its types).
namespace veldra::host {
extern "C" {
#define VELDRA_DECLARE_EXPORT(ord, name, conv, ret, params, role) \
  void* VeldraCell_##name = nullptr;                              \
  ret conv VeldraExport_##name params;
VELDRA_HOST_SERVICES(VELDRA_DECLARE_EXPORT)
#undef VELDRA_DECLARE_EXPORT
void* VeldraCell_TranslateException = nullptr;
void* VeldraCell_DeferredImportHook = nullptr;
void VELDRA_CDECL VeldraExport_TranslateException(unsigned code, FaultDetails* details);
void* VELDRA_STDCALL VeldraExport_DeferredImportHook(unsigned notification, DelayLoadInfo* info);
}
}  // namespace veldra::host

namespace veldra::hostlib {
namespace {

// The jumps, named with the argument bytes computed above.
// Each jump has two names: VeldraJump_<name>, which the export list names,
// and VeldraExport_<name> as the compiler decorates the declaration above
// (with "@<bytes>" for the host's standard convention); the section is left
// for .text again, where DefineJumps itself lies.
#define VELDRA_JUMP(name, type)                                                                             \
  if constexpr (StdcallBytes<type>::kStdcall) {                                                             \
    __asm__ volatile(".section .text$veldra_exports,\"x\"\n\t.p2align 4\n\t.globl _VeldraJump_" #name       \
                     "\n\t.globl _VeldraExport_" #name "@%c0\n_VeldraJump_" #name ":\n_VeldraExport_" #name \
                     "@%c0:\n\tjmp *%c1\n\t.text" ::"i"(StdcallBytes<type>::kBytes),                        \
                     "i"(&host::VeldraCell_##name));                                                        \
  } else {                                                                                                  \
    __asm__ volatile(".section .text$veldra_exports,\"x\"\n\t.p2align 4\n\t.globl _VeldraJump_" #name       \
                     "\n\t.globl _VeldraExport_" #name "\n_VeldraJump_" #name ":\n_VeldraExport_" #name     \
                     ":\n\tjmp *%c0\n\t.text" ::"i"(&host::VeldraCell_##name));                             \
  }

__attribute__((used)) void DefineJumps() {
#define VELDRA_DEFINE_JUMP(ord, name, conv, ret, params, role) VELDRA_JUMP(name, host::service_type::name)
  VELDRA_HOST_SERVICES(VELDRA_DEFINE_JUMP)
#undef VELDRA_DEFINE_JUMP
  VELDRA_JUMP(TranslateException, host::ExceptionTranslator)
  VELDRA_JUMP(DeferredImportHook, host::DeferredImportHook)
}

// Each export referred to by its declaration: a name that the jumps above
// do not define fails the link.
struct Export {
  unsigned ordinal;
  void** cell;
  void* address;
};
const Export kExports[] = {
#define VELDRA_EXPORT_ENTRY(ord, name, conv, ret, params, role) \
  {ord, &host::VeldraCell_##name, reinterpret_cast<void*>(&host::VeldraExport_##name)},
    VELDRA_HOST_SERVICES(VELDRA_EXPORT_ENTRY)
#undef VELDRA_EXPORT_ENTRY
        {host::kExceptionTranslatorOrdinal, &host::VeldraCell_TranslateException,
         reinterpret_cast<void*>(&host::VeldraExport_TranslateException)},
    {host::kDeferredImportHookOrdinal, &host::VeldraCell_DeferredImportHook,
     reinterpret_cast<void*>(&host::VeldraExport_DeferredImportHook)},
};

// The library's export table, as the system loaded it.
struct ExportTable {
  DWORD* addresses = nullptr;  // relative addresses, by ordinal - base
  DWORD base = 0;
  DWORD count = 0;
  std::map<unsigned, DWORD> original;  // the exports' relative addresses at load
};

ExportTable& Table() {
  static ExportTable table;
  return table;
}

void ReadExportTable(HMODULE self) {
  auto* image = reinterpret_cast<BYTE*>(self);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(image + directory.VirtualAddress);
  ExportTable& table = Table();
  table.addresses = reinterpret_cast<DWORD*>(image + exports->AddressOfFunctions);
  table.base = exports->Base;
  table.count = exports->NumberOfFunctions;
  for (const Export& entry : kExports)
    if (entry.ordinal >= table.base && entry.ordinal - table.base < table.count)
      table.original[entry.ordinal] = table.addresses[entry.ordinal - table.base];
}

// Puts an export back, or takes it out (the system's lookup then answers
// that the library has no such entry).
void SetExported(unsigned ordinal, bool exported) {
  ExportTable& table = Table();
  const auto found = table.original.find(ordinal);
  if (found == table.original.end()) return;
  DWORD* cell = &table.addresses[ordinal - table.base];
  const DWORD wanted = exported ? found->second : 0;
  if (*cell == wanted) return;
  DWORD protection = 0;
  if (!::VirtualProtect(cell, sizeof *cell, PAGE_READWRITE, &protection)) return;
  *cell = wanted;
  ::VirtualProtect(cell, sizeof *cell, protection, &protection);
}

// The cells and the export table as the host options of this run want them.
void ApplyOptions() {
  const std::map<unsigned, void*>& routines = detail::ServiceTable();
  const HostOptions& options = detail::State().options;
  for (const Export& entry : kExports) {
    const auto routine = routines.find(entry.ordinal);
    *entry.cell = routine == routines.end() ? nullptr : routine->second;
    if (options.badAddresses.count(entry.ordinal) != 0 && detail::IsAddressService(entry.ordinal))
      *entry.cell = detail::BadAddressService(entry.ordinal);
    SetExported(entry.ordinal, options.without.count(entry.ordinal) == 0 && *entry.cell != nullptr);
  }
}

const bool kAppliedAtConfigure = detail::AtConfigure(&ApplyOptions);

}  // namespace
}  // namespace veldra::hostlib

// The families have provided their routines by the time the system reports
// the attach (the library's static objects are made before).
extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, void* /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    veldra::hostlib::ReadExportTable(self);
    veldra::hostlib::ApplyOptions();
  }
  return TRUE;
}
