// printf-style formatting onto the end of a string.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>

namespace lumi_data {

__attribute__((format(printf, 2, 3))) inline void appendf(std::string& s, const char* fmt, ...) {
  char buf[256];
  va_list ap, again;
  va_start(ap, fmt);
  // The first vsnprintf uses up its va_list, so the second pass needs a copy.
  va_copy(again, ap);
  const int n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n > 0 && static_cast<size_t>(n) < sizeof buf) {
    s.append(buf, n);
  } else if (n > 0) {
    const size_t at = s.size();
    // One byte extra for the closing zero, cut off again below. A length of 256 already lands
    // here.
    s.resize(at + n + 1);
    vsnprintf(&s[at], n + 1, fmt, again);
    s.resize(at + n);
  }
  va_end(again);
}

}  // namespace lumi_data
