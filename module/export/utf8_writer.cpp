#include "export/utf8_writer.h"

#include <cstdarg>
#include <cstdio>
#include <exception>

#include "binding/clean_up.h"
#include "binding/host_binding.h"
#include "binding/mazovia.h"
#include "platform/platform.h"

namespace kdwexport::exporting {
namespace {

constexpr int kLineRoom = 1024;        // 1023 characters and the terminator
constexpr uint32_t kBlockSize = 2049;  // 2048 bytes of UTF-8 and the terminator
constexpr int kUtf16Room = 1024;       // UTF-16 units, terminator included

// A work block of the host's memory service, released on every path.
class HostBlock {
 public:
  explicit HostBlock(uint32_t size) : block_(hostsvc::Allocate(size)) {}
  ~HostBlock() noexcept(false) {
    binding::ReleaseFromDestructor([this] { release(); });
  }
  void release() {
    if (block_ != nullptr) hostsvc::Release(block_);
    block_ = nullptr;
  }
  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;
  explicit operator bool() const { return block_ != nullptr; }
  template <typename T>
  T* as() const {
    return static_cast<T*>(block_);
  }

 private:
  void* block_;
};

}  // namespace

bool SaveInUTF(host::HostFile* file, const char* format, ...) {
  char line[kLineRoom];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // A line cut to the buffer would lose its separators and line end: such a
  // line is left out whole.
  if (length < 0 || length >= kLineRoom) {
    hostsvc::ShowMessage("Operacja konwersji nieudana");
    return false;
  }

  HostBlock windows(kBlockSize);
  if (!windows) {
    hostsvc::ShowMessage(MZ("Nie udało się zająć pamięci dla zmiennej w funkcji SaveInUTF"));
    return false;
  }
  HostBlock wide(kBlockSize);
  if (!wide) {
    windows.release();  // released before the message
    hostsvc::ShowMessage("Operacja konwersji nieudana");
    return false;
  }

  char* text = windows.as<char>();
  text[0] = '\0';
  hostsvc::ConvertCodePage(text, line, host::kCodePageMazovia, host::kCodePageWindows);
  const int units = platform::AnsiToUtf16(text, wide.as<char16_t>(), kUtf16Room);
  const int bytes = units > 0 ? platform::Utf16ToUtf8(wide.as<char16_t>(), units, text, kBlockSize - 1) : 0;
  bool written = true;
  if (bytes > 0) {
    text[bytes - 1] = '\0';  // the converted terminator
    written = hostsvc::WriteFormatted(file, "%s", text) >= 0;
  }
  windows.release();
  wide.release();
  // A line that could not be re-encoded would put bytes of another code page
  // into a UTF-8 file: it is left out.
  if (bytes <= 0) hostsvc::ShowMessage("Operacja konwersji nieudana");
  return written && bytes > 0;
}

}  // namespace kdwexport::exporting
