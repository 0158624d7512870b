/*
 * Forks the program onto a terminal pair of its own and gathers what it writes, the terminal's
 * share in out and a piped standard output in piped. Nothing reads in the background: bytes arrive
 * only through pump, which wait_for and wait_exit call as they wait. running reaps the child once
 * it has ended and keeps its status in status_, which the destructor consults before it kills.
 */
#include "pty_proc.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace lumitest {

// Built on the first call and kept for the life of the process, as is the empty string that stands
// for failure.
const std::string& sjis_locale_dir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/lumi-locale-XXXXXX";
    if (!mkdtemp(tmpl)) return std::string();
    std::string d = tmpl;
    // localedef warns that Shift-JIS is no ASCII superset and so exits
    // non-zero; -c writes the locale all the same.
    std::string cmd = "localedef -c -f SHIFT_JIS -i ja_JP " + d + "/ja_JP.SJIS >/dev/null 2>&1";
    (void)system(cmd.c_str());
    // The exit status tells nothing here, so the compiled file itself is the proof of success.
    struct stat st;
    if (stat((d + "/ja_JP.SJIS/LC_CTYPE").c_str(), &st) != 0) return std::string();
    return d;
  }();
  return dir;
}

std::string TermLocale::fullwidth(std::string_view ascii) const {
  std::string u;
  for (char c : ascii) {
    // Holds for '!' to '~', which lie 0xFEE0 below their full-width forms: 'A' 0x41 becomes
    // U+FF21, in UTF-8 EF BC A1.
    unsigned cp = static_cast<unsigned char>(c) + 0xFEE0;
    u += static_cast<char>(0xE0 | (cp >> 12));
    u += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    u += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return text(u);
}

PtyProc::PtyProc(Sandbox& sb, const PtyOptions& opt) {
  before = pty_.before;
  const int slave = pty_.slave();
  int p[2] = {-1, -1};
  if (opt.stdout_to_pipe && pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ == 0) {
    // Only a session leader without a terminal can take one as its controlling terminal, so setsid
    // comes first. Control keys typed at the master then reach the program as signals.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(opt.stdout_to_pipe ? p[1] : slave, 1);
    dup2(slave, 2);
    // Ignored signals stay ignored across exec, and Child's parent_side leaves SIGPIPE ignored in
    // this process.
    default_signals();
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (chdir(sb.dir.c_str()) != 0) _exit(126);
    if (opt.locale.sjis) {
      setenv("LOCPATH", sjis_locale_dir().c_str(), 1);
      setenv("LC_ALL", "ja_JP.SJIS", 1);
    } else {
      setenv("LC_ALL", "C.UTF-8", 1);
    }
    fake_time_env(kToday);
    // Comes after the locale and the clock so that a test's own entries win. putenv keeps the
    // pointer, hence the copy.
    for (const std::string& kv : opt.env) putenv(strdup(kv.c_str()));
    if (opt.default_fault_actions) {
      std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
      // Appended last, since the clock's variables or the test's may have set ASAN_OPTIONS and a
      // later option wins. With its handlers off, a segmentation fault ends the program by signal,
      // status 128 + 11 = 139.
      setenv("ASAN_OPTIONS", (asan + ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0").c_str(), 1);
    }
    execl(sb.exe.c_str(), sb.exe.c_str(), nullptr);
    _exit(127);
  }
  if (opt.stdout_to_pipe) {
    // While the parent held this end open, the pipe would never reach end of file.
    close(p[1]);
    pipe_ = p[0];
  }
}

PtyProc::~PtyProc() {
  // A child already reaped must not be killed: its pid may belong to another process by now.
  if (pid_ > 0 && status_ < 0) kill_child(pid_);
  close_pipe();
}

void PtyProc::send(std::string_view s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = write(pty_.master(), s.data() + off, s.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("write to the terminal");
    off += n;
  }
}

bool PtyProc::pump(int ms) {
  // poll skips a negative descriptor, so a missing or finished pipe needs no case of its own.
  struct pollfd p[2] = {{pty_.master(), POLLIN, 0}, {pipe_eof_ ? -1 : pipe_, POLLIN, 0}};
  if (poll(p, 2, ms) <= 0) return false;
  bool got = false;
  char buf[4096];
  if (p[0].revents & POLLIN) {
    ssize_t n = read(pty_.master(), buf, sizeof buf);
    if (n > 0) out.append(buf, n);
    got |= n > 0;
  }
  // Once the writers are gone an empty pipe reports POLLHUP alone. The read then returns 0 and
  // marks the end, or each later poll would return at once.
  if (p[1].revents & (POLLIN | POLLHUP)) {
    ssize_t n = read(pipe_, buf, sizeof buf);
    if (n > 0) piped.append(buf, n);
    if (n == 0) pipe_eof_ = true;
    got |= n > 0;
  }
  return got;
}

bool PtyProc::wait_for(std::string_view text, int times, int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // With a pipe open only its bytes are searched. The count comes before the clock, so text from
    // the last pump still counts.
    const std::string& shown = pipe_ >= 0 ? piped : out;
    if (count(shown, std::string(text)) >= static_cast<size_t>(times)) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    pump(50);
  }
}

void PtyProc::signal(int sig) { kill(pid_, sig); }

bool PtyProc::running() {
  if (status_ >= 0) return false;
  status_ = wait_child(pid_, 0);
  return status_ < 0;
}

// Pumps while it waits, since a program blocked on a full terminal buffer could not exit. After
// the end it drains until 50 ms pass with nothing new; on a timeout the child is left running and
// the result is negative.
int PtyProc::wait_exit(int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (running() && std::chrono::steady_clock::now() < until) pump(20);
  if (status_ >= 0)
    while (pump(50)) {
    }
  return status_;
}

void PtyProc::close_pipe() {
  if (pipe_ >= 0) close(pipe_);
  pipe_ = -1;
}

}  // namespace lumitest
