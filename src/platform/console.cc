/*
 * Sends text to the console in use or, while a Holding lives, into one shared buffer that
 * `show_held` empties.
 */
#include "platform/console.h"

#include <cstdio>

#include "platform/encoding.h"
#include "platform/terminal.h"

namespace platform {

namespace {
Console* installed = nullptr;
// A count, not a flag, so that nested Holdings keep text back until the last one ends.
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
  // `held` is emptied before `out` runs: with a Holding still alive, `out` appends the text to it
  // again.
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
      // One control byte sends the whole text through `visible`.
      console().write(visible(sjis));
      return;
    }
  console().write(sjis);
}

void out_control(std::string_view bytes) { console().write(bytes); }

void outf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  out(s);
}

}  // namespace platform
