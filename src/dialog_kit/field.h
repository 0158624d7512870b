// One-line keyboard input fields: every answer but a machine name is typed
// into one.
#pragma once
#include <cstdint>

namespace dialog_kit {

/// A field as a small state machine fed one key code at a time, so the
/// key handling can be driven without a keyboard. Accepted characters are
/// echoed on the console as they come.
class Field {
 public:
  enum class Step { more, enter, escape };

  /// `buf` has room for `n` characters and a terminator; `upper` maps a..z
  /// to A..Z before a key is looked at (read_field_with_default).
  Field(char* buf, int16_t n, bool upper) : buf_(buf), n_(n), upper_(upper) {}

  /// Types the default in: its first `n` characters, taken as they are.
  void preset(const char* def);
  /// One key code, 0..255. Backspace only moves back: the erased byte stays
  /// in the buffer, as do the bytes behind the terminator. A character
  /// typed while the default still fills the whole field untouched takes
  /// its place (the rest of the default stays behind as stale bytes): a
  /// full field would otherwise drop it unseen, and Enter would then answer
  /// with the default the player meant to change.
  Step feed(int key);

 private:
  char* buf_;
  int16_t n_;
  bool upper_;
  int16_t count_ = 0;
  bool full_default_ = false;  // the default fills the field and no key changed it yet
};

/// Reads a field of at most `n` characters into `buf` until Enter; returns
/// buf[0] (NUL for an empty answer). ESC, or the end of input, ends the
/// program with status 1.
char read_field(int16_t n, char* buf);
/// As read_field, starting from the default `def` (which may be `buf`
/// itself) and upper-casing the keys.
char read_field_with_default(int16_t n, char* buf, const char* def);

}  // namespace dialog_kit
