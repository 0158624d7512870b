// lumi in a real shell under tmux, with job control: suspended with Ctrl-Z
// and brought back with fg, as a player would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/harness.h"
#include "support/tmux.h"

namespace lumitest {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Tmux, SuspendAndResumeKeepTheTerminalSane) {
  if (!have_tmux()) GTEST_SKIP() << "no tmux";
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  Tmux t(sb.dir);
  ASSERT_TRUE(t.wait_for("$")) << t.screen();
  const std::string env = fake_time_words(kToday) + " ";
  t.line("stty -g > before");
  t.line(env + "LC_ALL=C.UTF-8 ./lumi");
  ASSERT_TRUE(t.wait_for("6:終了 >")) << t.screen();
  t.keys("C-z");
  ASSERT_TRUE(t.wait_for("Stopped")) << t.screen();
  t.line("stty -g > stopped; fg");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Raw again: a width-1 field takes one 6 and drops the second, unechoed;
  // the prompt is shown again after the job's name.
  t.keys("-l 66");
  ASSERT_TRUE(t.wait_for(
      "./lumi\n1:初期化  2.登録名入力  3:データ入力  4:データ参照  5:予想  6:終了 > 6\n"))
      << t.screen();
  EXPECT_EQ(t.screen().find("66"), std::string::npos) << t.screen();
  t.keys("Enter");
  t.line("echo rc=$?; stty -g > after");
  ASSERT_TRUE(t.wait_for("rc=0")) << t.screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::string before = slurp(sb.path("before"));
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(slurp(sb.path("stopped")), before);
  EXPECT_EQ(slurp(sb.path("after")), before);
}

// After Ctrl-Z and fg the prompt being answered and what the field held
// are shown again, and typing goes on where it stopped.
TEST(Tmux, ResumeShowsThePromptAndTheFieldAgain) {
  if (!have_tmux()) GTEST_SKIP() << "no tmux";
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  Tmux t(sb.dir);
  ASSERT_TRUE(t.wait_for("$")) << t.screen();
  const std::string env = fake_time_words(kToday) + " ";
  t.line("clear; " + env + "LC_ALL=C.UTF-8 ./lumi");
  ASSERT_TRUE(t.wait_for("6:終了 >")) << t.screen();
  auto suspend_and_resume = [&](int n) {
    t.keys("C-z");
    ASSERT_TRUE(t.wait_for("Stopped")) << t.screen();
    t.line("clear; fg");
    ASSERT_TRUE(t.wait_for("./lumi\n")) << t.screen();
    (void)n;
  };
  // An odds value half typed: 35, then 0 after the resume stores 350.
  t.line("3");
  t.line("5");
  ASSERT_TRUE(t.wait_for("> 1 /")) << t.screen();  // trailing blanks are not captured
  t.keys("-l 35");
  ASSERT_TRUE(t.wait_for("> 1 / 35")) << t.screen();
  suspend_and_resume(1);
  ASSERT_TRUE(t.wait_for(
      "./lumi\n2026/12/20 の確率（-1:訂正 0:定休日 +:スキップ -:日付変更 *:終了） > 1 / 35"))
      << t.screen();
  t.line("0");
  // A date being edited: the default with its last digit erased.
  t.line("-");
  ASSERT_TRUE(t.wait_for("> 20261219")) << t.screen();
  t.keys("BSpace");
  suspend_and_resume(2);
  ASSERT_TRUE(t.wait_for("./lumi\nデータの日付をyyyymmdd形式で入力して下さい > 2026121\n"))
      << t.screen();
  t.line("8");
  ASSERT_TRUE(t.wait_for("2026/12/18 の確率")) << t.screen();
  t.line("120");
  t.line("*");
  t.line("");
  // The name prompt is shown again; the name is then typed whole.
  t.line("2");
  t.line("3");
  ASSERT_TRUE(t.wait_for("登録名を入力して下さい >")) << t.screen();
  suspend_and_resume(3);
  ASSERT_TRUE(t.wait_for("./lumi\n登録名を入力して下さい >\n")) << t.screen();
  t.line("ABC");
  ASSERT_TRUE(t.wait_for("登録名を入力する台を選んで下さい >")) << t.screen();
  t.line("");
  t.line("6");
  t.line("echo rc=$?");
  ASSERT_TRUE(t.wait_for("rc=0")) << t.screen();
  std::string want = fresh_dat();
  set_value(want, kTodayNo, 5, 350);
  set_value(want, kTodayNo - 2, 5, 120);
  set_name(want, 3, "ABC                   ");
  EXPECT_TRUE(sb.read("LUMI.DAT") == want);
}

}  // namespace
}  // namespace lumitest
