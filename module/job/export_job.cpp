#include "job/export_job.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "binding/clean_up.h"
#include "binding/host_binding.h"
#include "settings/settings.h"

namespace kdwexport::job {

void ReleaseTableBlock(void* block) {
  if (block != nullptr) hostsvc::Release(block);
}

void* GrowTableBlock(void* block, uint32_t bytes) {
  void* grown = hostsvc::Resize(block, bytes);
  if (grown != nullptr) return grown;
  ReleaseTableBlock(block);
  hostsvc::FatalError(host::kFatalOutOfTableMemory);
  // The host's fatal-error service does not return; a replacement that does
  // (a missing service ignored by the user) must not let the run go on with
  // no table.
  throw std::runtime_error("the host's fatal-error service returned");
}

ExportJob::ExportJob() {
  settings::LoadExportSettings(*this);
  settings::LoadFtpSettings(*this);
}

// Runs also while an exception leaves the run.
ExportJob::~ExportJob() noexcept(false) {
  binding::ReleaseFromDestructor([this] { Clear(); });
}

void ExportJob::Clear() {
  tow.Clear();
  zak.Clear();
  spr.Clear();
  mag.Clear();
  WART_Z_CZ = WART_S_CZ = WART_S_CS = WART_PAR = 0;
  ILOSC_PAR = ILOSC_PLU = 0;
  unreadableBooks[0] = 0;
}

void ExportJob::NoteUnreadableBooks(const char* path) {
  if (unreadableBooks[0] == 0)
    std::snprintf(unreadableBooks, sizeof unreadableBooks, "%s", path != nullptr ? path : "");
}

SprRow* ExportJob::FindSpr(uint32_t id) const {
  for (SprRow& row : spr)
    if (row.ID_TOW == id) return &row;
  return nullptr;
}

ZakRow* ExportJob::FindZak(uint32_t id, const char* nip) const {
  for (ZakRow& row : zak)
    if (row.ID_TOW == id && std::strcmp(row.NIP, nip) == 0) return &row;
  return nullptr;
}

ZakRow* ExportJob::FindZak(uint32_t id) const {
  for (ZakRow& row : zak)
    if (row.ID_TOW == id) return &row;
  return nullptr;
}

}  // namespace kdwexport::job
