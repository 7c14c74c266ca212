// The platform layer on Windows (the 32-bit DLL built with MinGW).
//
// The host library is found among the loaded modules by its module name and
// its services are looked up by ordinal; the ANSI code page is the system's;
// the shell library is the system's "Shell32.dll".
#include "platform/platform.h"

// After our own headers, whose names the system's macros must not touch.
// clang-format off
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>
// clang-format on

// The names of the platform layer, not the system's character-set macros.
#undef DeleteFile
#undef ReplaceFile
#undef MessageBox

namespace kdwexport::platform {
namespace {

host::ExceptionTranslator g_translator = nullptr;

}  // namespace

namespace detail {

void VELDRA_STDCALL SystemGetLocalTime(host::SystemTime* time) {
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  *time = host::SystemTime{local.wYear, local.wMonth,  local.wDayOfWeek, local.wDay,
                           local.wHour, local.wMinute, local.wSecond,    local.wMilliseconds};
}

void VELDRA_STDCALL SystemSleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

int VELDRA_STDCALL SystemMessageBox(void* owner, const char* text, const char* title, uint32_t style) {
  return ::MessageBoxA(static_cast<HWND>(owner), text, title, style);
}

}  // namespace detail

std::string OwnModulePath() {
  // The module that holds this very function: the module's own library.
  HMODULE self = nullptr;
  if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&OwnModulePath), &self))
    return {};
  char path[300] = {};
  const DWORD length = ::GetModuleFileNameA(self, path, sizeof path - 1);
  return length == 0 ? std::string() : std::string(path, length);
}

LibraryHandle FindLoadedLibrary(const char* moduleName) { return ::GetModuleHandleA(moduleName); }

void* EntryAddress(LibraryHandle library, unsigned ordinal) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<void*>(
      ::GetProcAddress(static_cast<HMODULE>(library), reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(ordinal))));
}

void* EntryAddress(LibraryHandle library, const char* name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

// MinGW's run-time has no per-thread structured-exception translator: the
// translator is kept, and the module's own faults reach the host as C++
// exceptions through the entry points.
void InstallExceptionTranslator(host::ExceptionTranslator translator) { g_translator = translator; }

int AnsiToUtf16(const char* text, char16_t* out, int room) {
  return ::MultiByteToWideChar(CP_ACP, 0, text, -1, reinterpret_cast<wchar_t*>(out), room);
}

int Utf16ToUtf8(const char16_t* units, int count, char* out, int room) {
  return ::WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const wchar_t*>(units), count, out, room, nullptr, nullptr);
}

LibraryHandle LoadSystemLibrary(const char* name) { return ::LoadLibraryA(name); }

void* LibraryFunction(LibraryHandle library, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void FreeSystemLibrary(LibraryHandle library) { ::FreeLibrary(static_cast<HMODULE>(library)); }

namespace detail {

int VELDRA_STDCALL SystemDeleteFile(const char* name) { return ::DeleteFileA(name) != 0 ? 1 : 0; }

int VELDRA_STDCALL SystemMoveFile(const char* from, const char* to, uint32_t flags) {
  return ::MoveFileExA(from, to, flags) != 0 ? 1 : 0;
}

}  // namespace detail

std::vector<std::string> FilesNamed(const char* prefix, const char* suffix) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  const std::string mask = std::string(prefix) + "*" + suffix;
  HANDLE search = ::FindFirstFileA(mask.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  const std::size_t prefixLength = std::strlen(prefix), suffixLength = std::strlen(suffix);
  do {
    const std::string name = found.cFileName;
    // The system's mask also matches short names and ignores case: the
    // name itself is compared again.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || name.size() < prefixLength + suffixLength ||
        name.compare(0, prefixLength, prefix) != 0 ||
        name.compare(name.size() - suffixLength, suffixLength, suffix) != 0)
      continue;
    names.push_back(name);
  } while (::FindNextFileA(search, &found) != 0);
  ::FindClose(search);
  return names;
}

// No sharing: while one process has the file open, every other open fails.
FolderLock::FolderLock(const char* name) {
  HANDLE file =
      ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  handle_ = reinterpret_cast<std::intptr_t>(file);
}

FolderLock::~FolderLock() {
  if (handle_ != kNoHandle) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace kdwexport::platform
