// Messages: the host's message boxes, notices and simple messages. This host
// has no windows: everything shown goes to standard error (Mazovia turned
// into UTF-8, markup removed) and into the record of shown messages. Nothing
// waits for a key.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "host/host_internal.h"
#include "host/service_registry.h"

namespace veldra::hostlib {
namespace {

using detail::ShowMazovia;

constexpr int kShownOk = 1;  // the box's one button

std::string FormatText(const char* format, va_list args) {
  if (!format) return std::string();
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return std::string();
  std::vector<char> text(static_cast<std::size_t>(length) + 1);
  std::vsnprintf(text.data(), text.size(), format, args);
  return std::string(text.data(), static_cast<std::size_t>(length));
}

int VELDRA_STDCALL MessageBox(const char* title, const char* text, int style) {
  ShowMazovia("box", title, text, style);
  if (style == host::kStyleNotice) detail::State().noticeOpen = true;
  return kShownOk;
}

int VELDRA_STDCALL CloseNotice() {
  detail::State().noticeOpen = false;
  return 0;
}

int VELDRA_STDCALL ShowMessage(const char* text) {
  ShowMazovia("message", nullptr, text, 0);
  return kShownOk;
}

int VELDRA_STDCALL FormattedMessageBoxV(int /*owner*/, const char* title, const char* format, int style, va_list args) {
  const std::string text = FormatText(format, args);
  ShowMazovia("formatted", title, text.c_str(), style);
  return kShownOk;
}

int VELDRA_CDECL FormattedMessageBox(const char* title, int style, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatText(format, args);
  va_end(args);
  ShowMazovia("formatted", title, text.c_str(), style);
  return kShownOk;
}

// The notice is shown; the user's do-not-ask-again choice stays as it was,
// since this host asks nothing.
int VELDRA_CDECL AskNotice(int kind, int* /*choice*/, int /*flags*/, const char* text) {
  ShowMazovia("notice", nullptr, text, kind);
  return 0;
}

VELDRA_PROVIDE_SERVICE(MessageBox, &MessageBox);
VELDRA_PROVIDE_SERVICE(CloseNotice, &CloseNotice);
VELDRA_PROVIDE_SERVICE(ShowMessage, &ShowMessage);
VELDRA_PROVIDE_SERVICE(FormattedMessageBoxV, &FormattedMessageBoxV);
VELDRA_PROVIDE_SERVICE(FormattedMessageBox, &FormattedMessageBox);
VELDRA_PROVIDE_SERVICE(AskNotice, &AskNotice);

}  // namespace

int detail::FormattedMessageBoxList(const char* title, int style, const char* format, va_list args) {
  return FormattedMessageBoxV(0, title, format, style, args);
}

}  // namespace veldra::hostlib
