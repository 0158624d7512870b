// Every way the program can be ended against its will leaves the terminal
// as it was found: each signal whose default action ends a process, a
// reader that goes away, memory that runs out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fatal.h"
#include "platform/terminal.h"
#include "support/pty_proc.h"

namespace lumitest {
namespace {

void no_core_dump() {
  struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

const char* kPrompt = "6:終了 > ";

// Each signal ends the program by its default action, the sanitizer's
// fault handlers out of the way; standard output the terminal or a pipe.
PtyOptions by_default(bool stdout_to_pipe = false) {
  PtyOptions o;
  o.stdout_to_pipe = stdout_to_pipe;
  o.default_fault_actions = true;
  return o;
}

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
    PtyProc t(sb, by_default());
    ASSERT_TRUE(t.wait_for(kPrompt)) << t.out;
    t.signal(sig);
    EXPECT_EQ(t.wait_exit(), 128 + sig);
    EXPECT_TRUE(same_settings(t.before, t.settings()));
    expect_no_sanitizer_report(t.out);
    EXPECT_TRUE(sb.read("LUMI.DAT") == fresh_dat());
  }
}

// `lumi | head -c 100`: the program writes on after its reader has gone.
TEST(FatalSignal, ReaderGoneTerminalRestoredAndEndedBySigpipe) {
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  PtyProc t(sb, by_default(true));
  ASSERT_TRUE(t.wait_for(kPrompt)) << t.piped;
  t.close_pipe();
  t.send("2\r");  // the machine list, written to nobody
  EXPECT_EQ(t.wait_exit(), 128 + SIGPIPE);
  EXPECT_TRUE(same_settings(t.before, t.settings()));
  expect_no_sanitizer_report(t.out);
}

TEST(OutOfMemory, TerminalRestoredMessageAndStatusOne) {
  if (kSanitized) {
    GTEST_SKIP() << "the sanitizer's allocator reports and aborts instead of throwing";
  }
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  PtyProc t(sb, by_default());
  ASSERT_TRUE(t.wait_for(kPrompt)) << t.out;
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
  EXPECT_TRUE(same_settings(t.before, t.settings()));
  EXPECT_NE(t.out.find("メモリが足りないため終了します。\r\n"), std::string::npos) << t.out;
  EXPECT_TRUE(sb.read("LUMI.DAT") == fresh_dat());
}

// The ways out that cannot be provoked in the real program from outside,
// run in a child of the test with a pseudo-terminal as standard input.
class RawTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");  // the child shares our terminal
  }
  // In the child: the real console takes the terminal into raw mode.
  void go_raw() {
    no_core_dump();
    dup2(pty_.slave(), 0);
    platform::real_console();
    struct termios t;
    tcgetattr(0, &t);
    if (t.c_lflag & ECHO) _exit(99);
  }
  bool restored() { return pty_.unchanged(); }
  Pty pty_{0, 0};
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
