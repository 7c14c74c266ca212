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
  missingHeaderTables = 0;
  firstMissingHeaderTable[0] = 0;
  sprRowOf_.clear();
  zakRowsOf_.clear();
  sprIndexed_ = zakIndexed_ = 0;
}

void ExportJob::NoteUnreadableBooks(const char* path) {
  if (unreadableBooks[0] == 0)
    std::snprintf(unreadableBooks, sizeof unreadableBooks, "%s", path != nullptr ? path : "");
}

void ExportJob::NoteMissingHeaderTable(const char* path) {
  if (missingHeaderTables++ == 0)
    std::snprintf(firstMissingHeaderTable, sizeof firstMissingHeaderTable, "%s", path != nullptr ? path : "");
}

// Rows are only ever appended, or all removed at once; a table that holds
// fewer rows than were indexed was emptied, and is indexed afresh. The ids
// are copied out of the packed rows, where they are not aligned.
void ExportJob::IndexNewRows() const {
  if (spr.count < sprIndexed_) sprRowOf_.clear(), sprIndexed_ = 0;
  for (; sprIndexed_ < spr.count; ++sprIndexed_) {
    const uint32_t id = spr.rows[sprIndexed_].ID_TOW;
    sprRowOf_.emplace(id, sprIndexed_);
  }
  if (zak.count < zakIndexed_) zakRowsOf_.clear(), zakIndexed_ = 0;
  for (; zakIndexed_ < zak.count; ++zakIndexed_) {
    const uint32_t id = zak.rows[zakIndexed_].ID_TOW;
    zakRowsOf_[id].push_back(zakIndexed_);
  }
}

SprRow* ExportJob::FindSpr(uint32_t id) const {
  IndexNewRows();
  const auto found = sprRowOf_.find(id);
  return found == sprRowOf_.end() ? nullptr : &spr.rows[found->second];
}

ZakRow* ExportJob::FindZak(uint32_t id, const char* nip) const {
  IndexNewRows();
  const auto found = zakRowsOf_.find(id);
  if (found == zakRowsOf_.end()) return nullptr;
  for (const int32_t row : found->second)
    if (std::strcmp(zak.rows[row].NIP, nip) == 0) return &zak.rows[row];
  return nullptr;
}

ZakRow* ExportJob::FindZak(uint32_t id) const {
  IndexNewRows();
  const auto found = zakRowsOf_.find(id);
  return found == zakRowsOf_.end() ? nullptr : &zak.rows[found->second.front()];
}

}  // namespace kdwexport::job
