// The console: where keys come from and where the program's text goes.
// Everything the program prints is Shift-JIS (CP932); the real console
// converts it for the terminal. Tests put a scripted console in its place.
#pragma once
#include <string>
#include <string_view>

#include "platform/text.h"

namespace platform {

/// Ends the program through the normal exit path: thrown, caught in main,
/// so every RAII handle (terminal, data file, lock) is released on the way.
struct Exit {
  int status;
};
[[noreturn]] void quit(int status);

enum class WordResult { ok, end_of_input, refused };

class Console {
 public:
  virtual ~Console() = default;
  /// One key code 0..255 (Enter as 13, Backspace as 8), or -1 at end of
  /// input. Cursor and function keys never reach the caller.
  virtual int getch() = 0;
  /// One word read as scanf("%22s") reads it, from whole lines the key
  /// reads never see. The word comes back as CP932 bytes, at most `limit`
  /// bytes and never half a double-byte character; the rest of the word
  /// and of its line stays pending for the next call. `refused`: the word
  /// held a character CP932 cannot store or a control byte; nothing has
  /// been printed (the caller says why) and the rest of the line is dropped.
  virtual WordResult read_word(std::string& word, size_t limit) = 0;
  /// Shows Shift-JIS bytes at once.
  virtual void write(std::string_view sjis) = 0;
};

/// The console in use (the real one unless a test installed another).
Console& console();
/// Installs `c` as the console; nullptr restores the real one.
void set_console(Console* c);

/// Shift-JIS text to the console. Control bytes other than line feed (a
/// name from a file may hold an escape sequence) are shown as '?', never
/// sent raw.
void out(std::string_view sjis);
/// The program's own terminal controls (the field's erasing backspace),
/// sent as they are.
void out_control(std::string_view bytes);
void outf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
