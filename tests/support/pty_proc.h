// lumi in a pseudo-terminal, started as a shell starts it, with a locale
// of the test's choosing: a UTF-8 one, or a Shift-JIS one made for the
// test with localedef.
#pragma once
#include <sys/types.h>
#include <termios.h>

#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "pseudo_terminal.h"

namespace lumitest {

/// A folder (for LOCPATH) holding the locale ja_JP.SJIS, made once per
/// test run with localedef; empty when it cannot be made.
const std::string& sjis_locale_dir();

/// The terminal's locale: a UTF-8 one, or the Shift-JIS one.
struct TermLocale {
  bool sjis = false;
  /// UTF-8 text as the terminal sends and shows it.
  std::string text(std::string_view utf8) const {
    return sjis ? lumitest::sjis(utf8) : std::string(utf8);
  }
  /// `ascii` as the full-width characters an input method types.
  std::string fullwidth(std::string_view ascii) const;
};

struct PtyOptions {
  TermLocale locale;
  /// Standard output to a pipe, as in `lumi | head`; standard input and
  /// standard error stay on the terminal.
  bool stdout_to_pipe = false;
  /// The sanitizer's fault handlers off, so that SIGSEGV, SIGBUS or SIGFPE
  /// sent from outside ends the program by its default action and is not
  /// reported as a crash.
  bool default_fault_actions = false;
  /// More environment entries, NAME=VALUE.
  std::vector<std::string> env = {};
};

class PtyProc : public Terminal {
 public:
  /// Starts the sandbox's lumi in its folder, on kToday, on a new
  /// pseudo-terminal of 80 x 25: every signal at its default and none
  /// blocked, as a shell leaves them, and no core dump.
  explicit PtyProc(Sandbox& sb, const PtyOptions& opt = {});
  ~PtyProc() override;
  PtyProc(const PtyProc&) = delete;
  PtyProc& operator=(const PtyProc&) = delete;

  /// Types `bytes` at the terminal.
  void send(std::string_view bytes) override;
  /// Reads until standard output holds `text` (terminal bytes) `times`
  /// times, overlaps counted: the terminal's output, or the pipe's while
  /// it is open. False after `ms`; the limit only guards against a hang, a
  /// loaded machine syncing to a slow disk can take seconds.
  bool wait_for(std::string_view text, int times = 1, int ms = 30000) override;
  /// What reached the pipe while it is open, else what reached the terminal.
  std::string shown() override { return pipe_ >= 0 ? piped : out; }
  /// Reads what the program writes, waiting up to `ms` for it; whether
  /// anything came.
  bool pump(int ms);
  void signal(int sig);
  bool running();
  /// The exit status, or 128 + signal; -1 when it does not end in `ms`.
  /// What it wrote before it ended is read to the last byte.
  int wait_exit(int ms = 30000);
  /// The reader of the pipe goes away, as `head` does when it has enough.
  void close_pipe();
  /// The terminal's settings now.
  struct termios settings() const {
    return pty_.settings();
  }
  pid_t pid() const { return pid_; }

  struct termios before;  // the terminal's settings before the program started
  std::string out;        // what reached the terminal
  std::string piped;      // what reached the pipe

 private:
  Pty pty_;
  int pipe_ = -1;          // the pipe's reading end, until it is closed
  bool pipe_eof_ = false;  // its writers have all gone
  pid_t pid_ = -1;
  int status_ = -1;
};

}  // namespace lumitest
