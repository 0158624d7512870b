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

class Console {
 public:
  virtual ~Console() = default;
  /// One key code 0..255 (Enter as 13, Backspace as 8), or -1 at end of
  /// input. Cursor and function keys never reach the caller.
  virtual int getch() = 0;
  /// One whole line as typed, in the console's encoding and without its
  /// line end; false at end of input before any of it. The key reads never
  /// see what the line held. In a terminal the line is typed with the
  /// terminal's own editing and echo.
  virtual bool read_line(std::string& line) = 0;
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

/// While one lives, what is said on the console (a failed report's message,
/// say) is held back instead of shown, so that a page or list shown in
/// between cannot scroll it away; `show_held` shows it above the next prompt.
class Holding {
 public:
  Holding();
  ~Holding();
  Holding(const Holding&) = delete;
};
/// Holds `sjis` back as a Holding would.
void hold(std::string_view sjis);
/// Shows what was held back, once; called just before a prompt.
void show_held();

}  // namespace platform
