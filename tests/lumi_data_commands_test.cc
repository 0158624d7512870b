// lumi-data's other commands on the real program: machines, export's
// options, check, the safety copies, and its exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "support/lumi_data_harness.h"

namespace lumitest {
namespace {

TEST(LumiDataCommands, MachinesListsNamedOrUsedMachines) {
  Sandbox sb;
  std::string dat = fresh_dat();
  for (uint32_t d : {10u, 11u, 12u, 13u}) set_value(dat, d, 2, static_cast<int16_t>(100 * d));
  set_value(dat, 14, 2, 0);  // a holiday is a day with a value, not an odds
  set_value(dat, 0, 7, 0);   // holidays only: no median
  set_name(dat, 2, sjis("北斗"));
  set_name(dat, 9, "NAMED");  // named, no values
  sb.write("LUMI.DAT", dat);
  Result r = run_data(sb, {"machines"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "台  名前                    日数  最初        最後        中央値\n"
            " 2  北斗                        5  1995-01-11  1995-01-15    1150\n"
            " 7                              1  1995-01-01  1995-01-01       -\n"
            " 9  NAMED                       0  -           -                -\n");
  set_value(dat, 15, 2, 1);  // five odds: the middle one
  sb.write("LUMI.DAT", dat);
  EXPECT_TRUE(has(run_data(sb, {"machines"}).out, "1995-01-16    1100\n"));
  set_value(dat, 16, 2, 1);  // six: the mean of the middle two
  sb.write("LUMI.DAT", dat);
  EXPECT_TRUE(has(run_data(sb, {"machines"}).out, "1995-01-17    1050\n"));
}

TEST(LumiDataCommands, ExportRangeMachinesAndTarget) {
  Sandbox sb;
  std::string dat = fresh_dat();
  set_value(dat, 0, 0, 100);
  set_value(dat, 1, 1, 0);
  set_value(dat, 5, 2, -3);  // damaged: left out, with a note, so the export imports again
  set_value(dat, kTodayNo, 65, 300);
  set_value(dat, kTodayNo + 1, 65, 301);  // after today: only with --to
  set_name(dat, 1, "A \"B\"");
  sb.write("LUMI.DAT", dat);
  struct Case {
    std::vector<std::string> args;
    std::string csv;
    bool noted;  // the -3 is in the range, and named on standard error
  } cases[] = {
      {{},
       "date,machine,name,odds\r\n1995-01-01,0,,100\r\n1995-01-02,1,\"A \"\"B\"\"\",holiday\r\n"
       "2026-12-20,65,,300\r\n",
       true},
      {{"--from", "1995/01/02", "--to", "19950106", "--machines", "1-2"},
       "date,machine,name,odds\r\n1995-01-02,1,\"A \"\"B\"\"\",holiday\r\n",
       true},
      {{"--from", "2026-12-20", "--to", "2099-12-31"},
       "date,machine,name,odds\r\n2026-12-20,65,,300\r\n2026-12-21,65,,301\r\n",
       false},
      {{"--wide", "--machines", "0,1", "--to", "1995-01-10"},
       "date,0,\"1 A \"\"B\"\"\"\r\n1995-01-01,100,\r\n1995-01-02,,holiday\r\n",
       false},
      {{"--wide", "--machines", "2-3", "--from", "1995-01-03"}, "date,2,3\r\n", true},
      // Without --machines: the machines named or with a value in the range.
      {{"--wide", "--to", "1995-01-10"},
       "date,0,\"1 A \"\"B\"\"\"\r\n1995-01-01,100,\r\n1995-01-02,,holiday\r\n",
       true},
      {{"--wide", "--machines", "3"}, "date,3\r\n", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"export"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = run_data(sb, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.csv);
    // Machine 2's -3 on 1995-01-06 is named where the range holds it.
    EXPECT_EQ(has(r.err, "1995-01-06 の台 2: -3"), c.noted) << r.err;
  }
  // The data file itself, under any name, is never a target.
  symlink("LUMI.DAT", sb.path("link.csv").c_str());
  for (const char* target : {"LUMI.DAT", "link.csv"}) {
    Result r = run_data(sb, {"export", "-o", sb.path(target)});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "はデータファイルです")) << r.err;
    EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
  }
}

TEST(LumiDataCommands, CheckReportsWhatLumiCouldNotHaveWritten) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* says;
  } cases[] = {
      {"clean", [](std::string&) {}, "問題は見つかりませんでした"},
      {"short", [](std::string& d) { d.resize(d.size() - 1); },
       "長さが正しくありません（5063783 バイト"},
      {"long", [](std::string& d) { d += "x"; }, "長さが正しくありません（5063785 バイト"},
      {"below -1", [](std::string& d) { set_value(d, 3, 4, -2); }, "1995-01-04 台 4: -2"},
      {"after today", [](std::string& d) { set_value(d, kTodayNo + 1, 5, 0); },
       "2026-12-21 台 5: holiday"},
      {"control byte", [](std::string& d) { set_name(d, 6, "AB\x1b[2J"); },
       "台 6: 制御文字があります"},
      {"not Shift-JIS", [](std::string& d) { set_name(d, 7, "\x81\x20"); },
       "台 7: Shift-JIS として正しくありません"},
      {"a lone lead byte", [](std::string& d) { d[kNamesAt + 8 * 22 + 21] = '\x88'; },
       "台 8: Shift-JIS として正しくありません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sb;
    std::string dat = fresh_dat();
    set_value(dat, kTodayNo, 0, 150);
    set_name(dat, 1, sjis("○※①─"));
    c.damage(dat);
    sb.write("LUMI.DAT", dat);
    Result r = run_data(sb, {"check"});
    EXPECT_EQ(r.status, std::string(c.name) == "clean" ? 0 : 1);
    EXPECT_TRUE(has(r.out, c.says)) << r.out;
    EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
  }
}

TEST(LumiDataCommands, SafetyCopiesAreMadeListedKeptAndRestored) {
  Sandbox sb;
  std::string dat = fresh_dat();
  set_value(dat, 3, 0, 111);
  sb.write("LUMI.DAT", dat);
  // Twelve copies in one second: the ten newest are kept, numbered on.
  for (int i = 0; i < 12; ++i) {
    set_value(dat, 4, 0, static_cast<int16_t>(200 + i));
    sb.write("LUMI.DAT", dat);
    Result r = run_data(sb, {"backup"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::vector<std::string> want;
  for (int i = 2; i < 12; ++i)
    want.push_back("LUMI-20261220-120000" + (i ? "-" + std::to_string(i) : "") + ".DAT.zst");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(entries(sb.path("backup")), want);
  Result list = run_data(sb, {"backups"});
  ASSERT_EQ(list.status, 0);
  // Name, date and time, the size it takes (compressed), days with values.
  size_t row = list.out.find("LUMI-20261220-120000-2.DAT.zst   2026-12-20  12:00:00  ");
  ASSERT_NE(row, std::string::npos) << list.out;
  EXPECT_EQ(list.out.substr(list.out.find('\n', row) - 14, 15), "             2\n") << list.out;
  EXPECT_LT(list.out.find("120000-2.DAT"), list.out.find("120000-11.DAT"));  // oldest first

  // Restore by name: the file as it is now (changed since the last copy)
  // is copied first.
  set_value(dat, 5, 0, 300);
  sb.write("LUMI.DAT", dat);
  const std::string now = sb.read("LUMI.DAT");
  Result r = run_data(sb, {"restore", "LUMI-20261220-120000-5.DAT.zst"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(value(sb.read("LUMI.DAT"), 4, 0), 205);
  EXPECT_TRUE(copy_content(sb, "backup/LUMI-20261220-120000-12.DAT.zst") == now);
  EXPECT_EQ(entries(sb.path("backup")).size(), 10u);

  // A copy of the wrong length is refused; a damaged data file is replaced,
  // and kept as a copy.
  sb.write("short.DAT", std::string(1000, 'x'));
  Result bad = run_data(sb, {"restore", sb.path("short.DAT")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(has(bad.err, "長さが正しくありません")) << bad.err;
  EXPECT_EQ(value(sb.read("LUMI.DAT"), 4, 0), 205);
  sb.write("LUMI.DAT", "broken");
  ASSERT_EQ(run_data(sb, {"restore", "LUMI-20261220-120000-11.DAT.zst"}).status, 0);
  EXPECT_EQ(value(sb.read("LUMI.DAT"), 4, 0), 211);
  EXPECT_EQ(copy_content(sb, "backup/LUMI-20261220-120000-13.DAT.zst"), "broken");

  // With no data file at all, the copy becomes it.
  std::remove(sb.dat.c_str());
  ASSERT_EQ(run_data(sb, {"restore", "LUMI-20261220-120000-10.DAT.zst"}).status, 0);
  EXPECT_EQ(value(sb.read("LUMI.DAT"), 4, 0), 210);

  // Into another folder, under the same rule.
  ASSERT_EQ(run_data(sb, {"backup", sb.path("elsewhere")}).status, 0);
  EXPECT_EQ(entries(sb.path("elsewhere")),
            std::vector<std::string>{"LUMI-20261220-120000.DAT.zst"});
  EXPECT_TRUE(copy_content(sb, "elsewhere/LUMI-20261220-120000.DAT.zst") == sb.read("LUMI.DAT"));
}

TEST(LumiDataCommands, CopiesThatCannotBeMadeBlockAnImport) {
  Sandbox sb;
  const std::string dat = fresh_dat();
  sb.write("LUMI.DAT", dat);
  sb.write("backup", "a file where the folder should be");
  sb.write("in.csv", "date,machine,odds\n2026-12-19,1,200\n");
  Result r = run_data(sb, {"import", sb.path("in.csv")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "安全コピーを作れません")) << r.err;
  EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
}

TEST(LumiDataCommands, ExitStatusesAndHelp) {
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{}, 2},
      {{"nonsense"}, 2},
      {{"export", "--from", "2026-02-30"}, 2},
      {{"export", "--machines", "66"}, 2},
      {{"export", "--encoding", "latin1"}, 2},
      {{"import"}, 2},
      {{"import", "a.csv", "b.csv"}, 2},
      {{"restore"}, 2},
      {{"machines", "--bogus"}, 2},
      {{"import", "missing.csv"}, 1},
      {{"--file", "/nonexistent/LUMI.DAT", "machines"}, 1},
      {{"--help"}, 0},
      {{"export", "--help"}, 0},
      {{"check"}, 0},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    Result r = run_data(sb, c.args);
    EXPECT_EQ(r.status, c.status) << shown << "\n" << r.err;
    if (c.status != 0) {
      EXPECT_FALSE(r.err.empty()) << shown;
    }
  }
  Result help = run_data(sb, {"--help"});
  for (const char* cmd : {"machines", "export", "import", "backup", "backups", "restore", "check"})
    EXPECT_TRUE(has(help.out, std::string("  ") + cmd + " ")) << help.out;
  EXPECT_TRUE(has(help.out, "データを CSV に書き出します")) << help.out;
}

// A player reads every command's help: none of the parser's own English.
TEST(LumiDataCommands, EveryHelpIsJapanese) {
  Sandbox sb;
  sb.write("LUMI.DAT", fresh_dat());
  for (const char* cmd : {"", "machines", "export", "import", "backup", "backups", "restore",
                          "check", "spec", "backtest", "rank", "outlook", "report"}) {
    std::vector<std::string> args;
    if (*cmd) args.push_back(cmd);
    args.push_back("--help");
    Result r = run_data(sb, args);
    EXPECT_EQ(r.status, 0) << cmd;
    EXPECT_TRUE(has(r.out, "使い方: lumi-data")) << r.out;
    for (const char* english : {"OPTIONS", "SUBCOMMAND", "Excludes", "Needs", "REQUIRED",
                                "Positionals", "Usage", "Options"})
      EXPECT_FALSE(has(r.out, english)) << cmd << ": " << english << "\n" << r.out;
  }
}

TEST(LumiDataCommands, MessagesInAShiftJisLocale) {
  Sandbox sb;
  // A Shift-JIS locale of the test's own, so the system's stay as they are.
  mkdir(sb.path("loc").c_str(), 0755);
  std::string made =
      "localedef -c -f SHIFT_JIS -i ja_JP " + sb.path("loc/ja_JP.SJIS") + " >/dev/null 2>&1";
  (void)system(made.c_str());  // exits 1 for its warnings about ASCII
  if (!sb.exists("loc/ja_JP.SJIS")) GTEST_SKIP() << "localedef cannot make ja_JP.SJIS";
  std::string dat = fresh_dat();
  set_name(dat, 2, sjis("北斗"));
  sb.write("LUMI.DAT", dat);
  add_lumi_data(sb);
  // Run through the shell, so the bytes written land in files as they are.
  std::string env = "LOCPATH=" + sb.path("loc") + " LC_ALL=ja_JP.SJIS";
  env += fake_time_words(kToday);
  std::string run = "cd " + sb.dir + " && env " + env + " ./lumi-data machines >out.txt && env " +
                    env + " ./lumi-data import missing.csv 2>err.txt";
  EXPECT_NE(system(run.c_str()), 0);  // the import fails
  EXPECT_TRUE(has(sb.read("out.txt"), sjis("台  名前"))) << sb.read("out.txt");
  EXPECT_TRUE(has(sb.read("out.txt"), sjis(" 2  北斗")));
  EXPECT_TRUE(has(sb.read("err.txt"), sjis("を開けません"))) << sb.read("err.txt");
}

}  // namespace
}  // namespace lumitest
