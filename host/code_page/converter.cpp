#include "host/code_page/converter.h"

#include <cerrno>
#include <stdexcept>

namespace veldra::mazovia::detail {

namespace {
const iconv_t kNoHandle = reinterpret_cast<iconv_t>(-1);
const std::size_t kFailed = static_cast<std::size_t>(-1);
}  // namespace

Converter::Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {
  if (handle_ == kNoHandle) throw std::runtime_error(std::string("the system cannot convert ") + from + " to " + to);
}

Converter::~Converter() { iconv_close(handle_); }

Converter::Result Converter::Convert(std::string_view input) {
  iconv(handle_, nullptr, nullptr, nullptr, nullptr);  // a fresh start after an earlier failure
  Result result;
  result.text.resize(input.size() * 4 + 16);
  // iconv does not write through the input pointer; its signature merely lacks the const.
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  std::size_t done = 0;
  bool flushed = false;
  while (!flushed) {
    char* out = result.text.data() + done;
    std::size_t outLeft = result.text.size() - done;
    // Once the input is through, one more call ends any shift state of the target.
    const bool flushing = inLeft == 0;
    const std::size_t answer =
        flushing ? iconv(handle_, nullptr, nullptr, &out, &outLeft) : iconv(handle_, &in, &inLeft, &out, &outLeft);
    done = result.text.size() - outLeft;
    if (answer == kFailed && errno == E2BIG) {
      result.text.resize(result.text.size() * 2);
    } else if (answer == kFailed) {  // EILSEQ or EINVAL
      result.failedAt = input.size() - inLeft;
      break;
    } else {
      flushed = flushing;
    }
  }
  result.text.resize(done);
  return result;
}

}  // namespace veldra::mazovia::detail
