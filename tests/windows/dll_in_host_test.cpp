// The module's DLL as a host loads it, in one process: loaded beside the
// host library, initialised, run and unloaded again, with the host's
// translator that throws (the host application's) and with one that
// returns. Nothing of the module may stay behind in the host: no unfinished
// file, no host memory, no run lock, no handler registered with the system.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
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
      char base[MAX_PATH] = {};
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

// What the process holds that a load of the module could leave behind: the
// next free thread-storage index, the open handles, the committed private
// memory.
struct Holdings {
  DWORD tlsIndex = 0;
  DWORD handles = 0;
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
  MEMORY_BASIC_INFORMATION region;
  for (const char* address = nullptr; ::VirtualQuery(address, &region, sizeof region) == sizeof region;) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) held.memory += region.RegionSize;
    const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    if (next <= address) break;
    address = next;
  }
  return held;
}

// A thousand loads, each initialised, told the host's notice and unloaded:
// no thread-storage index, handle or memory stays behind beyond noise (a
// host that loads the module for every run must not run out of them).
TEST_F(DllInHost, AThousandLoadsLeaveNothingBehind) {
  hostlib::Configure(options_);
  const auto cycle = [] {
    LoadedModule module;
    ASSERT_TRUE(module.loaded());
    EXPECT_EQ(module.init()(&HostPointer, nullptr), 0);
    module.notice()(0);
    hostlib::CallIntoModule([&module] { module.init()(nullptr, nullptr); });
  };
  cycle();  // the host's and the system's own first-use set-up
  const Holdings before = Held();
  constexpr int kLoads = 1000;
  for (int load = 0; load < kLoads && !HasFatalFailure(); ++load) cycle();
  const Holdings after = Held();
  std::printf("after %d loads: thread-storage index %lu -> %lu, handles %lu -> %lu, memory %zu -> %zu KiB\n", kLoads,
              static_cast<unsigned long>(before.tlsIndex), static_cast<unsigned long>(after.tlsIndex),
              static_cast<unsigned long>(before.handles), static_cast<unsigned long>(after.handles),
              before.memory / 1024, after.memory / 1024);
  EXPECT_EQ(::GetModuleHandleA("kdwexport.dll"), nullptr) << "the module stayed loaded";
  // A leak of one a load would be a thousand; noise is a few.
  EXPECT_LE(after.tlsIndex, before.tlsIndex + 4);
  EXPECT_LE(after.handles, before.handles + 20);
  EXPECT_LE(after.memory, before.memory + 2 * 1024 * 1024);
}

}  // namespace
}  // namespace veldra
