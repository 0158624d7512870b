// The forecast dialog and the result viewer, run for real.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/forecast_example.h"
#include "support/harness.h"
#include "support/print_check.h"

namespace lumitest {
namespace {

const std::string kViewer = sjis("\n1:次台  2:前台  3:プリンタ出力  4:ファイル出力  5:終了 > ");
const std::string kEq(78, '='), kDash(78, '-');
const std::string kErase(8, '\b');  // empties the date field

std::string padded(const std::string& n) { return n + std::string(22 - n.size(), ' '); }

// Some days of history before today, a holiday now and then.
void history(std::string& dat, int m, int days = 60) {
  draw(Sawtooth{.shift = 53, .holiday_every = 9}, {m}, kTodayNo - days, kTodayNo - 1,
       values_into(dat));
}

// Every report heading in the output, in order, with `lines` - 1 lines after it.
std::vector<std::string> headings(const std::string& out, int lines = 1) {
  std::vector<std::string> v;
  const std::string open = sjis("《");
  for (size_t p = out.find(open); p != std::string::npos; p = out.find(open, p + 1)) {
    size_t e = p;
    for (int n = 0; n < lines; ++n) e = out.find('\n', e + 1);
    v.push_back(out.substr(p, e - p));
  }
  return v;
}
std::string heading(const std::string& name, const char* day) {
  return sjis("《" + padded(name) + "》 予想日 ") + day;
}

// The pattern search's worked example laid before today: holidays up to
// it, then 200, 0, 250, 300, -1, 280, 260, 240, 0, 310 with today's 310.
std::string example_dat() {
  std::string dat = fresh_dat();
  const uint32_t d0 = kTodayNo - 9;
  for (uint32_t d = 0; d < d0; ++d) set_value(dat, d, 5, 0);
  const int16_t v[] = {200, 0, 250, 300, -1, 280, 260, 240, 0, 310};
  for (int n = 0; n < 10; ++n) set_value(dat, d0 + n, 5, v[n]);
  set_name(dat, 5, "TESTMACHINE");
  return dat;
}

std::string example_report() { return worked_example_report(padded("TESTMACHINE"), "2026/12/21"); }

TEST(Forecast, OneMachineToItsReportFile) {
  Sandbox sb;
  sb.write("LUMI.DAT", example_dat());
  sb.write("LUMI.005", "an older report that is replaced");
  // Machine 5, the proposed day, outlook 3; the file twice, then the end.
  Result r = sb.run("5\n5\n\n\b3\n4\n4\n5\n\n6\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(sb.read("LUMI.005"), example_report());
  const std::string rep = example_report();
  EXPECT_NE(r.out.find(sjis("\n予想日をyyyymmdd形式で入力して下さい > ") + "20261221\n" +
                       sjis("見通し期間を入力して下さい（1～7） > ") + "7\b \b3\n\n" + rep +
                       kViewer + "4\n" + rep + kViewer + "4\n" + rep + kViewer + "5\n"),
            std::string::npos);
  EXPECT_EQ(sb.read("LUMI.DAT"), example_dat());  // the forecast only reads
}

TEST(Forecast, NextAndPreviousMachine) {
  Sandbox sb;
  std::string dat = fresh_dat();
  for (int m : {0, 1, 64, 65}) {
    set_name(dat, m, "M" + std::to_string(m));
    history(dat, m);
  }
  sb.write("LUMI.DAT", dat);
  // 0: back stays at 0, on to 1, on to the unnamed 2 (machine prompt again);
  // 65: on stays at 65, back to 64, back to the unnamed 63.
  Result r = sb.run("5\n0\n\n\n2\n1\n1\n65\n\n\n1\n2\n2\n\n6\n");
  EXPECT_EQ(r.status, 0);
  const char* day = "2026/12/21";
  EXPECT_EQ(headings(r.out), (std::vector<std::string>{heading("M0", day), heading("M0", day),
                                                       heading("M1", day), heading("M65", day),
                                                       heading("M65", day), heading("M64", day)}));
  // After each move onto an unnamed machine the machine prompt comes back.
  EXPECT_NE(r.out.find(kViewer + "1\n\n" + sjis(" 0:")), std::string::npos);
  EXPECT_NE(r.out.find(kViewer + "2\n\n" + sjis(" 0:")), std::string::npos);
}

TEST(Forecast, ForecastDayAndOutlook) {
  Sandbox sb;
  std::string dat = fresh_dat();
  set_name(dat, 5, "M5");
  history(dat, 5);
  sb.write("LUMI.DAT", dat);
  struct Step {
    std::string keys;  // after the machine number
    const char* day;   // the day in the heading, or nullptr when refused
    int k;             // the outlook period the table shows
  } steps[] = {
      {"\n\n5\n", "2026/12/21", 7},                      // today + 1
      {kErase + "20261222\n\n", nullptr, 0},             // today + 2
      {kErase + "20261220\n\b0\n5\n", "2026/12/20", 1},  // outlook 0 becomes 1
      {kErase + "0\n\b9\n5\n", "2026/12/21", 7},         // "0..." keeps the day; 9 becomes 7
      {kErase + "19950107\n\n", nullptr, 0},             // day 6, below k = 7
      {kErase + "19950108\n\n5\n", "1995/01/08", 7},     // day 7
      {kErase + "19950103\n\b3\n", nullptr, 0},          // day 2, below k = 3
      {kErase + "2026122\n", nullptr, 0},                // short entry
      {kErase + "2026122X\n", nullptr, 0},               // not a number
      {kErase + "20261200\n\b4\n5\n", "2026/11/30", 4},  // day 0 counts back
      {"20261215\n3\n5\n", "2026/12/15", 3},             // typed over both defaults
      {"\n2\n5\n", "2026/12/21", 2},
  };
  std::string keys = "5\n";
  std::vector<std::string> want;
  for (const Step& s : steps) {
    keys += "5\n" + s.keys;
    if (!s.day) continue;
    std::string cols;
    for (int n = s.k; n >= 1; --n) cols += std::to_string(n) + "日前  ";
    want.push_back(heading("M5", s.day) + "\n" + kEq + "\n" +
                   sjis("ＢＥＳＴ１５   " + cols + "予想日  信頼度"));
  }
  Result r = sb.run(keys + "\n6\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(headings(r.out, 3), want);
}

// Machines 0 and 3 have candidates, 10 is named without any, the rest unnamed.
std::string all_dat() {
  std::string dat = fresh_dat();
  set_name(dat, 0, "M0");
  set_name(dat, 3, "M3");
  set_name(dat, 10, "M10");
  history(dat, 0);
  history(dat, 3);
  return dat;
}

TEST(Forecast, AllMachinesToTheFile) {
  Sandbox sb;
  sb.write("LUMI.DAT", all_dat());
  // Each machine's own report, from the result viewer.
  ASSERT_EQ(sb.run("5\n0\n\n\n4\n5\n3\n\n\n4\n5\n\n6\n").status, 0);
  std::string both = sb.read("LUMI.000") + sb.read("LUMI.003");
  ASSERT_NE(sb.read("LUMI.000"), "");
  ASSERT_NE(sb.read("LUMI.003"), "");

  sb.write("LUMI.ALL", "OLD\n");
  Result r = sb.run("5\n66\n\n\n2\n\n6\n");  // "2" appends to what is there
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(sjis("\n1:プリンタ出力  2:ファイル出力 > ") + "2\n\n" +
                       std::string(66, '*') + "\n" + sjis(" 0:")),
            std::string::npos);
  EXPECT_EQ(sb.read("LUMI.ALL"), "OLD\n" + both);

  r = sb.run("5\n66\n\n\n3\n\n6\n");  // above 2: the file starts afresh
  EXPECT_EQ(sb.read("LUMI.ALL"), both);
  // The old file goes before the range test, also when the day is refused.
  r = sb.run("5\n66\n" + kErase + "20261222\n\n9\n\n6\n");
  EXPECT_EQ(r.out.find('*'), std::string::npos);
  EXPECT_FALSE(sb.exists("LUMI.ALL"));
}

TEST(Forecast, Printer) {
  Sandbox sb;
  sb.write("LUMI.DAT", all_dat());
  const std::vector<std::string> env = {stand_in_lp(sb)};
  // The renderer's part is taken by a stand-in that hands the text on, so
  // the text itself is seen as it leaves lumi.
  stand_in_renderer(sb);
  ASSERT_EQ(sb.run("5\n0\n\n\n4\n5\n3\n\n\n4\n5\n\n6\n").status, 0);
  const std::string r0 = sb.read("LUMI.000"), r3 = sb.read("LUMI.003");

  // The viewer's printer choice, with and without the form feed.
  Result r = sb.run("5\n0\n\n\n3\n5\n\n6\n", kToday, {"/L"}, env);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(sjis(sb.read("lumi-print.in")), r0 + "\f");
  EXPECT_EQ(take_lp_jobs(sb), std::vector<std::string>{utf8(r0 + "\f")});
  EXPECT_NE(r.out.find(r0 + kViewer + "3\n" + r0 + kViewer + "5\n"), std::string::npos);
  sb.write("lumi-print.in", "");
  sb.run("5\n0\n\n\n3\n5\n\n6\n", kToday, {}, env);
  EXPECT_EQ(sjis(sb.read("lumi-print.in")), r0);
  EXPECT_EQ(take_lp_jobs(sb), std::vector<std::string>{utf8(r0)});

  // The all-machines run prints every machine that has candidates, each
  // report a job of its own.
  sb.write("lumi-print.in", "");
  sb.run("5\n66\n\n\n1\n\n6\n", kToday, {"/l"}, env);
  EXPECT_EQ(sjis(sb.read("lumi-print.in")), r0 + "\f" + r3 + "\f");
  EXPECT_EQ(take_lp_jobs(sb), (std::vector<std::string>{utf8(r0 + "\f"), utf8(r3 + "\f")}));
  EXPECT_FALSE(sb.exists("LUMI.ALL"));
  EXPECT_EQ(sb.read("bin/lp.args"), "-s\n-s\n-s\n-s\n");
}

TEST(Forecast, ThePrintedReportHoldsTheReportOnTheGrid) {
  if (!have_ghostscript())
    GTEST_SKIP() << "Ghostscript not installed (apt-get install ghostscript)";
  Sandbox sb;
  std::string dat = all_dat();
  set_name(dat, 0, sjis("ルミナク台１号"));
  sb.write("LUMI.DAT", dat);
  const std::vector<std::string> env = {stand_in_lp(sb)};
  ASSERT_EQ(sb.run("5\n0\n\n\n4\n5\n3\n\n\n4\n5\n\n6\n").status, 0);
  const std::string r0 = sb.read("LUMI.000"), r3 = sb.read("LUMI.003");
  ASSERT_NE(r0.find(sjis("ルミナク台１号")), std::string::npos);
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"/L"}}) {
    EXPECT_EQ(sb.run("5\n0\n\n\n3\n5\n\n6\n", kToday, args, env).status, 0);
    std::vector<std::string> jobs = take_lp_jobs(sb);
    ASSERT_EQ(jobs.size(), 1u);
    expect_printed(jobs[0], r0);
  }
  EXPECT_EQ(sb.run("5\n66\n\n\n1\n\n6\n", kToday, {"/L"}, env).status, 0);
  std::vector<std::string> jobs = take_lp_jobs(sb);
  ASSERT_EQ(jobs.size(), 2u);
  expect_printed(jobs[0], r0);
  expect_printed(jobs[1], r3);
}

}  // namespace
}  // namespace lumitest
