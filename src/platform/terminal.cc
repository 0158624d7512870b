#include "platform/terminal.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/encoding.h"
#include "platform/file.h"
#include "platform/keys.h"
#include "platform/spawn.h"

namespace platform {

namespace {

// Terminal state shared with the signal handlers: only plain data here.
struct termios saved_termios;
volatile sig_atomic_t have_saved = 0;  // saved_termios holds the settings found
volatile sig_atomic_t raw_on = 0;      // the terminal is in raw mode now
volatile sig_atomic_t resumed = 0;     // back from a suspend: the line wants showing again

// The settings found, made raw: keys one at a time, unechoed, CR and the
// flow-control keys passed through as bytes.
struct termios raw_settings() {
  struct termios raw = saved_termios;
  raw.c_iflag &= ~(ICRNL | IXON | INLCR | IGNCR);
  raw.c_lflag &= ~(ICANON | ECHO | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

// Switches within the run keep what was typed ahead (TCSADRAIN): the
// name's line read switches twice, and flushing there threw away keys
// the user had already typed.
void set_raw() {
  if (!have_saved) return;
  struct termios raw = raw_settings();
  if (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) == 0) raw_on = 1;
}

// `when`: TCSADRAIN within the run; at exit TCSAFLUSH, so keys left
// unread do not reach the shell.
void set_cooked(int when = TCSADRAIN) {
  if (have_saved && raw_on) {
    tcsetattr(STDIN_FILENO, when, &saved_termios);
    raw_on = 0;
  }
}

// Every signal whose default action ends the process. SIGXFSZ is not
// here: it is ignored, so a write past the file size limit fails instead.
const int kEnding[] = {SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                       SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                       SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

// What each ending signal did before: the default, or a handler of the
// runtime's (a sanitizer's report on a fault).
struct sigaction before_us[NSIG];

// Ending signals: put the terminal back, then end by the signal as before.
void on_ending(int sig, siginfo_t* info, void*) {
  int e = errno;
  // The printer's helpers go with us: Ctrl-C reaches only our group.
  stop_running_program();
  if (have_saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
  sigaction(sig, &before_us[sig], nullptr);
  // A fault raised by the processor recurs when the handler returns, now
  // under the old action and with its own address; anything sent is sent again.
  bool fault = (sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE) &&
               info->si_code > 0 && info->si_code != SI_KERNEL;
  if (!fault) raise(sig);  // blocked until the handler returns
  errno = e;
}

void install_ending_handlers() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = on_ending;
  sa.sa_flags = SA_SIGINFO;
  // With SIGTTOU blocked, putting the terminal back works from the background too.
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, SIGTTOU);
  auto one = [&](int sig) {
    // A signal ignored by whoever started us (nohup, say) stays ignored.
    if (sigaction(sig, nullptr, &before_us[sig]) != 0 || before_us[sig].sa_handler == SIG_IGN)
      return;
    sigaction(sig, &sa, nullptr);
  };
  for (int sig : kEnding) one(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) one(sig);
}

// Without SA_RESTART, so a resume wakes the key read and the line being
// answered can be shown again.
void install(int sig, void (*h)(int)) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = h;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

// Suspend: terminal back for the shell, then really stop; raw again on resume.
void on_tstp(int) {
  int e = errno;
  if (have_saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
  signal(SIGTSTP, SIG_DFL);
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &s, nullptr);
  raise(SIGTSTP);
  // Resumed here.
  install(SIGTSTP, on_tstp);
  if (have_saved && raw_on) {
    struct termios raw = raw_settings();
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  resumed = 1;
  errno = e;
}

class RealConsole : public Console, private ByteSource {
 public:
  RealConsole() : tty_in_(isatty(STDIN_FILENO)), keys_(tty_in_) {
    init_locale();
    tty_out_ = isatty(STDOUT_FILENO);
    keys_ = KeyDecoder(tty_in_, console_is_sjis());  // the encoding is known from the locale
    if (tty_in_ && tcgetattr(STDIN_FILENO, &saved_termios) == 0) {
      have_saved = 1;
      install_ending_handlers();
      install(SIGTSTP, on_tstp);
      atexit(restore_terminal);
      set_raw();
    }
  }

  int getch() override { return read_key(*this, keys_); }

  bool read_line(std::string& line) override { return next_line(line); }

  void write(std::string_view sjis) override {
    show_again_if_resumed();
    track(sjis);
    put(sjis);
  }

 private:
  // Keeps what stands on the cursor's line (the prompt and the field's
  // echo, erasing backspaces applied), so a resume can show it again.
  void track(std::string_view sjis) {
    for (char c : sjis) {
      if (c == '\n' || c == '\r') {
        line_.clear();
        col_ = 0;
      } else if (c == '\b') {
        if (col_ > 0) --col_;
      } else {
        line_.resize(col_);
        line_ += c;
        ++col_;
      }
    }
  }

  // After Ctrl-Z and fg the shell has written over the screen: the line
  // that was being answered is written again at the next output or read.
  void show_again_if_resumed() {
    if (!resumed) return;
    resumed = 0;
    if (tty_out_ && col_ > 0) put("\r" + line_.substr(0, col_));
  }

  void put(std::string_view sjis) {
    // Output gone (a closed pipe): nothing more to show, and nothing to do.
    (void)write_all(STDOUT_FILENO, cp932_to_console(sjis, tty_out_, &out_pending_));
  }

  int next_byte() override {
    if (pos_ < len_) return static_cast<unsigned char>(buf_[pos_++]);
    for (;;) {
      show_again_if_resumed();
      // A terminal is read a byte at a time so escape timing sees every byte.
      ssize_t n = ::read(STDIN_FILENO, buf_, tty_in_ ? 1 : sizeof buf_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return -1;
      len_ = n;
      pos_ = 1;
      return static_cast<unsigned char>(buf_[0]);
    }
  }

  bool byte_within(int ms) override {
    if (pos_ < len_) return true;
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    for (;;) {
      int r = poll(&p, 1, ms);
      if (r < 0 && errno == EINTR) continue;
      return r > 0;
    }
  }

  // One line of input, without its line end; false at end of input.
  bool next_line(std::string& line) {
    bool was_raw = raw_on;
    if (was_raw) set_cooked();
    line.clear();
    bool got = false;
    for (;;) {
      int c = next_byte();
      if (c < 0) break;
      got = true;
      if (c == '\n' || (tty_in_ && c == '\r')) break;
      line += static_cast<char>(c);
    }
    if (was_raw) set_raw();
    return got;
  }

  bool tty_in_ = false, tty_out_ = false;
  KeyDecoder keys_;
  char buf_[4096];
  size_t pos_ = 0, len_ = 0;
  std::string out_pending_;
  std::string line_;  // the cursor's line as written, and the cursor's place in it
  size_t col_ = 0;
};

}  // namespace

Console& real_console() {
  static RealConsole c;
  return c;
}

void restore_terminal() { set_cooked(TCSAFLUSH); }

}  // namespace platform
