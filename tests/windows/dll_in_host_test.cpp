// The module's DLL as a host loads it, in one process: loaded beside the
// host library, initialised, run and unloaded again, with the host's
// translator that throws (the host application's) and with one that
// returns. Nothing of the module may stay behind in the host: no unfinished
// file, no host memory, no run lock, no handler registered with the system.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host/veldra_host.h"
#include "tests/support/empty_books.h"
#include "tests/support/files.h"

namespace veldra {
namespace {

namespace fs = std::filesystem;
using Translator = hostlib::HostOptions::Translator;

using PluginInitFunction = int(__stdcall*)(void* host, char* name);
using PluginNoticeFunction = int(__stdcall*)(int flag);

int HostPointer;

// The shop's settings at the start of a run: its codes, and the system's
// name as a run before found it, so that no run waits for the system report
// tool.
constexpr char kShopSettings[] =
    "[NazwaPliku]\r\nkod_KDW_sklepu=305120\r\nkodSklepu=305120\r\n[DanePomocnicze]\r\nOSName=Microsoft Windows 10 "
    "Pro\r\n";

fs::path OwnFolder() {
  char path[MAX_PATH] = {};
  ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  return fs::path(path).parent_path();
}

// One load of the DLL.
class LoadedModule {
 public:
  LoadedModule() : handle_(::LoadLibraryA((OwnFolder() / "kdwexport.dll").string().c_str())) {}
  ~LoadedModule() { Unload(); }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  PluginInitFunction init() const { return Entry<PluginInitFunction>(30001); }
  PluginNoticeFunction notice() const { return Entry<PluginNoticeFunction>(30008); }
  void Unload() {
    if (handle_ != nullptr) ::FreeLibrary(handle_);
    handle_ = nullptr;
  }

 private:
  template <typename Function>
  Function Entry(unsigned ordinal) const {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(::GetProcAddress(handle_, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(ordinal)))));
  }
  HMODULE handle_;
};

// A fault of the host's own, handled by the host's own handler, which is
// registered to be called last: a handler that the module left behind would
// be called before it (in a library that is gone).
bool g_hostHandledItsFault = false;

LONG CALLBACK HandleHostsFault(EXCEPTION_POINTERS* pointers) {
  if (pointers->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION) return EXCEPTION_CONTINUE_SEARCH;
  g_hostHandledItsFault = true;
  pointers->ContextRecord->Eip += 2;  // the two-byte read below
  return EXCEPTION_CONTINUE_EXECUTION;
}

bool HostsOwnFaultIsTheHosts() {
  g_hostHandledItsFault = false;
  void* handler = ::AddVectoredExceptionHandler(0, &HandleHostsFault);
  volatile int* nowhere = reinterpret_cast<volatile int*>(0x10);
  __asm__ volatile("movl (%0), %%eax" : : "r"(nowhere) : "eax", "memory");  // 8B 00
  ::RemoveVectoredExceptionHandler(handler);
  return g_hostHandledItsFault;
}

class DllInHost : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(books_);
    testing::WriteEmptyBooks(books_);
    previous_ = fs::current_path();
    fs::current_path(folder_.path());
    options_.books = books_.string();
    options_.echo = false;
    options_.interactive = false;
    options_.now = hostlib::Clock{2024, 1, 6, 21, 30, 0};
  }
  void TearDown() override { fs::current_path(previous_); }

  // One run of the menu command in a fresh load; true when the translator's
  // exception ended it.
  bool RunOnce(const LoadedModule& module) {
    hostlib::Configure(options_);
    EXPECT_EQ(module.init()(&HostPointer, nullptr), 0);
    module.notice()(0);
    const host::CommandDescriptor* command = hostlib::RegisteredCommand();
    if (command == nullptr) {
      ADD_FAILURE() << "no menu command";
      return false;
    }
    const bool returned = hostlib::CallIntoModule([command] { command->routine(); });
    hostlib::CallIntoModule([&module] { module.init()(nullptr, nullptr); });
    return !returned;
  }

  // A fresh folder of the test's own.
  struct Folder {
    Folder() {
      // The tests' scratch folder when one is named (TMPDIR, which Wine
      // passes on and maps; tools/test.sh keeps it in memory), else the
      // system's folder of temporary files.
      char base[MAX_PATH] = {};
      if (const char* scratch = std::getenv("TMPDIR"); scratch != nullptr && *scratch != '\0')
        std::snprintf(base, sizeof base, "%s", scratch);
      else
        ::GetTempPathA(MAX_PATH, base);
      static int made = 0;
      root = fs::path(base) / ("veldra-dll-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++made));
      std::error_code ignored;
      fs::remove_all(root, ignored);
      fs::create_directories(root);
    }
    ~Folder() {
      std::error_code ignored;
      fs::remove_all(root, ignored);
    }
    const fs::path& path() const { return root; }
    fs::path root;
  } folder_;
  fs::path books_ = folder_.path() / "books";
  fs::path previous_;
  hostlib::HostOptions options_;
};

// A fault inside a system routine that the module called, in the middle of
// a run (the data path points nowhere), with either translator: cleaned up
// before the host's exception leaves the module, the next run of the same
// load works, and after the unload the host's own faults are the host's.
TEST_F(DllInHost, AFaultLeavesTheHostAsItFoundIt) {
  for (const Translator translator : {Translator::kThrows, Translator::kReturns}) {
    SCOPED_TRACE(translator == Translator::kThrows ? "translator throws" : "translator returns");
    {
      LoadedModule module;
      ASSERT_TRUE(module.loaded());
      options_.translator = translator;
      options_.badAddresses = {host::ordinal::DataPath};
      EXPECT_EQ(RunOnce(module), translator == Translator::kThrows);
      EXPECT_EQ(hostlib::StopReason(), "structured exception 0xC0000005");
      EXPECT_EQ(hostlib::OutstandingBlocks(), 0) << "host memory was not released";
      EXPECT_TRUE(testing::FilesStartingWith(folder_.path(), "QTRW").empty()) << "an unfinished file was left";

      options_.badAddresses.clear();
      EXPECT_FALSE(RunOnce(module));
      EXPECT_EQ(hostlib::StopReason(), std::nullopt) << "the next run was refused";
      EXPECT_EQ(testing::FilesStartingWith(folder_.path(), "QTRW").size(), 1u);
      for (const auto& name : testing::FilesStartingWith(folder_.path(), "QTRW")) fs::remove(folder_.path() / name);
      fs::remove(folder_.path() / "KDW.ini");
    }
    EXPECT_EQ(::GetModuleHandleA("kdwexport.dll"), nullptr) << "the module stayed loaded";
    EXPECT_TRUE(HostsOwnFaultIsTheHosts());
  }
}

// ---------------------------------------------------------------------------
// Faults raised inside the host's services
// ---------------------------------------------------------------------------

// The x87 control words of the hosts the module meets: MSVC-built (53-bit
// precision), MinGW-built (64-bit), Delphi-built (64-bit, invalid operation,
// division by zero and overflow unmasked).
constexpr unsigned short kMsvcControlWord = 0x027F;
constexpr unsigned short kMinGwControlWord = 0x037F;
constexpr unsigned short kDelphiControlWord = 0x1332;

unsigned short ControlWord() {
  unsigned short word = 0;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}

void SetControlWord(unsigned short word) { __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(word)); }

// The host thread's x87 state for the time of one call into the module.
class HostPrecision {
 public:
  explicit HostPrecision(unsigned short word) : before_(ControlWord()) { SetControlWord(word); }
  ~HostPrecision() { SetControlWord(before_); }
  HostPrecision(const HostPrecision&) = delete;
  HostPrecision& operator=(const HostPrecision&) = delete;

 private:
  unsigned short before_;
};

// The run-time library that another MinGW-built plug-in brings into the
// host process, copied beside the tests (CMakeLists.txt).
fs::path OtherPluginsRunTime() { return OwnFolder() / "other-plugin" / "libgcc_s_dw2-1.dll"; }

// The shop whose day the fault runs export: the sample shop's books, made
// by the Linux tools and named by the Windows end-to-end test
// (tests/e2e/windows_host_test.cpp), which runs this program.
const char* ShopBooks() { return std::getenv("VELDRA_SHOP_BOOKS"); }

// A fault of a host service, in a fault plan's words (host/fault_injection.h).
struct RaisedFault {
  const char* name;
  unsigned code;  // what the host's handler catches, or the translator gets
  // A stack overflow leaves no room for the host's handlers to unwind the
  // module's frames: the module leaves them and hands it to the translator.
  bool translated;
  // Raised and handled inside the system's routine, guarded or not.
  bool handledWhereRaised;
};
constexpr RaisedFault kRaisedFaults[] = {
    {"access", EXCEPTION_ACCESS_VIOLATION, false, false}, {"divide", EXCEPTION_INT_DIVIDE_BY_ZERO, false, false},
    {"stack", EXCEPTION_STACK_OVERFLOW, true, false},     {"cxx", 0xE06D7363, false, false},
    {"host", hostlib::kHostExceptionCode, false, false},  {"runtime", EXCEPTION_ACCESS_VIOLATION, false, false},
    {"probe", EXCEPTION_ACCESS_VIOLATION, false, true},
};
// The services and the call of each that raises: in the middle of the day's
// export (its file is being written, tables and work blocks are held).
constexpr struct {
  const char* name;
  int call;
} kRaisingServices[] = {{"line", 5}, {"memory", 3}, {"date", 2}};

class FaultsInHostServices : public DllInHost {
 protected:
  void SetUp() override {
    DllInHost::SetUp();
    if (ShopBooks() == nullptr) GTEST_SKIP() << "run by the Windows end-to-end test, which names the shop's books";
    options_.books = ShopBooks();
  }

  // A fresh start of the shop's export: its settings, no export file.
  void StartAfresh() {
    for (const std::string& name : testing::FilesStartingWith(folder_.path(), "QTRW"))
      fs::remove(folder_.path() / name);
    testing::WriteFile(folder_.path() / "KDW.ini", kShopSettings);
  }

  // One load that runs the menu command under `plan` at the host's x87
  // state `word`: true when the command returned, else the code caught by
  // the host's handler in `caught`.
  bool RunInALoad(const std::string& plan, unsigned short word, unsigned& caught) {
    LoadedModule module;
    EXPECT_TRUE(module.loaded());
    options_.faults = plan.empty() ? "count" : plan;
    hostlib::Configure(options_);
    const HostPrecision precision(word);
    const unsigned short hosts = ControlWord();  // the reserved bit as the processor keeps it
    EXPECT_EQ(module.init()(&HostPointer, nullptr), 0);
    module.notice()(0);
    const host::CommandDescriptor* command = hostlib::RegisteredCommand();
    if (command == nullptr) {
      ADD_FAILURE() << "no menu command";
      return false;
    }
    caught = 0;
    const bool returned = hostlib::CallIntoModule([command] { command->routine(); }, &caught);
    EXPECT_EQ(ControlWord(), hosts) << "the host's floating-point state was not given back";
    hostlib::CallIntoModule([&module] { module.init()(nullptr, nullptr); });
    return returned;
  }

  // The day's file of a run that ended normally.
  std::string DayFile() {
    const std::vector<std::string> names = testing::FilesStartingWith(folder_.path(), "QTRW");
    if (names.size() != 1) {
      ADD_FAILURE() << names.size() << " export files";
      return {};
    }
    return testing::ReadFile(folder_.path() / names.front());
  }

  // A fault of the module's own code (an address from the host that points
  // nowhere, read by the module) and of a system routine that the module
  // called (a copy from such an address) reaches the host's translator, with
  // either translator; the run is released before.
  void ExpectTheModulesFaultsTranslated() {
    for (const unsigned ordinal : {host::ordinal::CurrentProduct, host::ordinal::DataPath})
      for (const Translator translator : {Translator::kThrows, Translator::kReturns}) {
        SCOPED_TRACE("a bad address from " + std::to_string(ordinal) +
                     (translator == Translator::kThrows ? ", translator throws" : ", translator returns"));
        options_.translator = translator;
        options_.badAddresses = {ordinal};
        StartAfresh();
        unsigned caught = 0;
        EXPECT_EQ(RunInALoad("", kMinGwControlWord, caught), translator == Translator::kReturns);
        if (translator == Translator::kThrows) {
          EXPECT_EQ(caught, hostlib::kHostExceptionCode);
        }
        EXPECT_EQ(hostlib::StopReason(), "structured exception 0xC0000005");
        ExpectTheRunReleased();
        options_.badAddresses.clear();
      }
  }

  // Nothing of the run is left: the lock is free, no unfinished file, no
  // host block or host file held.
  void ExpectTheRunReleased() {
    HANDLE lock = ::CreateFileA((folder_.path() / "KDW.lock").string().c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(lock, INVALID_HANDLE_VALUE) << "the run lock is still held";
    if (lock != INVALID_HANDLE_VALUE) ::CloseHandle(lock);
    for (const std::string& name : testing::FilesStartingWith(folder_.path()))
      EXPECT_EQ(name.find(".part"), std::string::npos) << name << " was left";
    EXPECT_EQ(hostlib::OutstandingBlocks(), 0) << "host memory was not released";
    EXPECT_EQ(hostlib::OpenFiles(), 0) << "a host file was left open";
  }
};

// Every fault that a host service can raise while the module waits for it,
// unguarded (it leaves the service and passes the module's frames on its
// way to the host's handler) and guarded by the service itself (the module
// never sees it), with both translators, at the x87 states of three kinds
// of host, before and after another plug-in's run-time library is loaded.
// A fault of the host's own code stays the host's: it reaches the host's
// handler as it was raised, and the translator is not asked; only a stack
// overflow, which leaves no stack to unwind on, goes to the translator from
// the entry point. The run is released on the way, the next run exports the
// same bytes, and after the unload the host's own exceptions are the host's
// alone. The module's own faults go to the translator, in the same
// process states.
TEST_F(FaultsInHostServices, AFaultReleasesTheRunAndReachesTheHostAsItShould) {
  StartAfresh();
  unsigned caught = 0;
  ASSERT_TRUE(RunInALoad("", kMsvcControlWord, caught));
  const std::string reference = DayFile();
  ASSERT_FALSE(reference.empty());
  const unsigned short words[] = {kMsvcControlWord, kMinGwControlWord, kDelphiControlWord};
  int round = 0;
  for (const bool otherRunTime : {false, true}) {
    // That library, once loaded, keeps itself loaded: every case without it
    // comes first.
    HMODULE runTime = nullptr;
    if (otherRunTime) {
      runTime = ::LoadLibraryA(OtherPluginsRunTime().string().c_str());
      ASSERT_NE(runTime, nullptr) << OtherPluginsRunTime();
    } else {
      ASSERT_EQ(::GetModuleHandleA("libgcc_s_dw2-1.dll"), nullptr) << "another test loaded it";
    }
    {
      SCOPED_TRACE(otherRunTime ? "libgcc_s_dw2-1.dll loaded first" : "");
      ExpectTheModulesFaultsTranslated();
    }
    for (const auto& service : kRaisingServices)
      for (const RaisedFault& fault : kRaisedFaults)
        for (const bool guarded : {false, true})
          for (const Translator translator : {Translator::kThrows, Translator::kReturns}) {
            const unsigned short word = words[round++ % std::size(words)];
            const std::string plan = std::string("raise:") + service.name + ":" + fault.name +
                                     (guarded ? "-guarded:" : ":") + std::to_string(service.call);
            SCOPED_TRACE(plan + (translator == Translator::kThrows ? ", translator throws" : ", translator returns") +
                         ", control word " + std::to_string(word) +
                         (otherRunTime ? ", libgcc_s_dw2-1.dll loaded first" : ""));
            options_.translator = translator;
            StartAfresh();
            const bool returned = RunInALoad(plan, word, caught);
            const bool handled = guarded || fault.handledWhereRaised;
            if (handled) {
              EXPECT_TRUE(returned);
              EXPECT_EQ(hostlib::StopReason(), std::nullopt);
            } else if (fault.translated) {
              char reason[64];
              std::snprintf(reason, sizeof reason, "structured exception 0x%08X", fault.code);
              EXPECT_EQ(hostlib::StopReason(), reason);
              EXPECT_EQ(returned, translator == Translator::kReturns);
              if (!returned) {
                EXPECT_EQ(caught, hostlib::kHostExceptionCode);
              }
            } else {
              EXPECT_FALSE(returned);
              EXPECT_EQ(caught, fault.code);
              EXPECT_EQ(hostlib::StopReason(), std::nullopt) << "the host's fault went to the translator";
            }
            ExpectTheRunReleased();
            if (handled) {
              EXPECT_EQ(DayFile(), reference);
            }

            StartAfresh();
            EXPECT_TRUE(RunInALoad("", word, caught)) << "the next run did not end normally";
            EXPECT_EQ(hostlib::StopReason(), std::nullopt) << "the next run was refused";
            EXPECT_EQ(DayFile(), reference);
            ExpectTheRunReleased();
            EXPECT_EQ(::GetModuleHandleA("kdwexport.dll"), nullptr) << "the module stayed loaded";
            EXPECT_TRUE(HostsOwnFaultIsTheHosts());
            EXPECT_FALSE(hostlib::CallIntoModule([] { hostlib::detail::RaiseHostException(); }, &caught));
            EXPECT_EQ(caught, hostlib::kHostExceptionCode);
            if (HasFailure()) return;
          }
    if (runTime != nullptr) ::FreeLibrary(runTime);
  }
}

// The days of a busy shop (the Linux tools' generated books, named by the
// Windows end-to-end test) exported at the x87 states of three kinds of
// host: the same bytes, day by day.
TEST_F(DllInHost, TheDaysBytesDoNotDependOnTheHostsFloatingPointState) {
  const char* books = std::getenv("VELDRA_BUSY_BOOKS");
  if (books == nullptr) GTEST_SKIP() << "run by the Windows end-to-end test, which names the busy shop's books";
  options_.books = books;
  options_.now = hostlib::Clock{2024, 1, 31, 21, 30, 0};
  std::map<std::string, std::string> first;
  for (const unsigned short word : {kMsvcControlWord, kMinGwControlWord, kDelphiControlWord}) {
    SCOPED_TRACE("control word " + std::to_string(word));
    for (const std::string& name : testing::FilesStartingWith(folder_.path(), "QTRW"))
      fs::remove(folder_.path() / name);
    testing::WriteFile(folder_.path() / "KDW.ini",
                       std::string(kShopSettings) + "[OstatniRaport]\r\nDataRaportu=01.01.2024\r\n");
    LoadedModule module;
    ASSERT_TRUE(module.loaded());
    {
      const HostPrecision precision(word);
      EXPECT_FALSE(RunOnce(module));
    }
    EXPECT_EQ(hostlib::StopReason(), std::nullopt);
    std::map<std::string, std::string> days;
    for (const std::string& name : testing::FilesStartingWith(folder_.path(), "QTRW"))
      days[name] = testing::ReadFile(folder_.path() / name);
    EXPECT_EQ(days.size(), 30u);
    if (first.empty()) {
      first = days;
      continue;
    }
    for (const auto& [name, bytes] : first) EXPECT_TRUE(days[name] == bytes) << name << " differs";
  }
}

// A missing service answered Abort: the module's own C++ exception,
// unwound by the run time linked into the module also when another
// plug-in's run-time library was loaded before the module or after it, and
// handed to the translator with the run released.
TEST_F(DllInHost, TheModulesOwnExceptionUnwindsWithAnotherRunTimeLoaded) {
  // After first: that library, once loaded, keeps itself loaded.
  for (const bool before : {false, true}) {
    SCOPED_TRACE(before ? "libgcc_s_dw2-1.dll loaded before the module" : "loaded after it");
    HMODULE runTime = before ? ::LoadLibraryA(OtherPluginsRunTime().string().c_str()) : nullptr;
    {
      LoadedModule module;
      ASSERT_TRUE(module.loaded());
      if (!before) runTime = ::LoadLibraryA(OtherPluginsRunTime().string().c_str());
      ASSERT_NE(runTime, nullptr) << OtherPluginsRunTime();
      options_.translator = Translator::kReturns;
      options_.without = {host::ordinal::WriteFormatted};
      options_.answers = {"abort"};
      EXPECT_FALSE(RunOnce(module));
      EXPECT_EQ(hostlib::StopReason(), "host service 52541 is missing");
      EXPECT_EQ(hostlib::OutstandingBlocks(), 0) << "host memory was not released";
      EXPECT_EQ(hostlib::OpenFiles(), 0) << "a host file was left open";
      EXPECT_TRUE(testing::FilesStartingWith(folder_.path(), "QTRW").empty()) << "an unfinished file was left";
    }
    ::FreeLibrary(runTime);
  }
}

// What the process holds that a load of the module could leave behind: the
// next free thread-storage index, the open handles, the committed private
// memory.
struct Holdings {
  DWORD tlsIndex = 0;
  DWORD handles = 0;
  DWORD threads = 0;
  std::size_t memory = 0;
};

Holdings Held() {
  Holdings held;
  held.tlsIndex = ::TlsAlloc();
  ::TlsFree(held.tlsIndex);
  // The handles counted one by one (Wine's GetProcessHandleCount answers 0):
  // every value that the system takes for an open handle.
  for (ULONG_PTR value = 4; value < 4 * 16384; value += 4) {
    DWORD flags = 0;
    if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++held.handles;
  }
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 thread{};
  thread.dwSize = sizeof thread;
  for (BOOL more = ::Thread32First(snapshot, &thread); more; more = ::Thread32Next(snapshot, &thread))
    if (thread.th32OwnerProcessID == ::GetCurrentProcessId()) ++held.threads;
  ::CloseHandle(snapshot);
  MEMORY_BASIC_INFORMATION region;
  for (const char* address = nullptr; ::VirtualQuery(address, &region, sizeof region) == sizeof region;) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) held.memory += region.RegionSize;
    const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    if (next <= address) break;
    address = next;
  }
  return held;
}

// 1,200 loads, each initialised, told the host's notice, made to export the
// day and unloaded: no thread-storage index, handle, thread or memory stays
// behind beyond noise (a host that loads the module for every run must not
// run out of them).
TEST_F(DllInHost, ManyLoadsWithAnExportEachLeaveNothingBehind) {
  const auto cycle = [this] {
    // The host set up afresh, so that its own record of what it showed and
    // was asked does not grow; the day exported again by each load; the
    // system's name known, so that no load waits for the system report tool.
    hostlib::Configure(options_);
    testing::WriteFile(folder_.path() / "KDW.ini", kShopSettings);
    for (const std::string& name : testing::FilesStartingWith(folder_.path(), "QTRW"))
      fs::remove(folder_.path() / name);
    LoadedModule module;
    ASSERT_TRUE(module.loaded());
    EXPECT_EQ(module.init()(&HostPointer, nullptr), 0);
    module.notice()(0);
    const host::CommandDescriptor* command = hostlib::RegisteredCommand();
    ASSERT_NE(command, nullptr);
    EXPECT_TRUE(hostlib::CallIntoModule([command] { command->routine(); }));
    hostlib::CallIntoModule([&module] { module.init()(nullptr, nullptr); });
    ASSERT_EQ(testing::FilesStartingWith(folder_.path(), "QTRW").size(), 1u);
  };
  cycle();  // the host's and the system's own first-use set-up
  const Holdings before = Held();
  constexpr int kLoads = 1200;
  for (int load = 0; load < kLoads && !HasFatalFailure(); ++load) cycle();
  const Holdings after = Held();
  std::printf(
      "after %d loads: thread-storage index %lu -> %lu, handles %lu -> %lu, threads %lu -> %lu, memory %zu -> %zu "
      "KiB\n",
      kLoads, static_cast<unsigned long>(before.tlsIndex), static_cast<unsigned long>(after.tlsIndex),
      static_cast<unsigned long>(before.handles), static_cast<unsigned long>(after.handles),
      static_cast<unsigned long>(before.threads), static_cast<unsigned long>(after.threads), before.memory / 1024,
      after.memory / 1024);
  EXPECT_EQ(::GetModuleHandleA("kdwexport.dll"), nullptr) << "the module stayed loaded";
  // A leak of one a load would be 1,200, of half a KiB a load 600 KiB;
  // noise is a few, and a step or two of the heap's growth.
  EXPECT_LE(after.tlsIndex, before.tlsIndex + 4);
  EXPECT_LE(after.handles, before.handles + 20);
  EXPECT_LE(after.threads, before.threads + 2);
  EXPECT_LE(after.memory, before.memory + 512 * 1024);
}

}  // namespace
}  // namespace veldra
