// Windows' own reading of the module's version resource, through the same
// functions that the file's Properties -> Details use: the fixed version,
// and the texts of the Polish string table that the translation names.
// Usage: version_info DLL VERSION (the module's WERSJA, such as 1.5.714.2054p)
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

int failures = 0;

// A failed check is counted and the run goes on, so one run lists every mismatch; main turns the
// count into its exit status.
void Expect(bool holds, const char* what) {
  if (holds) return;
  std::printf("FAIL: %s\n", what);
  ++failures;
}

// Widens byte by byte without a code page, which is right only for ASCII text such as a version.
std::wstring Widened(const char* text) { return std::wstring(text, text + std::strlen(text)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: version_info DLL VERSION\n");
    return 2;
  }
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(argv[1], &ignored);
  if (size == 0) {
    std::printf("FAIL: %s has no version information (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  std::vector<unsigned char> block(size);
  Expect(GetFileVersionInfoA(argv[1], 0, size, block.data()) != 0, "the version information is read");

  // The queries below return pointers into block, not copies, so block has to outlive every use of
  // them.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  Expect(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) != 0 && fixed != nullptr,
         "the fixed file info is there");
  // A failed Expect does not stop the run, so the null pointer has to be caught here before it is
  // dereferenced.
  if (fixed == nullptr) return 1;
  unsigned numbers[4] = {};
  // The scan stops after the fourth number, so a trailing letter is accepted: 1.5.714.2054p gives
  // 1, 5, 714 and 2054.
  Expect(std::sscanf(argv[2], "%u.%u.%u.%u", &numbers[0], &numbers[1], &numbers[2], &numbers[3]) == 4,
         "the version is four numbers");
  // Each DWORD packs two 16-bit numbers, the first in the high half: 1.5 is 0x00010005 and
  // 714.2054 is 0x02CA0806.
  Expect(fixed->dwFileVersionMS == (numbers[0] << 16 | numbers[1]) &&
             fixed->dwFileVersionLS == (numbers[2] << 16 | numbers[3]),
         "the file version is the module's");
  Expect(fixed->dwProductVersionMS == fixed->dwFileVersionMS && fixed->dwProductVersionLS == fixed->dwFileVersionLS,
         "the product version is the module's");
  Expect(fixed->dwFileType == VFT_DLL, "the file is a DLL");

  struct Translation {
    WORD language;
    WORD codePage;
  }* translation = nullptr;
  // For this binary value the length is in bytes, so it must cover at least one language and code
  // page pair; only the first pair is used.
  Expect(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) !=
                 0 &&
             length >= sizeof(Translation),
         "the translation is there");
  if (translation == nullptr) return 1;
  Expect(translation->language == 0x0415, "the texts are Polish");

  wchar_t table[64];
  // The table's name is eight hex digits, zeros kept: language 0x0415 with code page 1200 gives
  // 041504b0.
  std::swprintf(table, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language, translation->codePage);
  // A missing text comes back empty, so the comparison below fails with its own message instead of
  // reading a null pointer.
  const auto text = [&](const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT characters = 0;
    if (VerQueryValueW(block.data(), (std::wstring(table) + name).c_str(), reinterpret_cast<void**>(&value),
                       &characters) == 0 ||
        value == nullptr)
      return std::wstring();
    return std::wstring(value);
  };
  Expect(text(L"FileVersion") == Widened(argv[2]), "FileVersion is the module's version");
  // Searching backwards from position 0 can match only at the start, so text after the version is
  // allowed here, unlike in FileVersion.
  Expect(text(L"ProductVersion").rfind(Widened(argv[2]), 0) == 0, "ProductVersion starts with the module's version");
  Expect(text(L"ProductName") == L"Eksport do KDW Korvalen", "ProductName is the plug-in's title");
  Expect(text(L"CompanyName") == L"Korvalen", "CompanyName is the chain's");
  Expect(text(L"FileDescription").find(L"Moduł eksportu") == 0, "FileDescription is the Polish description");
  Expect(text(L"OriginalFilename") == L"kdwexport.dll", "OriginalFilename is the module's");
  if (failures == 0) std::printf("%s: version %s as Windows reads it\n", argv[1], argv[2]);
  return failures == 0 ? 0 : 1;
}
