// lumi and lumi-data in an EUC-JP locale, run for real: texts come out in
// EUC-JP, names and full-width keys typed in it are taken.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "support/lumi_data_harness.h"

namespace lumitest {
namespace {

// Runs lumi-data (or lumi) through the shell in `locale` of the test's own
// folder, so the bytes written land in files as they are.
int run_in_locale(Sandbox& sb, const std::string& locale, const std::string& command) {
  std::string env = "LOCPATH=" + sb.path("loc") + " LC_ALL=" + locale;
  env += fake_time_words(kToday);
  std::string run = "cd " + sb.dir + " && export " + env + " && " + command;
  return system(run.c_str());
}

std::string to_euc(const std::string& utf8_text) {
  return run_shell("printf '%s' '" + utf8_text + "' | iconv -f UTF-8 -t EUC-JP").out;
}

// Makes ja_JP.eucJP in the sandbox's own folder, so the system's locales
// stay as they are; false where localedef cannot.
bool make_euc_locale(Sandbox& sb) {
  mkdir(sb.path("loc").c_str(), 0755);
  std::string made =
      "localedef -c -f EUC-JP -i ja_JP " + sb.path("loc/ja_JP.eucJP") + " >/dev/null 2>&1";
  (void)system(made.c_str());
  return sb.exists("loc/ja_JP.eucJP");
}

TEST(EucJpLocale, TextsAndTypedNamesInEucJp) {
  Sandbox sb;
  if (!make_euc_locale(sb)) GTEST_SKIP() << "localedef cannot make ja_JP.eucJP";
  sb.write("LUMI.DAT", fresh_dat());
  add_lumi_data(sb);
  // lumi takes a name typed in EUC-JP and stores it as Shift-JIS.
  sb.write("keys.txt", "2\n3\n" + to_euc("北斗") + "\n\n6\n");
  EXPECT_EQ(run_in_locale(sb, "ja_JP.eucJP", "./lumi <keys.txt >lumi.txt 2>&1"), 0);
  EXPECT_EQ(name_of(sb.read("LUMI.DAT"), 3).substr(0, 4), sjis("北斗"));
  EXPECT_TRUE(has(sb.read("lumi.txt"), to_euc("登録名を入力する台を選んで下さい")));
  // lumi-data's tables and messages come out in EUC-JP.
  run_in_locale(sb, "ja_JP.eucJP",
                "./lumi-data machines >out.txt; ./lumi-data import missing.csv 2>err.txt");
  EXPECT_TRUE(has(sb.read("out.txt"), to_euc("台  名前"))) << sb.read("out.txt");
  EXPECT_TRUE(has(sb.read("out.txt"), to_euc(" 3  北斗")));
  EXPECT_TRUE(has(sb.read("err.txt"), to_euc("を開けません: ファイルまたはフォルダがありません")))
      << sb.read("err.txt");
}

TEST(EucJpLocale, FullWidthKeysInAnEucJpTerminal) {
  Sandbox sb;
  if (!make_euc_locale(sb)) GTEST_SKIP() << "localedef cannot make ja_JP.eucJP";
  if (system("script --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  sb.write("LUMI.DAT", fresh_dat());
  // script(1) gives lumi a terminal; the keys come after it has started,
  // and input stays open until it has ended by itself.
  const std::string keys = "printf '" + to_euc("２") + "\\r" + to_euc("３") + "\\r';" +
                           " printf '" + to_euc("北斗") + "\\r\\r';" + " printf '" + to_euc("６") +
                           "\\r'; sleep 3";
  EXPECT_EQ(run_in_locale(sb, "ja_JP.eucJP",
                          "(sleep 0.5; " + keys + ") | script -qec ./lumi /dev/null >tty.txt"),
            0);
  EXPECT_EQ(name_of(sb.read("LUMI.DAT"), 3).substr(0, 4), sjis("北斗")) << sb.read("tty.txt");
  EXPECT_TRUE(has(sb.read("tty.txt"), to_euc("6:終了 > 6"))) << sb.read("tty.txt");
}

}  // namespace
}  // namespace lumitest
