// Counting what a run asks of the host, for measuring the export: with the
// environment variable VELDRA_CALL_REPORT naming a file, the host hands out a
// counting routine in place of each of its services, and at the end of the
// process writes into that file how often each service was called and which
// books files the table store read, with their bytes. Without the variable
// the host hands out its own routines, so counting costs nothing then.
//
// Report lines:  calls <all calls>
//                service <ordinal> <name> <calls>
//                read <bytes of all books files read>
//                file <bytes> <path>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "host/host_internal.h"

namespace veldra::hostlib::calls {
namespace {

const char* ReportPath() {
  static const char* const path = [] {
    const char* value = std::getenv("VELDRA_CALL_REPORT");
    return value && *value ? value : nullptr;
  }();
  return path;
}

// One service's counting routine: counts, then calls the host's routine.
template <unsigned Ordinal, typename Function>
struct Counted;

template <unsigned Ordinal, typename Result, typename... Args>
struct Counted<Ordinal, Result (*)(Args...)> {
  static inline Result (*routine)(Args...) = nullptr;
  static inline uint64_t calls = 0;
  static Result Call(Args... args) {
    ++calls;
    return routine(args...);
  }
  static void* Wrap(void* own) {
    routine = reinterpret_cast<Result (*)(Args...)>(own);
    return reinterpret_cast<void*>(&Call);
  }
};

#if defined(_WIN32) && defined(__i386__)
// On 32-bit Windows the services that remove their own arguments are of
// another function type.
template <unsigned Ordinal, typename Result, typename... Args>
struct Counted<Ordinal, Result(VELDRA_STDCALL*)(Args...)> {
  static inline Result(VELDRA_STDCALL* routine)(Args...) = nullptr;
  static inline uint64_t calls = 0;
  static Result VELDRA_STDCALL Call(Args... args) {
    ++calls;
    return routine(args...);
  }
  static void* Wrap(void* own) {
    routine = reinterpret_cast<Result(VELDRA_STDCALL*)(Args...)>(own);
    return reinterpret_cast<void*>(&Call);
  }
};
#endif

// Services with a variable argument list are passed on to the va_list form
// of the same routine.
template <unsigned Ordinal, typename Result, typename... Args>
struct Counted<Ordinal, Result (*)(Args..., ...)>;

#define VELDRA_COUNTED_VARIADIC(Name, Parameters, Last, ...)                                                   \
  template <>                                                                                                  \
  struct Counted<host::ordinal::Name, host::service_type::Name> {                                              \
    static inline uint64_t calls = 0;                                                                          \
    static int Call Parameters {                                                                               \
      ++calls;                                                                                                 \
      va_list list;                                                                                            \
      va_start(list, Last);                                                                                    \
      const int result = detail::Name##List(__VA_ARGS__, list);                                                \
      va_end(list);                                                                                            \
      return result;                                                                                           \
    }                                                                                                          \
    static void* Wrap(void*) { return reinterpret_cast<void*>(static_cast<host::service_type::Name>(&Call)); } \
  };

VELDRA_COUNTED_VARIADIC(FormattedMessageBox, (const char* title, int style, const char* format, ...), format, title,
                        style, format)
VELDRA_COUNTED_VARIADIC(Profile,
                        (int mode, const char* file, const char* section, const char* key, const char* format, ...),
                        format, mode, file, section, key, format)
VELDRA_COUNTED_VARIADIC(HostSettings, (int mode, const char* section, const char* key, const char* format, ...), format,
                        mode, section, key, format)
VELDRA_COUNTED_VARIADIC(WriteFormatted, (host::HostFile * file, const char* format, ...), format, file, format)
#undef VELDRA_COUNTED_VARIADIC

struct Service {
  unsigned ordinal;
  const char* name;
  void* (*wrap)(void*);
  const uint64_t* calls;
};

#define VELDRA_COUNTED_SERVICE(ord, name, conv, ret, params, role) \
  Service{ord, #name, &Counted<ord, host::service_type::name>::Wrap, &Counted<ord, host::service_type::name>::calls},
const Service kServices[] = {VELDRA_HOST_SERVICES(VELDRA_COUNTED_SERVICE)};
#undef VELDRA_COUNTED_SERVICE

// Writes the report when the process ends.
struct Report {
  std::map<std::string, uint64_t> filesRead;  // bytes by path
  ~Report() {
    if (!ReportPath()) return;
    std::FILE* out = std::fopen(ReportPath(), "w");
    if (!out) return;
    uint64_t all = 0;
    for (const Service& service : kServices) all += *service.calls;
    std::fprintf(out, "calls %llu\n", static_cast<unsigned long long>(all));
    for (const Service& service : kServices)
      if (*service.calls)
        std::fprintf(out, "service %u %s %llu\n", service.ordinal, service.name,
                     static_cast<unsigned long long>(*service.calls));
    uint64_t bytes = 0;
    for (const auto& [path, read] : filesRead) bytes += read;
    std::fprintf(out, "read %llu\n", static_cast<unsigned long long>(bytes));
    for (const auto& [path, read] : filesRead)
      std::fprintf(out, "file %llu %s\n", static_cast<unsigned long long>(read), path.c_str());
    std::fclose(out);
  }
};
Report report;

}  // namespace

bool Counting() {
  static const bool counting = ReportPath() != nullptr;
  return counting;
}

void* RoutineToHandOut(unsigned ordinal, void* routine) {
  if (!routine || !Counting()) return routine;
  for (const Service& service : kServices)
    if (service.ordinal == ordinal) return service.wrap(routine);
  return routine;
}

void NoteBooksRead(const std::string& path, uint64_t bytes) { report.filesRead[path] += bytes; }

}  // namespace veldra::hostlib::calls
