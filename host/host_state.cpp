// The host's state for one run and the way the host shows a message.
#include <cstdio>
#include <filesystem>

#include "host/books/table_store.h"
#include "host/host_internal.h"
#include "host/system/system.h"

namespace veldra::hostlib {

namespace detail {

// Built on first use and never replaced: Configure assigns into this same object, so a reference
// to it stays good across runs while its contents change.
HostState& State() {
  static HostState state;
  return state;
}

static void Print(const std::string& title, const std::string& text) {
  if (title.empty())
    std::fprintf(stderr, "%s\n", text.c_str());
  else
    std::fprintf(stderr, "[%s] %s\n", title.c_str(), text.c_str());
  std::fflush(stderr);
}

// The message is kept even when the host does not echo, so Messages() is complete in a quiet run
// too.
void Show(const char* kind, const std::string& title, const std::string& text, int style) {
  HostState& state = State();
  state.messages.push_back(ShownMessage{kind, title, text, style});
  if (state.options.echo) Print(title, text);
}

void ShowMazovia(const char* kind, const char* title, const char* text, int style) {
  // Markup goes first, while the text is still in Mazovia bytes; a null title or text becomes an
  // empty one.
  const std::string shownTitle = title ? MazoviaToUtf8(StripMarkup(title)) : std::string();
  const std::string shownText = text ? MazoviaToUtf8(StripMarkup(text)) : std::string();
  Show(kind, shownTitle, shownText, style);
}

static void SetArguments(HostState& state) {
  state.argumentTexts = state.options.arguments;
  state.argumentPointers.clear();
  // These pointers lead into argumentTexts, so that vector must not change afterwards. Two
  // arguments give a count of 2 and three pointers, the last null.
  for (std::string& argument : state.argumentTexts) state.argumentPointers.push_back(argument.data());
  state.argumentPointers.push_back(nullptr);
  state.argumentCount = static_cast<int>(state.argumentTexts.size());
  state.argumentVector = state.argumentPointers.data();
}

void RecordStop(const std::string& reason) {
  HostState& state = State();
  if (!state.stopReason) state.stopReason = reason;
}

std::vector<void (*)()>& ConfigureHooks() {
  // A local static exists by the first call, so static initialisers in other sources can register
  // in whatever order they run.
  static std::vector<void (*)()> hooks;
  return hooks;
}

bool AtConfigure(void (*reset)()) {
  ConfigureHooks().push_back(reset);
  return true;
}

}  // namespace detail

void Configure(const HostOptions& options) {
  detail::HostState& state = detail::State();
  // Empties the old state before the copy below, so `options` must not be the reference that
  // Options() returns.
  state = detail::HostState{};
  state.options = options;
  // The books folder as an absolute path, taken relative to the folder
  // current at the time of Configure (the host program changes folder
  // afterwards).
  state.dataPath = system::AbsolutePath(options.books.empty() ? "." : options.books);
  state.options.books = state.dataPath;
  detail::SetArguments(state);
  books::ResetTableStore();
  // Runs last, in order of registration, so a hook already sees the new options and dataPath.
  for (void (*reset)() : detail::ConfigureHooks()) reset();
}

const HostOptions& Options() { return detail::State().options; }
std::optional<std::string> StopReason() { return detail::State().stopReason; }
const std::vector<ShownMessage>& Messages() { return detail::State().messages; }
const host::CommandDescriptor* RegisteredCommand() { return detail::State().command; }
bool NoticeOpen() { return detail::State().noticeOpen; }
const std::vector<std::string>& FrameEvents() { return detail::State().frameEvents; }

}  // namespace veldra::hostlib
