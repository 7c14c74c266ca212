#include "host/line_format.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace veldra::hostlib {
namespace {

// The text being made; always leaves room for the terminator.
class Text {
 public:
  Text(char* out, std::size_t room) : at_(out), end_(out + room) {}
  bool Put(const char* bytes, std::size_t count) {
    if (count >= static_cast<std::size_t>(end_ - at_)) return false;
    std::memcpy(at_, bytes, count);
    at_ += count;
    return true;
  }
  bool Repeat(char c, std::size_t count) {
    if (count >= static_cast<std::size_t>(end_ - at_)) return false;
    std::memset(at_, c, count);
    at_ += count;
    return true;
  }
  char* at() const { return at_; }

 private:
  char* at_;
  char* end_;
};

struct Conversion {
  bool left = false;  // '-'
  bool zero = false;  // '0'
  std::size_t width = 0;
  int precision = -1;  // none given
};

// `sign` and `body` padded to the width: spaces before (or after, for '-'),
// or zeros between sign and body for a number with '0'.
bool Padded(Text& text, const Conversion& c, const char* sign, std::size_t signLength, const char* body,
            std::size_t bodyLength, bool number) {
  const std::size_t length = signLength + bodyLength;
  const std::size_t pad = c.width > length ? c.width - length : 0;
  if (c.left) return text.Put(sign, signLength) && text.Put(body, bodyLength) && text.Repeat(' ', pad);
  if (c.zero && number) return text.Put(sign, signLength) && text.Repeat('0', pad) && text.Put(body, bodyLength);
  return text.Repeat(' ', pad) && text.Put(sign, signLength) && text.Put(body, bodyLength);
}

// The decimal digits of `value` at the end of `buffer`; their start.
char* Digits(uint64_t value, char* end) {
  char* at = end;
  do {
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return at;
}

bool Integer(Text& text, const Conversion& c, bool negative, uint64_t magnitude) {
  char buffer[24];
  char* end = buffer + sizeof buffer;
  const char* start = Digits(magnitude, end);
  return Padded(text, c, "-", negative ? 1 : 0, start, static_cast<std::size_t>(end - start), true);
}

#if defined(__SIZEOF_INT128__)
using Wide = unsigned __int128;

constexpr uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
constexpr int kMostDecimals = 9;

// `magnitude` (finite, below 10^15) times 10^decimals, rounded as printf
// rounds: to the nearest whole number of the exact binary value, a tie to
// the even one.
Wide ScaledAndRounded(double magnitude, int decimals) {
  if (magnitude == 0.0) return 0;
  int exponent = 0;
  const double fraction = std::frexp(magnitude, &exponent);  // magnitude = fraction * 2^exponent
  const auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  exponent -= 53;  // magnitude = mantissa * 2^exponent, exactly
  const Wide scaled = static_cast<Wide>(mantissa) * kPowersOfTen[decimals];  // below 2^83
  if (exponent >= 0) return scaled << exponent;                              // below 10^15, so exponent < 0 in fact
  const int shift = -exponent;
  if (shift >= 128) return 0;  // less than half of one unit
  Wide whole = scaled >> shift;
  const Wide rest = scaled & ((static_cast<Wide>(1) << shift) - 1);
  const Wide half = static_cast<Wide>(1) << (shift - 1);
  if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
  return whole;
}

bool Fixed(Text& text, const Conversion& c, double value) {
  const int decimals = c.precision < 0 ? 6 : c.precision;
  if (decimals > kMostDecimals || !std::isfinite(value)) return false;
  const double magnitude = std::fabs(value);
  if (magnitude >= 1e15) return false;
  const Wide scaled = ScaledAndRounded(magnitude, decimals);
  const uint64_t unit = kPowersOfTen[decimals];
  const auto whole = static_cast<uint64_t>(scaled / unit);
  auto part = static_cast<uint64_t>(scaled % unit);
  char buffer[40];
  char* end = buffer + sizeof buffer;
  char* start = end;
  if (decimals > 0) {
    for (int i = 0; i < decimals; ++i) {
      *--start = static_cast<char>('0' + part % 10);
      part /= 10;
    }
    *--start = '.';
  }
  start = Digits(whole, start);
  // printf shows the sign of a negative value, and of -0.0, even where the
  // digits are all zero.
  return Padded(text, c, "-", std::signbit(value) ? 1 : 0, start, static_cast<std::size_t>(end - start), true);
}
#else
bool Fixed(Text&, const Conversion&, double) { return false; }
#endif

std::size_t Number(const char*& at) {
  std::size_t n = 0;
  while (*at >= '0' && *at <= '9') {
    n = n * 10 + static_cast<std::size_t>(*at - '0');
    if (n > 4096) return n;  // beyond any line; refused below
    ++at;
  }
  return n;
}

}  // namespace

bool FormatPlain(char* out, std::size_t room, const char* format, va_list args, std::size_t& length) {
#if defined(_WIN32)
  // Windows' C runtimes pad and round in ways of their own (the '0' flag of
  // %s, the last digit of %f); there the lines stay theirs.
  (void)out, (void)room, (void)format, (void)args, (void)length;
  return false;
#endif
  if (room == 0) return false;
  Text text(out, room);
  for (const char* at = format; *at != '\0';) {
    if (*at != '%') {
      const char* plain = at;
      while (*at != '\0' && *at != '%') ++at;
      if (!text.Put(plain, static_cast<std::size_t>(at - plain))) return false;
      continue;
    }
    ++at;
    Conversion c;
    for (;; ++at) {
      if (*at == '-')
        c.left = true;
      else if (*at == '0')
        c.zero = true;
      else
        break;
    }
    c.width = Number(at);
    if (*at == '.') {
      ++at;
      c.precision = static_cast<int>(Number(at));
    }
    if (c.width > 4096 || c.precision > 4096) return false;
    const bool isLong = *at == 'l';
    if (isLong) ++at;
    const char kind = *at;
    if (kind == '\0') return false;
    ++at;
    bool done = false;
    switch (kind) {
      case '%':
        done = !isLong && c.width == 0 && c.precision < 0 && !c.left && !c.zero && text.Put("%", 1);
        break;
      case 'c': {
        if (isLong || c.precision >= 0) return false;
        const char one = static_cast<char>(va_arg(args, int));
        done = Padded(text, c, "", 0, &one, 1, false);
        break;
      }
      case 's': {
        if (isLong) return false;
        const char* s = va_arg(args, const char*);
        if (!s) return false;
        std::size_t n = 0;
        if (c.precision < 0)
          n = std::strlen(s);
        else
          while (n < static_cast<std::size_t>(c.precision) && s[n] != '\0') ++n;
        done = Padded(text, c, "", 0, s, n, false);
        break;
      }
      case 'd':
      case 'i': {
        if (c.precision >= 0) return false;
        const long long v = isLong ? va_arg(args, long) : va_arg(args, int);
        const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        done = Integer(text, c, v < 0, magnitude);
        break;
      }
      case 'u': {
        if (c.precision >= 0) return false;
        const uint64_t v = isLong ? va_arg(args, unsigned long) : va_arg(args, unsigned);
        done = Integer(text, c, false, v);
        break;
      }
      case 'f':
        if (isLong) return false;
        done = Fixed(text, c, va_arg(args, double));
        break;
      default:
        return false;
    }
    if (!done) return false;
  }
  *text.at() = '\0';
  length = static_cast<std::size_t>(text.at() - out);
  return true;
}

}  // namespace veldra::hostlib
