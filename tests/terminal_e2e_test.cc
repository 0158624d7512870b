// The program in a real terminal (a pseudo-terminal): raw keys, escape
// sequences, and the terminal settings put back as they were found.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <chrono>
#include <thread>
#include <vector>

#include "support/pty_proc.h"

namespace lumitest {
namespace {

const char* kPrompt = "6:終了 > ";

TEST(Terminal, KeysInRawModeAndSettingsRestored) {
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  PtyProc t(sb);
  ASSERT_TRUE(t.wait_for(kPrompt)) << t.out;
  EXPECT_FALSE(t.settings().c_lflag & ICANON);  // raw while it runs
  EXPECT_FALSE(t.settings().c_lflag & ECHO);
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
  EXPECT_TRUE(same_settings(t.before, t.settings()));
}

TEST(Terminal, SettingsRestoredWhenKilledBySignal) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    Sandbox sb;
    sb.write("LUMI.DAT", fresh_dat());
    PtyProc t(sb);
    ASSERT_TRUE(t.wait_for(kPrompt)) << t.out;
    t.signal(sig);
    EXPECT_EQ(t.wait_exit(), 128 + sig) << sig;
    EXPECT_TRUE(same_settings(t.before, t.settings())) << sig;
  }
}

TEST(Terminal, KeysTypedAheadOfTheNamePromptAreKept) {
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  PtyProc t(sb);
  ASSERT_TRUE(t.wait_for(kPrompt)) << t.out;
  // All at once: the name and the keys after it arrive before the program
  // switches the terminal to line mode and back.
  t.send("2\r3\rABC\r\r6\r");
  EXPECT_EQ(t.wait_exit(), 0) << t.out;
  std::string want = fresh_dat();
  set_name(want, 3, "ABC");
  EXPECT_TRUE(sb.read("LUMI.DAT") == want);
  EXPECT_TRUE(same_settings(t.before, t.settings()));
}

// A name is read in the terminal's line mode: typed with echo, and the
// erase key takes back a character before the line is sent.
TEST(Terminal, NameIsReadInLineMode) {
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  PtyProc t(sb);
  ASSERT_TRUE(t.wait_for(kPrompt)) << t.out;
  t.send("2\r3\r");
  ASSERT_TRUE(t.wait_for("登録名を入力して下さい > ")) << t.out;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(t.settings().c_lflag & ICANON) && std::chrono::steady_clock::now() < until) t.pump(10);
  ASSERT_TRUE(t.settings().c_lflag & ICANON) << "not in line mode at the name prompt";
  t.send(std::string("ABX") + char(t.settings().c_cc[VERASE]) + "C\r");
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
    PtyProc t(sb);
    ASSERT_TRUE(t.wait_for(kPrompt)) << t.out;
    for (const Step& s : at.steps) {
      t.send(s.keys);
      ASSERT_TRUE(t.wait_for(s.prompt, s.times)) << t.out;
    }
    if (sig)
      t.signal(sig);
    else
      t.send("\x03");
    EXPECT_EQ(t.wait_exit(), 128 + (sig ? sig : SIGINT));
    if (sig != SIGKILL) {
      EXPECT_TRUE(same_settings(t.before, t.settings()));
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
