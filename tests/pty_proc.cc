/*
 * Runs the program on a pseudo-terminal so that a test can type to it and read its screen. The
 * constructor forks the child onto the slave side, and the parent keeps the master. Output gathers
 * in `out` only while wait_for or wait_exit runs, since both read through pump. A negative
 * `status_` means the child has not been reaped, which tells the destructor to kill it.
 */
#include "pty_proc.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace lumitest {

const std::string& sjis_locale_dir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/lumi-locale-XXXXXX";
    if (!mkdtemp(tmpl)) return std::string();
    std::string d = tmpl;
    // localedef warns that Shift-JIS is no ASCII superset and so exits
    // non-zero; -c writes the locale all the same.
    std::string cmd = "localedef -c -f SHIFT_JIS -i ja_JP " + d + "/ja_JP.SJIS >/dev/null 2>&1";
    (void)system(cmd.c_str());
    struct stat st;
    if (stat((d + "/ja_JP.SJIS/LC_CTYPE").c_str(), &st) != 0) return std::string();
    return d;
  }();
  return dir;
}

std::string TermLocale::fullwidth(std::string_view ascii) const {
  std::string u;
  for (char c : ascii) {
    // Holds for '!' to '~': 'A' is 0x41, plus 0xFEE0 gives U+FF21, written below as the UTF-8
    // bytes EF BC A1.
    unsigned cp = static_cast<unsigned char>(c) + 0xFEE0;
    u += static_cast<char>(0xE0 | (cp >> 12));
    u += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    u += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return text(u);
}

PtyProc::PtyProc(Sandbox& sb, const TermLocale& loc) {
  struct winsize ws = {25, 80, 0, 0};
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
  pid_ = fork();
  if (pid_ == 0) {
    // Only a session leader without a terminal can take one, so this precedes TIOCSCTTY.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(master_);
    close(slave);
    if (chdir(sb.dir.c_str()) != 0) _exit(126);
    if (loc.sjis) {
      setenv("LOCPATH", sjis_locale_dir().c_str(), 1);
      setenv("LC_ALL", "ja_JP.SJIS", 1);
    } else {
      setenv("LC_ALL", "C.UTF-8", 1);
    }
    fake_time_env(kToday);
    execl(sb.exe.c_str(), sb.exe.c_str(), nullptr);
    _exit(127);
  }
  // With the parent's copy closed, the slave side hangs up once the child's descriptors are gone.
  close(slave);
}

PtyProc::~PtyProc() {
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    forget_faketime(pid_);
  }
  close(master_);
}

void PtyProc::send(std::string_view s) {
  // A terminal may accept only part of the bytes, so the rest is sent from `off`.
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = write(master_, s.data() + off, s.size() - off);
    if (n <= 0) throw std::runtime_error("write to the terminal");
    off += n;
  }
}

void PtyProc::pump(int ms) {
  struct pollfd p = {master_, POLLIN, 0};
  if (poll(&p, 1, ms) > 0) {
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) out.append(buf, n);
  }
}

bool PtyProc::wait_for(std::string_view text, int times, int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // Counts from the start of `out`, so earlier matches count too: a second menu needs `times` 2.
    if (count(out, std::string(text)) >= static_cast<size_t>(times)) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    pump(50);
  }
}

int PtyProc::wait_exit(int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Reading between checks keeps the child from blocking on a full terminal buffer.
  while (status_ < 0 && std::chrono::steady_clock::now() < until) {
    int st;
    if (waitpid(pid_, &st, WNOHANG) == pid_)
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    else
      pump(20);
  }
  // Collects output still buffered when the child ended.
  for (int i = 0; i < 5; ++i) pump(10);
  return status_;
}

}  // namespace lumitest
