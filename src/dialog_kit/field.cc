/*
 * Edits one typed line in the caller's buffer. The read functions put a Field over it, and run
 * takes keys from the console and feeds them in until Enter or ESC comes back. The count of
 * accepted characters stays within 0..n, so the terminator, written only on Enter, lands at index
 * n at the furthest.
 */
#include "dialog_kit/field.h"

#include <cstring>

#include "platform/console.h"
#include "platform/keys.h"

namespace dialog_kit {

void Field::preset(const char* def) {
  size_t len = strlen(def);
  // When `def` is the buffer itself, each byte is copied onto itself; that works because no
  // terminator is written here.
  for (int16_t i = 0; i < n_ && static_cast<size_t>(i) < len; ++i) {
    buf_[i] = def[i];
    platform::out(std::string_view(&def[i], 1));
    count_ = static_cast<int16_t>(i + 1);
  }
  full_default_ = n_ > 0 && count_ == n_;
}

Field::Step Field::feed(int c) {
  if (upper_ && c >= 'a' && c <= 'z') c = c - 'a' + 'A';
  if (c == platform::key_backspace) {
    full_default_ = false;
    if (count_ > 0) {
      platform::out_control("\b \b");
      --count_;
    }
  } else if (c == platform::key_enter) {
    buf_[count_] = 0;
    platform::out("\n");
    return Step::enter;
  } else if (c == platform::key_escape) {
    return Step::escape;
  } else if (c >= 32 && c <= 126) {
    if (full_default_) {
      full_default_ = false;
      // Counting down to 0 wipes the echoed default and makes the new character land in buf_[0].
      for (; count_ > 0; --count_) platform::out_control("\b \b");
    }
    if (count_ < n_) {
      char ch = static_cast<char>(c);
      buf_[count_++] = ch;
      platform::out(std::string_view(&ch, 1));
    }
  }
  return Step::more;
}

namespace {

// Feeds keys to `f` until Enter; ESC or the end of input ends the program.
char run(Field& f, char* buf) {
  for (;;) {
    int c = platform::console().getch();
    Field::Step s = c < 0 ? Field::Step::escape : f.feed(c);
    if (s == Field::Step::enter) return buf[0];
    if (s == Field::Step::escape) platform::quit(1);
  }
}

}  // namespace

char read_field(int16_t n, char* buf) {
  Field f(buf, n, false);
  return run(f, buf);
}

char read_field_with_default(int16_t n, char* buf, const char* def) {
  Field f(buf, n, true);
  f.preset(def);
  return run(f, buf);
}

}  // namespace dialog_kit
