#include "platform/console.h"

#include <cstdio>

#include "platform/encoding.h"
#include "platform/terminal.h"

namespace platform {

namespace {
Console* installed = nullptr;
int holding = 0;   // Holding objects alive
std::string held;  // what they held back
}  // namespace

void quit(int status) { throw Exit{status}; }

Console& console() {
  if (installed) return *installed;
  return real_console();
}

void set_console(Console* c) { installed = c; }

Holding::Holding() { ++holding; }
Holding::~Holding() { --holding; }

void hold(std::string_view sjis) { held += sjis; }

void show_held() {
  if (held.empty()) return;
  std::string s;
  s.swap(held);
  out(s);
}

void out(std::string_view sjis) {
  if (holding) {
    held += sjis;
    return;
  }
  for (unsigned char c : sjis)
    if (is_control(c)) {
      console().write(visible(sjis));
      return;
    }
  console().write(sjis);
}

void out_control(std::string_view bytes) { console().write(bytes); }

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

void outf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  out(s);
}

}  // namespace platform
