// A real terminal emulator for the tests that need one: an interactive
// bash in a tmux session of its own (its own server socket), typed at and
// read back through the same interface as a pseudo-terminal.
#pragma once
#include <string>
#include <string_view>

#include "pseudo_terminal.h"

namespace lumitest {

/// Whether tmux is installed.
bool have_tmux();

class Tmux : public Terminal {
 public:
  /// A 120 x 50 window running bash in `dir`, with a bare environment.
  explicit Tmux(const std::string& dir);
  ~Tmux() override;
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  /// Runs a tmux command against this session's server; its exit status.
  int sh(const std::string& args);
  /// Keys by tmux's names (C-z, BSpace, Enter; -l for literal text).
  void keys(const std::string& k);
  /// `text` typed, then Enter.
  void line(const std::string& text);
  /// The window's text now.
  std::string screen();

  void send(std::string_view bytes) override;
  bool wait_for(std::string_view text, int times = 1, int ms = 8000) override;
  std::string shown() override { return screen(); }

 private:
  std::string sock_;
};

}  // namespace lumitest
