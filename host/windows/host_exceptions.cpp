// The host's exceptions on Windows, as a host application built with another
// compiler has them: structured exceptions, caught by a frame of the
// system's frame-based exception handling that unwinds every frame between
// the raise and itself (the module's among them, which so learn that they
// are left) before its own code goes on. Also the faults that the fault
// plans raise inside the host's services (host/fault_injection.h).
#include <malloc.h>
#include <windows.h>

#include <cstdint>

#include "host/fault_injection.h"
#include "host/veldra_host.h"

namespace veldra::hostlib {
namespace {

NT_TIB* ThreadBlock() {
#pragma GCC diagnostic push
  // GCC 12 takes the segment read of NtCurrentTeb for an access past an
  // array of no elements (a false positive).
#pragma GCC diagnostic ignored "-Warray-bounds"
  return reinterpret_cast<NT_TIB*>(::NtCurrentTeb());
#pragma GCC diagnostic pop
}

// The CallCatching frames waiting on the host's thread (the host calls the
// module on one thread).
int g_catchersWaiting = 0;

// One catching frame: the chain points at `registration`.
struct CatchingFrame {
  EXCEPTION_REGISTRATION_RECORD registration;
  DWORD code;
  void* landing[5];  // __builtin_setjmp's buffer
};

EXCEPTION_DISPOSITION __cdecl CatchEvery(EXCEPTION_RECORD* record, void* establisher, CONTEXT* /*context*/,
                                         void* /*dispatcher*/) {
  if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) return ExceptionContinueSearch;
  auto* frame = static_cast<CatchingFrame*>(establisher);
  frame->code = record->ExceptionCode;
  ::RtlUnwind(&frame->registration, nullptr, record, nullptr);
  __builtin_longjmp(frame->landing, 1);
}

}  // namespace

namespace detail {

bool CallCatching(void (*call)(void*), void* context, unsigned* code) {
  CatchingFrame frame{};
  frame.registration.Next = ThreadBlock()->ExceptionList;
  frame.registration.Handler = reinterpret_cast<PEXCEPTION_ROUTINE>(&CatchEvery);
  ++g_catchersWaiting;
  if (__builtin_setjmp(frame.landing) != 0) {
    ThreadBlock()->ExceptionList = frame.registration.Next;
    --g_catchersWaiting;
    // The guard page of the stack is used up by an overflow; the next
    // overflow must find one again.
    if (frame.code == EXCEPTION_STACK_OVERFLOW) ::_resetstkoflw();
    if (code != nullptr) *code = frame.code;
    return false;
  }
  ThreadBlock()->ExceptionList = &frame.registration;
  call(context);
  ThreadBlock()->ExceptionList = frame.registration.Next;
  --g_catchersWaiting;
  return true;
}

bool CatcherWaits() { return g_catchersWaiting > 0; }

void RaiseHostException() {
  ::RaiseException(kHostExceptionCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  __builtin_unreachable();  // a non-continuable exception never comes back
}

}  // namespace detail

namespace faults::detail {
namespace {

// Read through a variable, so that no compiler sees what is read.
volatile std::uintptr_t g_nowhere = 0x10;
volatile int g_zero = 0;
volatile int g_one = 1;
volatile int g_sink = 0;

void AccessViolation() { g_sink = *reinterpret_cast<volatile int*>(g_nowhere); }

void DivideByZero() { g_sink = g_one / g_zero; }

// Deeper until the stack is used up: each frame keeps a page of its own and
// uses it after the call, so no call can be left out.
__attribute__((noinline)) int Deeper(int depth) {
  volatile char page[4096];
  page[0] = static_cast<char>(depth);
  const int below = g_zero == 0 ? Deeper(depth + 1) : 0;
  return below + page[0];
}

void StackOverflow() { g_sink = Deeper(0); }

// What an MSVC-built host's throw raises: the compiler's code, its magic
// number, the thrown object and its type description (none here).
void CppException() {
  static int thrown = 1;
  const ULONG_PTR parameters[] = {0x19930520, reinterpret_cast<ULONG_PTR>(&thrown), 0};
  ::RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, 3, parameters);
}

void HostException() { hostlib::detail::RaiseHostException(); }

// The system's C library's own strlen, given a bad pointer.
void RunTimeFault() {
  using Strlen = std::size_t(__cdecl*)(const char*);
  const auto strlen =
      reinterpret_cast<Strlen>(reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("msvcrt.dll"), "strlen")));
  g_sink = static_cast<int>(strlen(reinterpret_cast<const char*>(g_nowhere)));
}

// The system's own probe of a bad pointer, which faults and handles the
// fault inside itself.
void ProbedPointer() { g_sink = ::IsBadReadPtr(reinterpret_cast<const void*>(g_nowhere), sizeof(int)); }

void Raise(void* context) {
  switch (*static_cast<const Fault*>(context)) {
    case Fault::kAccessViolation:
      return AccessViolation();
    case Fault::kDivideByZero:
      return DivideByZero();
    case Fault::kStackOverflow:
      return StackOverflow();
    case Fault::kCppException:
      return CppException();
    case Fault::kHostException:
      return HostException();
    case Fault::kRunTimeFault:
      return RunTimeFault();
    case Fault::kProbedPointer:
      return ProbedPointer();
  }
}

}  // namespace

void RaiseInHostCode(Fault fault, bool guarded) {
  if (guarded)
    hostlib::detail::CallCatching(&Raise, &fault, nullptr);
  else
    Raise(&fault);
}

}  // namespace faults::detail
}  // namespace veldra::hostlib
