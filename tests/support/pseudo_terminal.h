// The terminals the tests type at: a pseudo-terminal pair of their own,
// and the one interface of a program seen through a terminal, whether
// lumi runs on that pair (PtyProc) or in a real terminal emulator (Tmux).
#pragma once
#include <termios.h>

#include <string>
#include <string_view>

namespace lumitest {

/// Whether two terminal settings agree in every mode flag and control
/// character.
bool same_settings(const struct termios& a, const struct termios& b);

/// A pseudo-terminal pair, both ends open for the life of the object (so
/// that its settings can still be read once a program on it has ended)
/// and closed on exec in any child that does not take them.
class Pty {
 public:
  /// `rows` x `cols`; 0 x 0 leaves the size unset.
  explicit Pty(unsigned short rows = 25, unsigned short cols = 80);
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int master() const { return master_; }
  int slave() const { return slave_; }
  /// The terminal's settings now.
  struct termios settings() const;
  /// Whether they are still those it had when it was opened.
  bool unchanged() const { return same_settings(before, settings()); }

  struct termios before;  // the settings it was opened with

 private:
  int master_ = -1, slave_ = -1;
};

/// A program seen through a terminal: keys typed at it, its screen read.
class Terminal {
 public:
  virtual ~Terminal() = default;
  /// Types `bytes` at the terminal, as they are (a CR is Enter).
  virtual void send(std::string_view bytes) = 0;
  /// Waits until what the terminal shows holds `text` `times` times,
  /// overlaps counted; false after `ms`.
  virtual bool wait_for(std::string_view text, int times, int ms) = 0;
  /// What the terminal shows: all that reached it, or its screen now.
  virtual std::string shown() = 0;
};

}  // namespace lumitest
