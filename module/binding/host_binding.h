// Lazy binding of the host services by ordinal.
//
// Every service of host_services.h is reached through a HostEntry: nothing is
// looked up when the module loads; the first call of an entry looks its
// ordinal up in the host library and from then on calls go straight to the
// routine found. A service that the host lacks is reported in the system's
// own message box (Abort / Retry / Ignore): Ignore puts a routine in its place
// that does nothing and returns 0, Abort (or no fitting fallback) leaves the
// entry empty, and calling an empty entry raises MissingHostService, which
// leaves the module and unwinds to the host.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "binding/module_state.h"
#include "contract/host_services.h"

namespace kdwexport::binding {

// Identifies a host entry: an ordinal when below 0x10000, otherwise the
// address of a zero-terminated exported name.
using EntryIdentifier = std::uintptr_t;
inline bool IsOrdinal(EntryIdentifier id) { return id < 0x10000; }

// Raised by a call of an entry that stayed empty.
class MissingHostService : public std::runtime_error {
 public:
  explicit MissingHostService(EntryIdentifier id);
  EntryIdentifier identifier() const { return identifier_; }

 private:
  EntryIdentifier identifier_;
};

enum class Binding { kHost, kFallback, kEmpty };

// Looks the entry up in the host library; when the host lacks it, reports it
// and decides between a fallback routine and an empty slot. `address`
// receives the host's routine when found.
Binding BindEntry(EntryIdentifier id, void** address);

// Shows the missing-entry box. Answers true when a fallback is to be used
// (Ignore now or before), false when the entry stays empty (Abort).
bool ReportMissingEntry(EntryIdentifier id, const char* moduleText = nullptr);

// The fallback that fits an entry, chosen by the last two digits of its
// ordinal (or the number after the last '@' of a name): 0 to 14, or -1 when
// none fits and the entry is to stay empty. The number is the count of 4-byte
// argument words that the fallback removes on the 32-bit host; every fallback
// returns 0.
int FallbackIndex(EntryIdentifier id);

// The ignore-all flag: set by the first Ignore, never cleared while loaded.
bool IgnoreAllMissing();

namespace detail {
[[noreturn]] void RaiseEmptyEntry(EntryIdentifier id);

// The host entries whose answer the run then holds: a file, a memory block,
// the notice window.
constexpr bool HandsOut(unsigned ordinal) {
  return ordinal == host::ordinal::OpenFile || ordinal == host::ordinal::Allocate || ordinal == host::ordinal::Resize ||
         ordinal == host::ordinal::MessageBox || ordinal == host::ordinal::FormattedMessageBox ||
         ordinal == host::ordinal::FormattedMessageBoxV;
}

template <std::size_t Index, typename... Args>
decltype(auto) Argument(Args&... args) {
  return std::get<Index>(std::forward_as_tuple(args...));
}

template <unsigned Ordinal, typename Result, typename... Args>
void NoteHandedOut(Result result, Args&... args) {
  if constexpr (Ordinal == host::ordinal::OpenFile) {
    if (result != nullptr) Run().NoteFile(result);
  } else if constexpr (Ordinal == host::ordinal::Allocate) {
    if (result != nullptr) Run().NoteBlock(result);
  } else if constexpr (Ordinal == host::ordinal::Resize) {
    // A block that could not grow is still the run's.
    if (result == nullptr) return;
    if (void* before = Argument<0>(args...); before != nullptr) Run().ForgetBlock(before);
    Run().NoteBlock(result);
  } else if constexpr (Ordinal == host::ordinal::MessageBox) {
    if (Argument<2>(args...) == host::kStyleNotice) Run().NoteNoticeOpen(true);
  } else if constexpr (Ordinal == host::ordinal::FormattedMessageBox) {
    if (Argument<1>(args...) == host::kStyleNotice) Run().NoteNoticeOpen(true);
  } else if constexpr (Ordinal == host::ordinal::FormattedMessageBoxV) {
    if (Argument<3>(args...) == host::kStyleNotice) Run().NoteNoticeOpen(true);
  }
}
}  // namespace detail

// One host entry: the slot through which every call of the service goes.
template <unsigned Ordinal, typename Function>
class HostEntry {
 public:
  explicit constexpr HostEntry(Function fallback) : fallback_(fallback) {}

  // What the host hands out to the run and takes back is noted in the run's
  // holdings (RunHoldings): a thing taken back is forgotten before the call,
  // so that a call that breaks off is not repeated; a thing handed out is
  // noted once the call has answered it.
  template <typename... Args>
  decltype(auto) operator()(Args&&... args) const {
    if (state_ == State::kUnbound) Bind();
    if (state_ == State::kEmpty) detail::RaiseEmptyEntry(Ordinal);
    if constexpr (Ordinal == host::ordinal::CloseFile) Run().ForgetFile(args...);
    if constexpr (Ordinal == host::ordinal::Release) Run().ForgetBlock(args...);
    if constexpr (Ordinal == host::ordinal::CloseNotice) Run().NoteNoticeOpen(false);
    if constexpr (detail::HandsOut(Ordinal)) {
      auto result = routine_(args...);
      detail::NoteHandedOut<Ordinal>(result, args...);
      return result;
    } else {
      return routine_(std::forward<Args>(args)...);
    }
  }

  // Looks the entry up anew, whatever it held: 0 when it now holds a routine
  // (the host's or a fallback), -1 when it is empty.
  int Probe() const {
    Bind();
    return state_ == State::kEmpty ? -1 : 0;
  }

  static constexpr unsigned ordinal() { return Ordinal; }

  // Forgets the binding: the next call looks the entry up again
  // (ResetModuleState, for every entry of the contract's table).
  static void Reset() {
    state_ = State::kUnbound;
    routine_ = nullptr;
  }

 private:
  enum class State { kUnbound, kBound, kEmpty };

  void Bind() const {
    void* address = nullptr;
    switch (BindEntry(Ordinal, &address)) {
      case Binding::kHost:
        routine_ = reinterpret_cast<Function>(address);
        state_ = State::kBound;
        break;
      case Binding::kFallback:
        routine_ = fallback_;
        state_ = State::kBound;
        break;
      case Binding::kEmpty:
        routine_ = nullptr;
        state_ = State::kEmpty;
        break;
    }
  }

  Function fallback_;
  static inline Function routine_ = nullptr;
  static inline State state_ = State::kUnbound;
};

// The fallback routines: each returns 0 (of the service's result type) and
// does nothing else.
namespace fallback {
using namespace ::veldra::host;  // the types of the contract
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define VELDRA_DECLARE_FALLBACK(ord, name, conv, ret, params, role) \
  inline ret conv name params { return {}; }
VELDRA_HOST_SERVICES(VELDRA_DECLARE_FALLBACK)
#undef VELDRA_DECLARE_FALLBACK
#pragma GCC diagnostic pop
}  // namespace fallback

}  // namespace kdwexport::binding

// The module's way to call the host: hostsvc::MessageBox(title, text, 1).
namespace kdwexport::hostsvc {
#define VELDRA_DECLARE_ENTRY(ord, name, conv, ret, params, role) \
  inline const binding::HostEntry<ord, host::service_type::name> name{&binding::fallback::name};
VELDRA_HOST_SERVICES(VELDRA_DECLARE_ENTRY)
#undef VELDRA_DECLARE_ENTRY
}  // namespace kdwexport::hostsvc
