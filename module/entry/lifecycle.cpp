#include "entry/lifecycle.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "binding/host_binding.h"
#include "binding/mazovia.h"
#include "entry/layout_check.h"
#include "job/export_job.h"
#include "platform/platform.h"
#include "run/daily_run.h"

namespace kdwexport::entry {

using binding::Module;

host::CommandDescriptor& Descriptor() { return Module().descriptor; }

void OnProcessAttach() {
  binding::ModuleState& state = Module();
  const std::string path = platform::OwnModulePath();
  std::snprintf(state.ownPath, sizeof state.ownPath, "%s", path.c_str());
  if (state.hostLibrary == nullptr) state.hostLibrary = platform::FindLoadedLibrary("VELDRA");
  if (state.hostLibrary == nullptr) return;  // every host entry will be reported missing
  void* hook = platform::EntryAddress(state.hostLibrary, host::kDeferredImportHookOrdinal);
  platform::InstallDeferredImportHook(reinterpret_cast<host::DeferredImportHook>(hook));
  // The module's own number formatting never shows a zero with a minus
  // sign: every amount passes through exporting::UnsignedZero before it is
  // formatted, so nothing needs adjusting at run time here.
}

// Nothing of the module is registered with the system between its calls.
void OnProcessDetach() {}

namespace {

// The host's argument vector holds the switch of the automatic run. The
// count and the vector are read afresh for every comparison.
bool HostArgumentsHoldSwitch() {
  for (int i = 0;; ++i) {
    const int* count = hostsvc::ArgumentCount();
    if (count == nullptr || i >= *count) return false;
    char*** vector = hostsvc::ArgumentVector();
    if (vector == nullptr || *vector == nullptr) return false;
    const char* argument = (*vector)[i];
    if (argument != nullptr && std::strcmp(argument, kAutoRunSwitch) == 0) return true;
  }
}

// One run at a time in a work folder: a second run would export and send
// every day twice and lose updates of KDW.ini.
constexpr const char* kRunLockFile = "KDW.lock";
constexpr const char* kRunGoing =
    "Eksport do KDW jest juz uruchomiony w tym folderze. Ten eksport nie zostal wykonany; "
    "dni, ktore pozostaly, wyeksportuje nastepny eksport.";
constexpr const char* kFolderReadOnly =
    "Folder eksportu do KDW nie pozwala na zapis: nie mozna utworzyc w nim pliku KDW.lock. Ten eksport nie zostal "
    "wykonany; dni, ktore pozostaly, wyeksportuje nastepny eksport.";
constexpr const char* kLockNotMade =
    "Nie udalo sie utworzyc ani zablokowac pliku KDW.lock w folderze eksportu do KDW. Ten eksport nie zostal "
    "wykonany; dni, ktore pozostaly, wyeksportuje nastepny eksport.";

// What the user is told when the run's lock is not held: only a lock held
// by another run means that one is going.
const char* LockRefusalText(platform::FolderLock::Refusal refusal) {
  switch (refusal) {
    case platform::FolderLock::Refusal::kFolderReadOnly:
      return kFolderReadOnly;
    case platform::FolderLock::Refusal::kHeldElsewhere:
      return kRunGoing;
    default:
      return kLockNotMade;
  }
}

// Export files that a broken-off run left unfinished; never sent, they go
// before the run starts (the lock is held, so none of them is being written).
void RemoveUnfinishedExportFiles() {
  for (const std::string& name : platform::FilesNamed("QTRW", ".DAT.part")) platform::DeleteFile(name.c_str());
}

}  // namespace

int RegisterCommand() {
  const uint32_t moduleDate = hostsvc::BuildDateNumber(kModuleBuildDate);
  const uint32_t hostDate = hostsvc::BuildDateNumber(nullptr);
  if (hostDate < moduleDate) return -1;
  if (hostsvc::InterfaceNumber() != host::kInterfaceNumber) return -1;
  if (CheckTableLayouts() > 0) return -1;
  if (HostArgumentsHoldSwitch()) {
    Module().autoRun = &AutoExport;
    return 0;
  }
  Descriptor().routine = &ExportCommand;
  hostsvc::RegisterCommand(&Descriptor());
  Descriptor().registrationState = host::kCommandRegistered;
  return 0;
}

namespace {

// The one guard of every entry point and of the menu command: nothing of
// the module's own ever leaves the module. However the call ends early, the
// run is given back (RunHoldings) before the host has its say:
// - an error of the module (a missing host service, a host service that
//   should not have returned) unwinds the module's frames, which release
//   what they hold, and leaves the rest to RunHoldings;
// - a processor fault of the module's code, or of a system routine it
//   called, leaves the module's frames at once (platform::CallAtEntry), and
//   RunHoldings gives back what they held;
// then the stop goes to the host's translator, with no frame of the module
// registered any more. A translator that returns lets the call answer
// `failed`; the host application's translator throws its own exception
// instead, which leaves through here with nothing of the module's left to
// release (so nothing here may stop it: no noexcept). An exception of the
// host's own that passes the module's frames on its way back to the host
// releases the run as it goes (CallAtEntry, and on POSIX the RunScope
// below) and stays the host's.
template <typename Body>
struct BoundaryCall {
  Body& body;
  int failed;

  static int Run(void* context) {
    const BoundaryCall& call = *static_cast<const BoundaryCall*>(context);
    const binding::RunScope releasedWhenLeft;
    try {
      return call.body();
    } catch (const std::exception& error) {
      platform::KeepStopReason(error.what());
    } catch (...) {
      platform::KeepStopReason("an unknown error");
    }
    return call.failed;
  }
};

void ReleaseRun() { binding::Run().ReleaseAll(); }

template <typename Body>
int AtBoundary(int failed, Body&& body) {
  BoundaryCall<Body> call{body, failed};
  int result = failed;
  if (!platform::CallAtEntry(platform::EntryCall{&BoundaryCall<Body>::Run, &call, &ReleaseRun}, result))
    result = failed;
  platform::HandStopToHost();
  return result;
}

// Runs `run` as the one run of the work folder, after removing what an
// earlier run that broke off left unfinished; a second run started while
// one is going stops at once with a message. The lock is the run's first
// holding and is given back last.
template <typename Export>
int AsTheOnlyRun(Export&& run) {
  const binding::RunScope releasedAtTheEnd;
  const platform::FolderLock::Refusal refusal = binding::Run().TakeLock(kRunLockFile);
  if (refusal != platform::FolderLock::Refusal::kNone) {
    hostsvc::ShowMessage(LockRefusalText(refusal));
    return 0;
  }
  RemoveUnfinishedExportFiles();
  return run();
}

int RunExportCommand() {
  job::ExportJob job;  // released also when an exception leaves the run
  const bool bitWasClear = (hostsvc::ModeWord() & host::kModeBitCommandRuns) == 0;
  if (bitWasClear) hostsvc::SetModeBits(host::kModeBitCommandRuns, host::kModeBitsSet);
  run::RunExport(job, 0);
  if (bitWasClear) hostsvc::SetModeBits(host::kModeBitCommandRuns, host::kModeBitsClear);
  return 0;
}

}  // namespace

int VELDRA_STDCALL ExportCommand() {
  return AtBoundary(0, [] { return AsTheOnlyRun(RunExportCommand); });
}

int AutoExport() {
  return AsTheOnlyRun([] {
    job::ExportJob job;
    hostsvc::BeginAutoRun(host::kAutoRunFlag);
    run::RunExport(job, 1);
    hostsvc::EndAutoRun(host::kAutoRunFlag);
    return 0;
  });
}

void ShowInstallNotice() {
  int32_t choice = 0;
  const int status = hostsvc::HostSettings(host::kProfileRead, kPluginTitle, "Pytaj", "%d", &choice,
                                           static_cast<uint32_t>(sizeof choice));
  if (!host::StatusOk(status)) {
    choice = 0;
  } else if ((choice & 0xFFFF) != 0) {
    return;  // declined before
  }
  char text[128];
  std::snprintf(text, sizeof text, MZ("Zainstalowano wtyczkę do programu:\n%s"), kPluginTitle);
  hostsvc::AskNotice(host::kInstallNoticeKind, &choice, host::kInstallNoticeFlags, text);
  hostsvc::HostSettings(host::kProfileWrite, kPluginTitle, "Pytaj", "%d",
                        static_cast<int>(static_cast<int16_t>(choice & 0xFFFF)));
}

}  // namespace kdwexport::entry

using namespace kdwexport;

namespace {

int Initialise(void* host, char* nameBuffer) {
  if (host == nullptr) {
    hostsvc::UnregisterCommand(static_cast<int>(host::kExportCommandId));
    return 0;
  }
  if (nameBuffer != nullptr) std::memcpy(nameBuffer, entry::kPluginTitle, sizeof entry::kPluginTitle);
  void* translator = platform::EntryAddress(binding::Module().hostLibrary, host::kExceptionTranslatorOrdinal);
  platform::InstallExceptionTranslator(reinterpret_cast<host::ExceptionTranslator>(translator));
  // The translator is what carries a fault or a stop of the module to the
  // host: a host without it could not even load a module that imports it at
  // load, and is refused here, with its explanation in PluginNotice.
  binding::Module().translatorMissing = translator == nullptr;
  if (translator == nullptr) return -1;
  return entry::RegisterCommand();
}

int Notice(int flag) {
  if (flag != 0) {
    entry::ShowLoadRefusal();
  } else if (entry::Descriptor().registrationState == host::kCommandRegistered) {
    entry::ShowInstallNotice();
  }
  return 0;
}

int AutoRun() {
  if (binding::Module().autoRun != nullptr) binding::Module().autoRun();
  return 0;
}

}  // namespace

int VELDRA_STDCALL PluginInit(void* host, char* nameBuffer) {
  return entry::AtBoundary(host == nullptr ? 0 : -1, [&] { return Initialise(host, nameBuffer); });
}

int VELDRA_STDCALL PluginNotice(int flag) {
  return entry::AtBoundary(0, [&] { return Notice(flag); });
}

int VELDRA_STDCALL PluginAutoRun() { return entry::AtBoundary(0, AutoRun); }
