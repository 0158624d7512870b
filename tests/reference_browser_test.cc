// The history browser (menu choice 4), run for real.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <map>

#include "support/harness.h"
#include "support/print_check.h"

namespace lumitest {
namespace {

using namespace std::chrono;

const std::string kAsk = sjis("\nデータを参照する台を選んで下さい > ");
const std::string kBrowse =
    sjis("\n1:次項  2:前頁  3:次台  4:前台  5:プリンタ出力  6:ファイル出力  7:終了 > ");
constexpr uint32_t kLastDay = 38350;  // 2099-12-31

year_month_day ymd_of(uint32_t day) { return sys_days{1995y / 1 / 1} + days{day}; }

// faketime's clock at noon of a day number.
std::string at(uint32_t day) {
  year_month_day t = ymd_of(day);
  char b[32];
  snprintf(b, sizeof b, "%04d-%02u-%02u 12:00:00", int(t.year()), unsigned(t.month()),
           unsigned(t.day()));
  return b;
}

std::string slashed(uint32_t day) {
  year_month_day t = ymd_of(day);
  char b[16];
  snprintf(b, sizeof b, "%04d/%02u/%02u", int(t.year()), unsigned(t.month()), unsigned(t.day()));
  return b;
}

std::string machine_list(const std::string& dat) {
  std::string s;
  for (int r = 0; r < 22; ++r)
    s += std::to_string(r).insert(0, r < 10 ? " " : "") + ":" + name_of(dat, r) + " " +
         std::to_string(r + 22) + ":" + name_of(dat, r + 22) + " " + std::to_string(r + 44) + ":" +
         name_of(dat, r + 44) + "\n";
  return s;
}

// A page where every day shows "[-----]" unless `shown` says otherwise
// (the text after the date and its two blanks).
std::string page(const std::string& dat, int m, uint32_t top,
                 const std::map<uint32_t, std::string>& shown = {}) {
  std::string s = sjis("《") + name_of(dat, m) + sjis("》") + "\n\n";
  for (uint32_t d = top; d < top + 20; ++d) {
    if (d <= kLastDay) {
      auto it = shown.find(d);
      s += slashed(d) + "  " + (it == shown.end() ? "[-----]  " : it->second);
    }
    s += "\n";
  }
  return s;
}

// Machine 0 holds a value of every kind on days 81 to 92; machine 1 is
// named and has a value on day 81; machine 65 one on day 100.
std::string fixture() {
  std::string dat = fresh_dat();
  const int16_t values[] = {16, 17, 350, 999, 1000, 32767, 0, -1, -5, 1, 33, 34};
  for (int k = 0; k < 12; ++k) set_value(dat, 81 + k, 0, values[k]);
  set_value(dat, 81, 1, 100);
  set_value(dat, 100, 65, 200);
  set_value(dat, 5, 0, 300);
  set_value(dat, kLastDay, 0, 120);
  set_name(dat, 1, sjis("ルミナ１号"));
  return dat;
}

const std::map<uint32_t, std::string> kBars = {
    {81, "[1/ 16]  "},
    {82, "[1/ 17]  *"},
    {83, "[1/350]  " + std::string(20, '*')},
    {84, "[1/999]  " + std::string(58, '*')},
    {85, "[1/999]  " + std::string(58, '*')},
    {86, "[1/999]  " + std::string(58, '*')},
    {87, "[-----]  "},
    {88, "[-----]  "},
    {89, "[-----]  "},
    {90, "[1/  1]  "},
    {91, "[1/ 33]  *"},
    {92, "[1/ 34]  **"},
};

struct Step {
  std::string key;   // one answer to the browser menu
  std::string then;  // what follows its echo
};

// The main menu's choice 4, machine `m`, the first page, then `steps`;
// the last step must lead back to the machine prompt.
std::string session(const std::string& dat, const std::string& m, const std::string& first,
                    const std::vector<Step>& steps) {
  std::string s = kBanner + kMenu + "4\n" + machine_list(dat) + kAsk + m + "\n" + first;
  for (const Step& st : steps) s += kBrowse + st.key + "\n" + st.then;
  return s + machine_list(dat) + kAsk + "\n" + kMenu + "6\n";
}

std::string keys(const std::string& m, const std::vector<Step>& steps) {
  std::string k = "4\n" + m + "\n";
  for (const Step& st : steps) k += st.key + "\n";
  return k + "\n6\n";
}

TEST(Browser, FirstPageEndsWithTodayAndPagesBothWays) {
  Sandbox sb;
  std::string dat = fixture();
  sb.write("LUMI.DAT", dat);
  std::vector<Step> steps = {
      {"2", page(dat, 0, 61)},
      {"1", page(dat, 0, 81, kBars)},
      {"1", page(dat, 0, 101)},
      {"7", ""},
  };
  Result r = sb.run(keys("0", steps), at(100).c_str());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, session(dat, "0", page(dat, 0, 81, kBars), steps));
  EXPECT_EQ(sb.read("LUMI.DAT"), dat);  // the browser only reads
}

TEST(Browser, PagingStopsAtBothEndsOfTheFile) {
  Sandbox sb;
  std::string dat = fixture();
  sb.write("LUMI.DAT", dat);
  const std::map<uint32_t, std::string> day5 = {{5, "[1/300]  *****************"}};
  std::string start = page(dat, 0, 0, day5);
  // The last day of the file, then 19 empty lines.
  std::string end = sjis("《") + name_of(dat, 0) + sjis("》") + "\n\n" +
                    "2099/12/31  [1/120]  *******\n" + std::string(19, '\n');
  std::string before_end = page(dat, 0, kLastDay - 20);
  std::string last_full = page(dat, 0, kLastDay - 19, {{kLastDay, "[1/120]  *******"}});
  struct Case {
    uint32_t today;
    std::string first;
    std::vector<Step> steps;
  } cases[] = {
      {5, start, {{"2", start}, {"1", page(dat, 0, 20)}, {"7", ""}}},
      {19, start, {{"7", ""}}},
      {20, page(dat, 0, 1, day5), {{"2", start}, {"7", ""}}},
      {26, page(dat, 0, 7), {{"2", start}, {"2", start}, {"7", ""}}},
      {kLastDay - 1, before_end, {{"1", end}, {"1", end}, {"2", before_end}, {"7", ""}}},
      {kLastDay, last_full, {{"1", last_full}, {"7", ""}}},
  };
  for (const Case& c : cases) {
    Result r = sb.run(keys("0", c.steps), at(c.today).c_str());
    EXPECT_EQ(r.status, 0) << "today " << c.today;
    EXPECT_EQ(r.out, session(dat, "0", c.first, c.steps)) << "today " << c.today;
  }
}

TEST(Browser, MachineMovesAndLeavingThePageLoop) {
  Sandbox sb;
  std::string dat = fixture();
  sb.write("LUMI.DAT", dat);
  std::string list = machine_list(dat);
  std::string m0 = page(dat, 0, 81, kBars);
  std::string m1 = page(dat, 1, 81, {{81, "[1/100]  *****"}});
  std::string m65 = page(dat, 65, 81, {{100, "[1/200]  ***********"}});
  std::string k =
      "4\n"
      "1\n4\n4\n"        // machine 1, back to 0, "4" on 0 leaves
      "65\n3\n"          // "3" on 65 leaves
      "1\n2\n4\n3\n7\n"  // a move keeps the page start
      "70\n-1\n"         // out of range: the prompt again
      "ab\n\n"           // no digits is machine 0; an empty answer leaves
      "0\nx\n"           // any other key leaves
      "\n6\n";
  std::string want = kBanner + kMenu + "4\n" +                                            //
                     list + kAsk + "1\n" + m1 + kBrowse + "4\n" + m0 + kBrowse + "4\n" +  //
                     list + kAsk + "65\n" + m65 + kBrowse + "3\n" +                       //
                     list + kAsk + "1\n" + m1 + kBrowse + "2\n" + page(dat, 1, 61) + kBrowse +
                     "4\n" + page(dat, 0, 61) + kBrowse + "3\n" + page(dat, 1, 61) + kBrowse +
                     "7\n" +                                        //
                     list + kAsk + "70\n" + list + kAsk + "-1\n" +  //
                     list + kAsk + "ab\n" + m0 + kBrowse + "\n" +   //
                     list + kAsk + "0\n" + m0 + kBrowse + "x\n" +   //
                     list + kAsk + "\n" + kMenu + "6\n";
  Result r = sb.run(k, at(100).c_str());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, want);
}

TEST(Browser, FileOutputReplacesTheMachineReportFile) {
  Sandbox sb;
  std::string dat = fixture();
  sb.write("LUMI.DAT", dat);
  sb.write("LUMI.000", std::string(5000, 'x'));  // a longer report filed before
  std::string p81 = page(dat, 0, 81, kBars);
  std::string p61 = page(dat, 0, 61);
  // The same page again after each output; the second output replaces the
  // first, also under "/L" (a file never gets a form feed).
  std::vector<Step> steps = {{"6", p81}, {"2", p61}, {"6", p61}, {"7", ""}};
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"/L"}}) {
    Result r = sb.run(keys("0", steps), at(100).c_str(), args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, session(dat, "0", p81, steps));
    EXPECT_EQ(sb.read("LUMI.000"), p61);
  }
  // The extension is the machine number in three digits.
  Result r =
      sb.run(keys("65", {{"6", page(dat, 65, 81, {{100, "[1/200]  ***********"}})}, {"7", ""}}),
             at(100).c_str());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(sb.read("LUMI.065"), page(dat, 65, 81, {{100, "[1/200]  ***********"}}));
  EXPECT_EQ(sb.read("LUMI.DAT"), dat);
}

TEST(Browser, PrinterOutputGoesToLp) {
  Sandbox sb;
  std::string dat = fixture();
  sb.write("LUMI.DAT", dat);
  std::vector<std::string> env = {stand_in_lp(sb)};
  // The renderer's part is taken by a stand-in that hands the text on, so
  // the text itself is seen as it leaves lumi.
  stand_in_renderer(sb);
  std::string p81 = page(dat, 0, 81, kBars);
  std::vector<Step> steps = {{"5", p81}, {"7", ""}};
  struct Case {
    std::vector<std::string> args;
    std::string printed;
  } cases[] = {
      {{}, utf8(p81)},
      {{"/L"}, utf8(p81) + "\f"},
      {{"x", "/l"}, utf8(p81) + "\f"},
  };
  for (const Case& c : cases) {
    std::remove(sb.path("lumi-print.in").c_str());
    std::remove(sb.path("bin/lp.args").c_str());
    Result r = sb.run(keys("0", steps), at(100).c_str(), c.args, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, session(dat, "0", p81, steps));  // the screen never gets a form feed
    EXPECT_EQ(sb.read("lumi-print.in"), c.printed);
    EXPECT_EQ(take_lp_jobs(sb), std::vector<std::string>{c.printed});
    EXPECT_EQ(sb.read("bin/lp.args"), "-s\n");
  }
}

TEST(Browser, ThePrinterGetsUtf8InAShiftJisLocale) {
  Sandbox sb;
  // A Shift-JIS locale of the test's own, as none may be installed.
  const std::string loc = sb.path("locale");
  mkdir(loc.c_str(), 0755);
  // (localedef warns that Shift-JIS is not ASCII, and says so in its status.)
  command_output("localedef -i ja_JP -f SHIFT_JIS " + loc + "/ja_JP.SJIS >/dev/null 2>&1");
  if (command_output("LOCPATH=" + loc + " LC_ALL=ja_JP.SJIS locale charmap") != "SHIFT_JIS\n")
    GTEST_SKIP() << "cannot make a Shift-JIS locale (apt-get install locales)";
  std::string dat = fixture();
  set_name(dat, 0, sjis("ルミナク台１号"));
  sb.write("LUMI.DAT", dat);
  std::vector<std::string> env = {stand_in_lp(sb), "LOCPATH=" + loc, "LC_ALL=ja_JP.SJIS"};
  stand_in_renderer(sb);
  std::string p81 = page(dat, 0, 81, kBars);
  Result r = sb.run(keys("0", {{"5", p81}, {"7", ""}}), at(100).c_str(), {"/L"}, env);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(sb.read("lumi-print.in"), utf8(p81) + "\f");
}

TEST(Browser, ThePrintedPageHoldsThePageOnTheGrid) {
  if (!have_ghostscript())
    GTEST_SKIP() << "Ghostscript not installed (apt-get install ghostscript)";
  Sandbox sb;
  std::string dat = fixture();
  set_name(dat, 0, sjis("ルミナク台１号"));
  sb.write("LUMI.DAT", dat);
  std::vector<std::string> env = {stand_in_lp(sb)};
  std::string p81 = page(dat, 0, 81, kBars);
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"/L"}}) {
    Result r = sb.run(keys("0", {{"5", p81}, {"7", ""}}), at(100).c_str(), args, env);
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> jobs = take_lp_jobs(sb);
    ASSERT_EQ(jobs.size(), 1u);
    expect_printed(jobs[0], p81);  // one sheet either way: the form feed starts no other
  }
}

}  // namespace
}  // namespace lumitest
