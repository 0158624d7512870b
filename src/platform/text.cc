/*
 * Formats into a stack buffer first and again into the string only if 512 bytes were too few; the
 * second pass needs its own copy of the argument list.
 */
#include "platform/text.h"

#include <cstdio>

namespace platform {

std::string vformat(const char* fmt, va_list ap) {
  char small[512];
  va_list ap2;
  va_copy(ap2, ap);
  int n = vsnprintf(small, sizeof small, fmt, ap);
  std::string s;
  if (n < 0) {
    va_end(ap2);
    return s;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    s.assign(small, n);
  } else {
    // Room for the terminator, cut off again below.
    s.resize(n + 1);
    vsnprintf(s.data(), s.size(), fmt, ap2);
    s.resize(n);
  }
  va_end(ap2);
  return s;
}

std::string format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  return s;
}

}  // namespace platform
