// Failures on purpose, for the torture and crash tests: the host's file and
// memory operations can be made to fail (the Nth call of one kind, or every
// call from the Nth on, or a write once N bytes have been written), and the
// host can be killed at its Nth operation of any kind.
//
// The plan comes from HostOptions::faults or, when that is empty, from the
// environment variable VELDRA_FAULTS, and is read at Configure:
//
//   open:N  write:N  close:N  rename:N  delete:N  find:N  allocate:N  resize:N
//   ftp:N   read:N  profile:N  stat:N
//           the Nth call of that kind fails; "open:N+" fails it and every
//           later one (ftp: the FTP services connect, transfer, rename,
//           change folder; read: a read from a books file; profile: the
//           profile service's read of a profile file, which then fails as an
//           I/O error would; stat: a look at a product-card file's state by
//           the card lookup, which then fails as an I/O error would)
//   bytes:N the write that would pass N bytes in all writes only its first
//           bytes up to N, then fails, and so does every later write
//   kill:N  the host kills itself with SIGKILL at its Nth operation of any
//           kind above, before the operation is done
//   count   nothing fails; only counts
//   raise:SERVICE:FAULT:N
//           the Nth call of a host service raises FAULT in the host's own
//           code, as a host service of the host application can (Windows;
//           nothing happens elsewhere). SERVICE: line (the formatted line
//           write), memory (allocate and resize), date (comparing dates).
//           FAULT: access (an access violation), divide (an integer
//           division by zero), stack (a stack overflow), cxx (a C++
//           exception of the MSVC compiler, 0xE06D7363), host (the host's
//           own exception, kHostExceptionCode), runtime (an access violation
//           inside the system's C library, msvcrt's strlen given a bad
//           pointer), probe (the system's IsBadReadPtr asked about a bad
//           pointer: the fault is raised and handled inside the system's
//           routine, which always guards itself); FAULT-guarded raises it
//           inside a guard of the host's own around that one call, which
//           handles it: the service then goes on as if nothing had happened
//
// Several entries are separated by ','. When VELDRA_FAULT_COUNTS names a
// file, the calls counted are written into it when the process ends, one
// "kind count" line each. Without a plan each check is a test of one flag.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace veldra::hostlib::faults {

enum class Operation {
  kOpen,
  kWrite,
  kClose,
  kRename,
  kDelete,
  kFind,
  kAllocate,
  kResize,
  kFtp,
  kRead,
  kProfileRead,
  kStat
};
inline constexpr std::size_t kOperationKinds = 12;

namespace detail {
extern bool g_armed;
bool FailsArmed(Operation operation);
std::size_t WritableArmed(std::size_t length);
}  // namespace detail

// Counts one call of `operation`: true when it is to fail.
inline bool Fails(Operation operation) { return detail::g_armed && detail::FailsArmed(operation); }

// The host services that a plan can make raise, and what they raise.
enum class RaisingService { kLineWrite, kMemory, kDateCompare };
inline constexpr std::size_t kRaisingServices = 3;
enum class Fault {
  kAccessViolation,
  kDivideByZero,
  kStackOverflow,
  kCppException,
  kHostException,
  kRunTimeFault,
  kProbedPointer
};

namespace detail {
void RaiseIfPlannedArmed(RaisingService service);
// Raises `fault` here, in the host's code (host/windows/host_exceptions.cpp);
// `guarded`: inside a guard of the host's own, which handles it.
void RaiseInHostCode(Fault fault, bool guarded);
}  // namespace detail

// Counts one call of `service`; raises what the plan says when it is the
// planned call.
inline void RaiseIfPlanned(RaisingService service) {
  if (detail::g_armed) detail::RaiseIfPlannedArmed(service);
}

// Counts one write of `length` bytes: how many of them may be written. Less
// than `length` means the write fails after that many bytes.
inline std::size_t Writable(std::size_t length) { return detail::g_armed ? detail::WritableArmed(length) : length; }

// Takes a plan (see above); false, with nothing armed, when the text is no
// plan. An empty text disarms.
bool Arm(const std::string& plan);

// The calls of each kind counted since the plan was taken, by Operation.
std::array<long, kOperationKinds> Counts();

// "open", "write", ... of an operation.
const char* NameOf(Operation operation);

}  // namespace veldra::hostlib::faults
