/*
 * Holds the module-wide state and the list of what the current run has taken from the host. The
 * host entries note files, blocks and the notice window here as they are handed out and forget
 * them as they are given back, so ReleaseAll can return whatever is left when a run breaks off.
 * ResetModuleState instead drops the notes without giving anything back to the host.
 */
#include "binding/module_state.h"

#include <algorithm>
#include <exception>
#include <iterator>

#include "binding/host_binding.h"
#include "platform/platform.h"

namespace kdwexport::binding {

// Built on the first call, so use during static initialisation does not depend on the order of
// source files.
ModuleState& Module() {
  static ModuleState state;
  return state;
}

// hostLibrary and ownPath are not assigned here; the entries become unbound and look their
// ordinals up again on the next call.
void ResetModuleState() {
  ModuleState& state = Module();
  state.descriptor.registrationState = host::kCommandNotRegistered;
  state.autoRun = nullptr;
  state.ignoreAllMissing = false;
  state.mismatches.clear();
  state.translatorMissing = false;
  state.settingsNotes = {};
#define VELDRA_RESET_ENTRY(ord, name, conv, ret, params, role) hostsvc::name.Reset();
  VELDRA_HOST_SERVICES(VELDRA_RESET_ENTRY)
#undef VELDRA_RESET_ENTRY
  Run().ForgetAll();
  platform::ResetPlatformState();
}

// ---------------------------------------------------------------------------
// What a run holds
// ---------------------------------------------------------------------------

namespace {

template <typename T>
void Forget(std::vector<T>& held, const T& item) {
  // The latest first: what a run takes last it mostly gives back first.
  const auto found = std::find(held.rbegin(), held.rend(), item);
  // A reverse iterator's base() lies one element further on, hence the next(): in A, B, A,
  // forgetting A erases index 2 and keeps index 0. An item not held is ignored.
  if (found != held.rend()) held.erase(std::next(found).base());
}

// One release of ReleaseAll: a failure of its own is reported where it
// happened and does not keep the rest.
template <typename Release>
void GiveBack(Release&& release) noexcept {
  // MissingHostService from an empty entry ends here; anything not derived from std::exception
  // would end the program, as the function is noexcept.
  try {
    release();
  } catch (const std::exception&) {
  }
}

}  // namespace

RunHoldings& Run() {
  static RunHoldings holdings;
  return holdings;
}

platform::FolderLock::Refusal RunHoldings::TakeLock(const char* name) {
  // emplace destroys a lock already held before it tries the new one.
  lock_.emplace(name);
  // Copied before the reset below, which destroys the lock object that knows the reason.
  const platform::FolderLock::Refusal refusal = lock_->refusal();
  if (!lock_->held()) lock_.reset();
  return refusal;
}

void RunHoldings::NoteFile(host::HostFile* file) { files_.push_back(file); }
void RunHoldings::ForgetFile(host::HostFile* file) { Forget(files_, file); }
void RunHoldings::NoteBlock(void* block) { blocks_.push_back(block); }
void RunHoldings::ForgetBlock(void* block) { Forget(blocks_, block); }
void RunHoldings::NoteUnfinishedFile(const std::string& name) { unfinishedFiles_.push_back(name); }
void RunHoldings::ForgetUnfinishedFile(const std::string& name) { Forget(unfinishedFiles_, name); }

bool RunHoldings::HoldsAnything() const {
  return lock_.has_value() || noticeOpen_ || !files_.empty() || !blocks_.empty() || !unfinishedFiles_.empty();
}

// Closes no file and frees no block, but the folder lock really is destroyed.
void RunHoldings::ForgetAll() {
  lock_.reset();
  unfinishedFiles_.clear();
  files_.clear();
  blocks_.clear();
  noticeOpen_ = false;
}

void RunHoldings::ReleaseAll() noexcept {
  // Taken out first: each release through a host entry forgets its own.
  const bool noticeOpen = std::exchange(noticeOpen_, false);
  // Looping over files_ itself would break, since CloseFile erases from it through ForgetFile
  // during the loop.
  const std::vector<host::HostFile*> files = std::exchange(files_, {});
  const std::vector<void*> blocks = std::exchange(blocks_, {});
  const std::vector<std::string> unfinished = std::exchange(unfinishedFiles_, {});
  if (noticeOpen) GiveBack([] { hostsvc::CloseNotice(); });
  for (auto file = files.rbegin(); file != files.rend(); ++file) GiveBack([file] { hostsvc::CloseFile(*file); });
  for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) GiveBack([block] { hostsvc::Release(*block); });
  // Deleted only after the files are closed, and before the lock goes, so the folder stays locked
  // until the clean-up is done.
  for (const std::string& name : unfinished) platform::DeleteFile(name.c_str());
  lock_.reset();
}

}  // namespace kdwexport::binding
