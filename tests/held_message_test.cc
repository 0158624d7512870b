// A failed print or file output is said just above the next prompt, after
// the page, report or machine list shown in between, so the player sees it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/harness.h"

namespace lumitest {
namespace {

const std::string kBrowserMenu =
    sjis("\n1:次項  2:前頁  3:次台  4:前台  5:プリンタ出力  6:ファイル出力  7:終了 > ");
const std::string kViewerMenu = sjis("\n1:次台  2:前台  3:プリンタ出力  4:ファイル出力  5:終了 > ");
const std::string kForecastPrompt = sjis("\n予想をする台を選んで下さい（66入力で全台） > ");
const std::string kLpFailed =
    sjis("\nプリンタに出力できません（lp が終了コード 1 で終わりました）\n");
const std::string kLpSaid = sjis("\nプリンタに出力できません（lp: No default destination）\n");
const std::string kStopped = sjis("残りの台の出力は中止しました\n");

std::string dat_with_history() {
  std::string dat = fresh_dat();
  draw(Sawtooth{.shift = 1}, {5, 6}, kTodayNo - 60, kTodayNo, values_into(dat));
  set_name(dat, 5, "GO");
  set_name(dat, 6, "ROKU");
  return dat;
}

TEST(HeldMessage, AFailedOutputIsSaidJustAboveTheNextPrompt) {
  struct Case {
    const char* what;
    const char* keys;
    bool printer;  // else the machine report file, made a folder
    const std::string& prompt;
  } cases[] = {
      {"browser, printer", "4\n5\n5\n7\n\n6\n", true, kBrowserMenu},
      {"browser, file", "4\n5\n6\n7\n\n6\n", false, kBrowserMenu},
      {"viewer, printer", "5\n5\n\n\n3\n5\n\n6\n", true, kViewerMenu},
      {"viewer, file", "5\n5\n\n\n4\n5\n\n6\n", false, kViewerMenu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sb;
    sb.write("LUMI.DAT", dat_with_history());
    mkdir(sb.path("bin").c_str(), 0755);
    sb.write("bin/lp", "#!/bin/sh\ncat >/dev/null\necho 'No default destination' >&2\nexit 1\n");
    chmod(sb.path("bin/lp").c_str(), 0755);
    if (!c.printer) mkdir(sb.path("LUMI.005").c_str(), 0755);
    Result r = sb.run(c.keys, kToday, {}, {"PATH=" + sb.path("bin") + ":/usr/bin:/bin"});
    EXPECT_EQ(r.status, 0);
    const std::string said = c.printer ? kLpSaid : sjis("\nファイル'") + sb.path("LUMI.005");
    size_t at = r.out.find(said);
    ASSERT_NE(at, std::string::npos) << utf8(r.out);
    EXPECT_EQ(count(r.out, said), 1u);
    // After the page or report shown a second time, and then the prompt.
    EXPECT_EQ(count(r.out.substr(0, at), sjis("《")), 2u) << utf8(r.out);
    size_t end = r.out.find('\n', at + 1);
    EXPECT_EQ(r.out.compare(end + 1, c.prompt.size(), c.prompt), 0) << utf8(r.out.substr(at));
  }
}

TEST(HeldMessage, AFailedAllMachinesRunIsSaidAboveTheMachinePrompt) {
  Sandbox sb;
  sb.write("LUMI.DAT", dat_with_history());
  mkdir(sb.path("bin").c_str(), 0755);
  sb.write("bin/lp", "#!/bin/sh\ncat >/dev/null\nexit 1\n");
  chmod(sb.path("bin/lp").c_str(), 0755);
  Result r =
      sb.run("5\n66\n\n\n1\n\n6\n", kToday, {}, {"PATH=" + sb.path("bin") + ":/usr/bin:/bin"});
  EXPECT_EQ(r.status, 0);
  // The machine list comes first; the messages stand between it and the prompt.
  EXPECT_NE(
      r.out.find(sjis("65:______________________\n") + kLpFailed + kStopped + kForecastPrompt),
      std::string::npos)
      << utf8(r.out);
  EXPECT_EQ(count(r.out, kLpFailed), 1u);
}

TEST(HeldMessage, AFileOutputThatWorksSaysNothing) {
  Sandbox sb;
  sb.write("LUMI.DAT", dat_with_history());
  Result r = sb.run("4\n5\n6\n7\n\n6\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(sb.exists("LUMI.005"));
  // The page, the menu, 6, then the same page and the menu again: nothing between.
  size_t s = r.out.find(sjis("《"));
  size_t menu = r.out.find(kBrowserMenu);
  ASSERT_TRUE(s != std::string::npos && menu != std::string::npos && s < menu);
  const std::string page = r.out.substr(s, menu - s);
  EXPECT_NE(r.out.find(page + kBrowserMenu + "6\n" + page + kBrowserMenu + "7\n"),
            std::string::npos)
      << utf8(r.out);
}

}  // namespace
}  // namespace lumitest
