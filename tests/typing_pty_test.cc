// Typing as a Japanese player does, in a terminal whose locale is UTF-8 or
// Shift-JIS: names as whole lines, full-width digits and signs in fields.
#include <gtest/gtest.h>

#include <string>

#include "support/pty_proc.h"

namespace lumitest {
namespace {

class Typing : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    loc.sjis = GetParam();
    if (loc.sjis && sjis_locale_dir().empty())
      GTEST_SKIP() << "localedef cannot make ja_JP.SJIS (Debian package locales)";
  }
  TermLocale loc;
};

std::string padded(const std::string& s) { return s + std::string(22 - s.size(), ' '); }

// Typed for machine 3 in a terminal (then "OK" when it is refused); machine
// 4 is named next and gets only its own line.
TEST_P(Typing, NamesAreWholeLines) {
  const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::string kana10 = "あいうえおかきくけこ";
  struct Case {
    std::string lines;  // UTF-8, '\n' between lines
    std::string want;   // Shift-JIS; empty: refused as too long
  } cases[] = {
      {"ABC", padded("ABC")},
      {abc.substr(0, 22), abc.substr(0, 22)},
      {abc.substr(0, 23), ""},
      {"A" + kana10 + "さ", ""},
      {"ＣＲフィーバー大ヤマト２ＸＸ", ""},
      {" \t CR 北斗の拳  ", padded(sjis("CR 北斗の拳"))},
      {"   \nX", padded("X")},
      {"\nX", padded("X")},
  };
  const std::string name_prompt = loc.text("登録名を入力して下さい > ");
  const std::string machine_prompt = loc.text("登録名を入力する台を選んで下さい > ");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    Sandbox sb;
    std::string dat = fresh_dat();
    for (int m = 0; m < 66; ++m) set_name(dat, m, padded("M" + std::to_string(m)));
    sb.write("LUMI.DAT", dat);
    PtyProc t(sb, {.locale = loc});
    ASSERT_TRUE(t.wait_for(loc.text("6:終了 > "))) << t.out;
    t.send("2\r3\r");
    ASSERT_TRUE(t.wait_for(name_prompt));
    std::string typed = loc.text(c.lines);
    for (char& ch : typed)
      if (ch == '\n') ch = '\r';
    t.send(typed + "\r");
    if (c.want.empty()) {
      ASSERT_TRUE(t.wait_for(loc.text("登録名が長すぎます（22バイト、全角11文字まで）"))) << t.out;
      ASSERT_TRUE(t.wait_for(name_prompt, 2));
      t.send("OK\r");
    }
    ASSERT_TRUE(t.wait_for(machine_prompt, 2)) << t.out;
    t.send("4\r");
    ASSERT_TRUE(t.wait_for(name_prompt, c.want.empty() ? 3 : 2));
    t.send("FOUR\r");
    ASSERT_TRUE(t.wait_for(machine_prompt, 3));
    t.send("\r6\r");
    EXPECT_EQ(t.wait_exit(), 0) << t.out;
    std::string want = dat;
    set_name(want, 3, c.want.empty() ? padded("OK") : c.want);
    set_name(want, 4, padded("FOUR"));
    EXPECT_TRUE(sb.read("LUMI.DAT") == want);
  }
}

// The name prompt is a line of the terminal's: ESC and the arrow keys are
// bytes of that line (refused as such), not keys that end the program, and
// Ctrl-D on an empty line leaves the name as it was.
TEST_P(Typing, EscapeAndEndOfLineAtTheNamePrompt) {
  Sandbox sb;
  std::string dat = fresh_dat();
  set_name(dat, 3, padded("OLD"));
  sb.write("LUMI.DAT", dat);
  PtyProc t(sb, {.locale = loc});
  const std::string name_prompt = loc.text("登録名を入力して下さい > ");
  const std::string machine_prompt = loc.text("登録名を入力する台を選んで下さい > ");
  const std::string refused = loc.text("登録名に使えない文字が含まれています");
  ASSERT_TRUE(t.wait_for(loc.text("6:終了 > "))) << t.out;
  t.send("2\r3\r");
  ASSERT_TRUE(t.wait_for(name_prompt));
  t.send("AB\x1b\r");
  ASSERT_TRUE(t.wait_for(refused)) << t.out;
  ASSERT_TRUE(t.wait_for(name_prompt, 2));
  t.send("AB\x1b[D\r");
  ASSERT_TRUE(t.wait_for(refused, 2)) << t.out;
  ASSERT_TRUE(t.wait_for(name_prompt, 3));
  t.send("\x04");
  ASSERT_TRUE(t.wait_for(machine_prompt, 2)) << t.out;
  t.send("\r6\r");
  EXPECT_EQ(t.wait_exit(), 0) << t.out;
  EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
}

// Every kind of field answered in full-width characters, as an input method
// left switched on types them; other characters stay dropped.
TEST_P(Typing, FullWidthDigitsAndSignsInEveryField) {
  Sandbox sb;
  std::string dat = fresh_dat();
  set_value(dat, kTodayNo - 1, 5, 100);
  set_name(dat, 5, padded("GO"));
  sb.write("LUMI.DAT", dat);
  PtyProc t(sb, {.locale = loc});
  auto fw = [&](const char* ascii) { return loc.fullwidth(ascii) + "\r"; };
  auto see = [&](const char* utf8, int times = 1) {
    return t.wait_for(loc.text(utf8), times) || (ADD_FAILURE() << utf8 << "\n" << t.out, false);
  };
  ASSERT_TRUE(see("6:終了 > "));
  // Data entry: the menu choice, the machine (after a kana, dropped), the
  // odds values and the signs, the date change.
  t.send(fw("3"));
  ASSERT_TRUE(see("データを入力する台を選んで下さい > "));
  t.send(loc.text("あ") + fw("5"));
  ASSERT_TRUE(see("2026/12/20 の確率"));
  t.send(fw("350"));
  ASSERT_TRUE(see("2026/12/19 の確率"));
  t.send(fw("-1"));
  ASSERT_TRUE(see("2026/12/18 の確率"));
  t.send(fw("+"));
  ASSERT_TRUE(see("2026/12/17 の確率"));
  t.send(fw("0"));
  ASSERT_TRUE(see("2026/12/16 の確率"));
  t.send(fw("-"));
  ASSERT_TRUE(see("形式で入力して下さい > 20261216"));
  t.send("\x7f\x7f" + fw("10"));
  ASSERT_TRUE(see("2026/12/10 の確率"));
  t.send(fw("120"));
  ASSERT_TRUE(see("2026/12/09 の確率"));
  t.send(fw("*"));
  ASSERT_TRUE(see("データを入力する台を選んで下さい > ", 2));
  t.send("\r");
  ASSERT_TRUE(see("6:終了 > ", 2));
  // The history browser's machine and menu.
  t.send(fw("4"));
  ASSERT_TRUE(see("データを参照する台を選んで下さい > "));
  t.send(fw("5"));
  ASSERT_TRUE(see("7:終了 > "));
  t.send(fw("2"));
  ASSERT_TRUE(see("7:終了 > ", 2));
  t.send(fw("7"));
  ASSERT_TRUE(see("データを参照する台を選んで下さい > ", 2));
  t.send("\r");
  ASSERT_TRUE(see("6:終了 > ", 3));
  // The forecast: machine, the outlook period over its default, the viewer.
  t.send(fw("5"));
  ASSERT_TRUE(see("予想をする台を選んで下さい"));
  t.send(fw("5"));
  ASSERT_TRUE(see("予想日をyyyymmdd形式で入力して下さい > 20261221"));
  t.send("\r");
  ASSERT_TRUE(see("見通し期間を入力して下さい（1～7） > 7"));
  t.send("\x7f" + fw("3"));
  ASSERT_TRUE(see("5:終了 > "));
  t.send(fw("5"));
  ASSERT_TRUE(see("予想をする台を選んで下さい", 2));
  t.send("\r");
  ASSERT_TRUE(see("6:終了 > ", 4));
  t.send(fw("6"));
  EXPECT_EQ(t.wait_exit(), 0) << t.out;

  // Each full-width key was echoed as its ASCII one.
  for (const char* echo : {"6:終了 > 3\r\n", "選んで下さい > 5\r\n", "1 / 350\r\n", "1 / -1\r\n",
                           "1 / +\r\n", "1 / 0\r\n", "> 20261216\b \b\b \b10\r\n", "1 / *\r\n",
                           "7:終了 > 2\r\n", "（1～7） > 7\b \b3\r\n", "5:終了 > 5\r\n"})
    EXPECT_NE(t.out.find(loc.text(echo)), std::string::npos) << echo;
  std::string want = dat;
  set_value(want, kTodayNo, 5, 350);
  set_value(want, kTodayNo - 1, 5, -1);
  set_value(want, kTodayNo - 3, 5, 0);
  set_value(want, kTodayNo - 10, 5, 120);
  EXPECT_TRUE(sb.read("LUMI.DAT") == want);
}

INSTANTIATE_TEST_SUITE_P(Locales, Typing, ::testing::Values(false, true),
                         [](const auto& locale) { return locale.param ? "ShiftJIS" : "UTF8"; });

}  // namespace
}  // namespace lumitest
