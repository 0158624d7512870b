// Every way the program can be ended against its will leaves the terminal
// as it was found: each signal whose default action ends a process, a
// reader that goes away, memory that runs out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/fatal.h"
#include "platform/terminal.h"

namespace lumitest {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

bool same(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

void no_core_dump() {
  struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

// lumi on a pseudo-terminal as a shell starts it: every signal at its
// default, none blocked; standard output the terminal or a pipe.
class Tty {
 public:
  explicit Tty(Sandbox& sb, bool stdout_to_pipe = false) {
    struct winsize ws = {40, 100, 0, 0};
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
    tcgetattr(slave_, &before);
    int p[2] = {-1, -1};
    if (stdout_to_pipe && pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, 0);
      dup2(stdout_to_pipe ? p[1] : slave_, 1);
      dup2(slave_, 2);
      close(master_);
      for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      no_core_dump();
      if (chdir(sb.dir.c_str()) != 0) _exit(126);
      setenv("LC_ALL", "C.UTF-8", 1);
      fake_time_env(kToday);
      // The sanitizer's own fault handlers would report a signal sent from
      // outside as a crash; here the default action is the one to see.
      std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
      setenv("ASAN_OPTIONS", (asan + ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0").c_str(), 1);
      execl(sb.exe.c_str(), sb.exe.c_str(), nullptr);
      _exit(127);
    }
    if (stdout_to_pipe) {
      close(p[1]);
      out_pipe_ = p[0];
    }
  }
  ~Tty() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      forget_faketime(pid_);
    }
    close(master_);
    close(slave_);
    close_pipe();
  }
  void send(std::string_view s) {
    ASSERT_EQ(write(master_, s.data(), s.size()), (ssize_t)s.size());
  }
  // Waits until standard output holds `text` (UTF-8, as shown); false on timeout.
  bool wait_for(std::string_view text, int times = 1, int ms = 30000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (count(out(), std::string(text)) < static_cast<size_t>(times)) {
      if (std::chrono::steady_clock::now() > until) return false;
      pump(50);
    }
    return true;
  }
  // The reader of standard output goes away, as `head` does when it has enough.
  void close_pipe() {
    if (out_pipe_ >= 0) close(out_pipe_);
    out_pipe_ = -1;
  }
  int wait_exit(int ms = 30000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (status_ < 0 && std::chrono::steady_clock::now() < until) {
      int st;
      if (waitpid(pid_, &st, WNOHANG) == pid_)
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      else
        pump(20);
    }
    pump(0);
    if (status_ > 128) forget_faketime(pid_);
    return status_;
  }
  struct termios now() {
    struct termios t;
    tcgetattr(slave_, &t);
    return t;
  }
  pid_t pid() const { return pid_; }
  const std::string& out() const { return out_pipe_ >= 0 ? piped : term; }

  struct termios before;
  std::string term;   // what reached the terminal
  std::string piped;  // what reached the pipe

 private:
  void pump(int ms) {
    struct pollfd p[2] = {{master_, POLLIN, 0}, {out_pipe_, POLLIN, 0}};
    if (poll(p, 2, ms) <= 0) return;
    char buf[4096];
    if (p[0].revents & POLLIN) {
      ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) term.append(buf, n);
    }
    if (p[1].revents & POLLIN) {
      ssize_t n = read(out_pipe_, buf, sizeof buf);
      if (n > 0) piped.append(buf, n);
    }
  }
  int master_ = -1, slave_ = -1, out_pipe_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
};

const char* kPrompt = "6:終了 > ";

// Every signal whose default action ends the process and that can be
// caught, but SIGXFSZ, which the program ignores.
std::vector<int> ending_signals() {
  std::vector<int> v = {SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                        SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                        SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) v.push_back(s);
  return v;
}

TEST(FatalSignal, TerminalRestoredAndEndedByTheSignal) {
  for (int sig : ending_signals()) {
    const char* abbrev = sigabbrev_np(sig);
    SCOPED_TRACE("signal " + std::to_string(sig) + " " + (abbrev ? abbrev : "RT"));
    Sandbox sb;
    sb.write("LUMI.DAT", fresh_dat());
    Tty t(sb);
    ASSERT_TRUE(t.wait_for(kPrompt)) << t.out();
    kill(t.pid(), sig);
    EXPECT_EQ(t.wait_exit(), 128 + sig);
    EXPECT_TRUE(same(t.before, t.now()));
    expect_no_sanitizer_report(t.term);
    EXPECT_TRUE(sb.read("LUMI.DAT") == fresh_dat());
  }
}

// `lumi | head -c 100`: the program writes on after its reader has gone.
TEST(FatalSignal, ReaderGoneTerminalRestoredAndEndedBySigpipe) {
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  Tty t(sb, true);
  ASSERT_TRUE(t.wait_for(kPrompt)) << t.out();
  t.close_pipe();
  t.send("2\r");  // the machine list, written to nobody
  EXPECT_EQ(t.wait_exit(), 128 + SIGPIPE);
  EXPECT_TRUE(same(t.before, t.now()));
  expect_no_sanitizer_report(t.term);
}

TEST(OutOfMemory, TerminalRestoredMessageAndStatusOne) {
  if (kSanitized) {
    GTEST_SKIP() << "the sanitizer's allocator reports and aborts instead of throwing";
  }
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  Tty t(sb);
  ASSERT_TRUE(t.wait_for(kPrompt)) << t.out();
  // Room for half a megabyte more: not for the forecast's history.
  std::ifstream status("/proc/" + std::to_string(t.pid()) + "/status");
  rlim_t mapped = 0;
  for (std::string key; status >> key;)
    if (key == "VmSize:") status >> mapped;
  ASSERT_GT(mapped, 0u);
  struct rlimit lim = {mapped * 1024 + (512 << 10), mapped * 1024 + (512 << 10)};
  ASSERT_EQ(prlimit(t.pid(), RLIMIT_AS, &lim, nullptr), 0) << strerror(errno);
  t.send("5\r0\r\r\r");  // one machine, tomorrow, a week ahead
  EXPECT_EQ(t.wait_exit(), 1);
  EXPECT_TRUE(same(t.before, t.now()));
  EXPECT_NE(t.term.find("メモリが足りないため終了します。\r\n"), std::string::npos) << t.term;
  EXPECT_TRUE(sb.read("LUMI.DAT") == fresh_dat());
}

// The ways out that cannot be provoked in the real program from outside,
// run in a child of the test with a pseudo-terminal as standard input.
class RawTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");  // the child shares our terminal
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    tcgetattr(slave_, &before_);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }
  // In the child: the real console takes the terminal into raw mode.
  void go_raw() {
    no_core_dump();
    dup2(slave_, 0);
    platform::real_console();
    struct termios t;
    tcgetattr(0, &t);
    if (t.c_lflag & ECHO) _exit(99);
  }
  bool restored() {
    struct termios t;
    tcgetattr(slave_, &t);
    return same(before_, t);
  }
  int master_ = -1, slave_ = -1;
  struct termios before_;
};

// A real fault, not one sent: it recurs under the action that was there
// before (the default, or the sanitizer's report).
TEST_F(RawTerminal, RestoredOnARealFault) {
  auto fault = [&] {
    go_raw();
    void* p = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile char*>(p) = 1;
  };
  if (kSanitized)
    EXPECT_EXIT(fault(), ::testing::ExitedWithCode(1), "SEGV on unknown address");
  else
    EXPECT_EXIT(fault(), ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_TRUE(restored());
}

TEST_F(RawTerminal, RestoredWhenAnExceptionEscapesEverything) {
  auto escape = [&] {
    go_raw();
    platform::end_quietly_on_terminate();
    try {
      throw std::runtime_error("the reason");
    } catch (...) {
      std::terminate();
    }
  };
  EXPECT_EXIT(escape(), ::testing::ExitedWithCode(1), "the reason");
  EXPECT_TRUE(restored());
}

}  // namespace
}  // namespace lumitest
