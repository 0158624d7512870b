// The program in a real terminal (a pseudo-terminal): raw keys, escape
// sequences, and the terminal settings put back as they were found.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "harness.h"

namespace lumitest {
namespace {

class Pty {
 public:
  explicit Pty(Sandbox& sb) {
    struct winsize ws = {40, 100, 0, 0};
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
    tcgetattr(slave_, &before);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, 0);
      dup2(slave_, 1);
      dup2(slave_, 2);
      close(master_);
      if (chdir(sb.dir.c_str()) != 0) _exit(126);
      setenv("LC_ALL", "C.UTF-8", 1);
      fake_time_env(kToday);
      execl(sb.exe.c_str(), sb.exe.c_str(), nullptr);
      _exit(127);
    }
  }
  ~Pty() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    close(slave_);
  }
  void send(std::string_view s) {
    ASSERT_EQ(write(master_, s.data(), s.size()), (ssize_t)s.size());
  }
  // Reads output until it holds `text` (UTF-8, as the terminal shows it)
  // `times` times. The limits only guard against a hang: a loaded machine
  // syncing to a slow disk can take seconds.
  bool wait_for(std::string_view text, int times = 1, int ms = 30000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      int n = 0;
      for (size_t p = out.find(text); p != std::string::npos; p = out.find(text, p + 1)) ++n;
      if (n >= times) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      pump(50);
    }
  }
  void pump(int ms) {
    struct pollfd p = {master_, POLLIN, 0};
    if (poll(&p, 1, ms) > 0) {
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) out.append(buf, n);
    }
  }
  bool running() {
    if (status_ >= 0) return false;
    int st;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return false;
    }
    return true;
  }
  int wait_exit(int ms = 30000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (running() && std::chrono::steady_clock::now() < until) pump(20);
    if (status_ > 128) forget_faketime(pid_);
    return status_;
  }
  struct termios now() {
    struct termios t;
    tcgetattr(slave_, &t);
    return t;
  }
  pid_t pid() const { return pid_; }

  struct termios before;
  std::string out;

 private:
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
};

bool same(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

const char* kPrompt = "6:終了 > ";

TEST(Terminal, KeysInRawModeAndSettingsRestored) {
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  Pty t(sb);
  ASSERT_TRUE(t.wait_for(kPrompt)) << t.out;
  EXPECT_FALSE(t.now().c_lflag & ICANON);  // raw while it runs
  EXPECT_FALSE(t.now().c_lflag & ECHO);
  // Arrow and function keys are read whole and ignored.
  t.send("\x1b[A");
  t.send("\x1b[15~");
  t.send("\x1bOP");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(t.running());
  // Backspace (127 from the terminal) erases the echoed character.
  t.send("6");
  ASSERT_TRUE(t.wait_for(std::string(kPrompt) + "6"));
  t.send("\x7f");
  ASSERT_TRUE(t.wait_for(std::string(kPrompt) + "6\b \b")) << t.out;
  // A lone ESC ends the program with status 1.
  t.send("\x1b");
  EXPECT_EQ(t.wait_exit(), 1);
  EXPECT_TRUE(same(t.before, t.now()));
}

TEST(Terminal, SettingsRestoredWhenKilledBySignal) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    Sandbox sb;
    sb.write("LUMI.DAT", fresh_dat());
    Pty t(sb);
    ASSERT_TRUE(t.wait_for(kPrompt)) << t.out;
    kill(t.pid(), sig);
    EXPECT_EQ(t.wait_exit(), 128 + sig) << sig;
    EXPECT_TRUE(same(t.before, t.now())) << sig;
  }
}

TEST(Terminal, KeysTypedAheadOfTheNamePromptAreKept) {
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  Pty t(sb);
  ASSERT_TRUE(t.wait_for(kPrompt)) << t.out;
  // All at once: the name and the keys after it arrive before the program
  // switches the terminal to line mode and back.
  t.send("2\r3\rABC\r\r6\r");
  EXPECT_EQ(t.wait_exit(), 0) << t.out;
  std::string want = fresh_dat();
  set_name(want, 3, "ABC");
  EXPECT_TRUE(sb.read("LUMI.DAT") == want);
  EXPECT_TRUE(same(t.before, t.now()));
}

// A name is read in the terminal's line mode: typed with echo, and the
// erase key takes back a character before the line is sent.
TEST(Terminal, NameIsReadInLineMode) {
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  Pty t(sb);
  ASSERT_TRUE(t.wait_for(kPrompt)) << t.out;
  t.send("2\r3\r");
  ASSERT_TRUE(t.wait_for("登録名を入力して下さい > ")) << t.out;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(t.now().c_lflag & ICANON) && std::chrono::steady_clock::now() < until) t.pump(10);
  ASSERT_TRUE(t.now().c_lflag & ICANON) << "not in line mode at the name prompt";
  t.send(std::string("ABX") + char(t.now().c_cc[VERASE]) + "C\r");
  ASSERT_TRUE(t.wait_for("ABX")) << t.out;  // echoed by the terminal
  t.send("\r6\r");
  EXPECT_EQ(t.wait_exit(), 0) << t.out;
  std::string want = fresh_dat();
  set_name(want, 3, "ABC");
  EXPECT_TRUE(sb.read("LUMI.DAT") == want);
}

// A signal while the program waits at a prompt of data entry or naming:
// every value and name already accepted is in the file, and for every
// signal that can be caught the terminal is left as it was found.
struct Step {
  const char* keys;
  const char* prompt;  // wait until it has been shown `times` times
  int times;
};
struct AtPrompt {
  const char* what;
  std::vector<Step> steps;
};

const char* kEntryMachine = "データを入力する台を選んで下さい > ";
const char* kOdds = "の確率";
const char* kNamingMachine = "登録名を入力する台を選んで下さい > ";
const char* kName = "登録名を入力して下さい > ";

const AtPrompt kPrompts[] = {
    {"odds",
     {{"3\r", kEntryMachine, 1}, {"5\r", kOdds, 1}, {"350\r", kOdds, 2}, {"120\r", kOdds, 3}}},
    {"date change",
     {{"3\r", kEntryMachine, 1},
      {"5\r", kOdds, 1},
      {"350\r", kOdds, 2},
      {"120\r", kOdds, 3},
      {"-\r", "yyyymmdd形式で入力して下さい > 20261218", 1}}},
    {"entry machine",
     {{"3\r", kEntryMachine, 1},
      {"5\r", kOdds, 1},
      {"350\r", kOdds, 2},
      {"120\r", kOdds, 3},
      {"*\r", kEntryMachine, 2}}},
    {"name",
     {{"2\r", kNamingMachine, 1},
      {"3\r", kName, 1},
      {"ABC\r", kNamingMachine, 2},
      {"4\r", kName, 2}}},
    {"naming machine",
     {{"2\r", kNamingMachine, 1}, {"3\r", kName, 1}, {"ABC\r", kNamingMachine, 2}}},
};

// The signals, and Ctrl-C typed at the terminal (0 here).
class SignalAtPrompt : public ::testing::TestWithParam<int> {};

TEST_P(SignalAtPrompt, AcceptedDataKeptAndTerminalRestored) {
  const int sig = GetParam();
  for (const AtPrompt& at : kPrompts) {
    SCOPED_TRACE(std::string(at.what) + " prompt, signal " + std::to_string(sig));
    Sandbox sb;
    sb.write("LUMI.DAT", fresh_dat());
    Pty t(sb);
    ASSERT_TRUE(t.wait_for(kPrompt)) << t.out;
    for (const Step& s : at.steps) {
      t.send(s.keys);
      ASSERT_TRUE(t.wait_for(s.prompt, s.times)) << t.out;
    }
    if (sig)
      kill(t.pid(), sig);
    else
      t.send("\x03");
    EXPECT_EQ(t.wait_exit(), 128 + (sig ? sig : SIGINT));
    if (sig != SIGKILL) {
      EXPECT_TRUE(same(t.before, t.now()));
    }
    expect_no_sanitizer_report(t.out);
    std::string want = fresh_dat();
    if (at.steps[1].keys == std::string("5\r")) {
      set_value(want, kTodayNo, 5, 350);
      set_value(want, kTodayNo - 1, 5, 120);
    } else {
      set_name(want, 3, "ABC");
    }
    EXPECT_TRUE(sb.read("LUMI.DAT") == want);
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalAtPrompt,
                         ::testing::Values(SIGKILL, SIGTERM, SIGHUP, SIGINT, 0));

}  // namespace
}  // namespace lumitest
