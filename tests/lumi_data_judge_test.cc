// lumi-data backtest, rank and report, run for real.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lumi_data/judging.h"
#include "store/calendar.h"
#include "support/lumi_data_harness.h"

namespace lumitest {
namespace {

// Two years before today for machines 0, 1 (named in Japanese) and 2;
// machine 3 named without values; machine 4 holds values but no name.
std::string judged_dat() {
  // The generator has a fixed seed, so each call returns the same bytes. RankAndItsRefusals relies
  // on this when it compares the file on disk with a second call.
  std::string dat = fresh_dat();
  std::mt19937 rng(17);
  // The loop stops before kTodayNo, so today itself has no value and yields no backtest row.
  for (uint32_t d = kTodayNo - 730; d < kTodayNo; ++d) {
    for (int m : {0, 1, 2, 4}) {
      // r is drawn for each cell, but the second draw happens only when neither 0 nor -1 is
      // chosen, so changing either condition shifts all values after it. The odds depend on the
      // machine: machine 0 gets 280 or 290, machine 4 gets 280 to 330.
      int r = rng() % 100;
      set_value(dat, d, m, d % 7 == 1 ? 0 : r < 4 ? -1 : int16_t(280 + 10 * (rng() % (m + 2))));
    }
  }
  set_name(dat, 0, "M0");
  set_name(dat, 1, sjis("海物語"));
  set_name(dat, 2, "M2");
  set_name(dat, 3, "EMPTY");
  return dat;
}

TEST(LumiDataJudge, BacktestTablesAndCsv) {
  Sandbox sb;
  const std::string dat = judged_dat();
  sb.write("LUMI.DAT", dat);
  Result r = run_data(sb, {"backtest", "--machines", "0-4", "--from", "2026-06-01", "--k", "3",
                           "--csv", sb.path("bt.csv")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");  // no progress where standard error is no terminal
  EXPECT_TRUE(has(r.out, "バックテスト 2026/06/01～2026/12/20  見通し期間 3"));
  for (const char* m : {" 0 《M0", " 1 《海物語", " 2 《M2", " 3 《EMPTY", "\n全台\n"})
    EXPECT_TRUE(has(r.out, m)) << m;
  EXPECT_FALSE(has(r.out, " 4 《"));                    // unnamed
  EXPECT_TRUE(has(r.out, "予想値の出た日がないので"));  // machine 3
  EXPECT_TRUE(has(r.out, "見通しと予想: 見通しが近い日 "));
  EXPECT_TRUE(has(r.out, "  見通しの1位    1/"));
  EXPECT_TRUE(has(r.out, "  予想の1位      1/"));

  // One row per named machine and day with a value, in machine and day
  // order; the forecast as the library makes it.
  const std::vector<std::string> csv = lines_of(sb.read("bt.csv"));
  ASSERT_FALSE(csv.empty());
  EXPECT_EQ(csv[0],
            "date,machine,name,odds,forecast,mean_reliability,reliable_rows,best_reliability,rows,"
            "latest,recent_mean,median,outlook,outlook_low,outlook_high,outlook_group");
  // One column per named machine with values, as long as the store, so that Replay can be indexed
  // by the same day number as the data file.
  std::vector<std::vector<int16_t>> cols(3, std::vector<int16_t>(store::total));
  for (int m = 0; m < 3; ++m)
    for (uint32_t d = 0; d < store::total; ++d) cols[m][d] = value(dat, d, m);
  // 202 days back from 2026-12-20 is 2026-06-01. It has to match the --from given above, or the
  // rows stop lining up.
  const uint32_t from = kTodayNo - 202;  // 2026-06-01
  size_t row = 1;
  for (int m = 0; m < 3; ++m) {
    lumi_data::Replay rp(cols[m], 3);
    for (uint32_t d = from; d <= kTodayNo; ++d) {
      // Both 0 and -1 count as no value here, so such a day takes no CSV row and row stays where
      // it is.
      if (cols[m][d] <= 0) continue;
      ASSERT_LT(row, csv.size());
      int16_t cmp[7];
      forecast::Outcome o = rp.forecast(d, cmp);
      std::ostringstream want;
      // The text starts after the date and ends with the comma behind the forecast, for example
      // ",1,海物語,290,280,". A day without a forecast leaves that field empty.
      want << "," << m << "," << (m == 1 ? "海物語" : "M" + std::to_string(m)) << "," << cols[m][d]
           << "," << (o.value ? std::to_string(*o.value) : "") << ",";
      EXPECT_NE(csv[row].find(want.str()), std::string::npos) << csv[row] << " / " << want.str();
      // The outlook as it stood the evening before: odds within its
      // interval, and a group.
      std::vector<std::string> f;
      std::stringstream fs(csv[row]);
      for (std::string x; std::getline(fs, x, ',');) f.push_back(x);
      // getline gives no last field when the line ends in a comma, so an empty outlook_group is
      // added by hand to keep the count at 16.
      if (!csv[row].empty() && csv[row].back() == ',') f.push_back("");
      ASSERT_EQ(f.size(), 16u) << csv[row];
      ASSERT_NE(f[12], "") << csv[row];
      EXPECT_LE(std::stod(f[13]), std::stod(f[12]));
      // The upper end may be empty, and then only the lower end is checked against the outlook.
      if (!f[14].empty()) {
        EXPECT_GE(std::stod(f[14]), std::stod(f[12]));
      }
      EXPECT_GE(std::stoi(f[15]), 1);
      ++row;
    }
  }
  // row started at 1 for the header, so equality here also shows that machines 3 and 4 added no
  // rows.
  EXPECT_EQ(row, csv.size());
}

TEST(LumiDataJudge, RankAndItsRefusals) {
  Sandbox sb;
  sb.write("LUMI.DAT", judged_dat());
  Result r = run_data(sb, {"rank"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Without --day the ranking is for tomorrow, and without --k the outlook period is 7.
  EXPECT_TRUE(has(r.out, "順位 2026/12/21"));
  EXPECT_TRUE(has(r.out, "見通し期間 7、"));
  EXPECT_TRUE(has(r.out, "値のある日がありません"));  // machine 3
  EXPECT_FALSE(has(r.out, "  4  "));
  EXPECT_EQ(run_data(sb, {"rank", "--day", "2026-12-20", "--k", "2"}).status, 0);

  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"rank", "--day", "2026-12-22"}, 1},  // after tomorrow
      {{"rank", "--k", "0"}, 2},
      {{"rank", "--k", "8"}, 2},
      {{"backtest", "--from", "2026-02-30"}, 2},
      {{"backtest", "--csv", sb.path("LUMI.DAT")}, 1},  // the data file itself
      {{"report"}, 2},                                  // no -o
      {{"report", "-o", sb.path("LUMI.DAT")}, 1},
  };
  // Status 2 goes with arguments that are malformed, out of range or absent, status 1 with
  // well-formed requests that are refused. Each case must also say something on standard error.
  for (const Case& c : cases) {
    Result x = run_data(sb, c.args);
    EXPECT_EQ(x.status, c.status) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_NE(x.err, "");
  }
  // Two of the cases name the data file as their output, so this shows that they left its bytes
  // alone.
  EXPECT_EQ(sb.read("LUMI.DAT"), judged_dat());
}

TEST(LumiDataJudge, ReportToAFile) {
  Sandbox sb;
  sb.write("LUMI.DAT", judged_dat());
  Result r = run_data(sb, {"report", "-o", sb.path("r.html"), "--machines", "1,2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string page = sb.read("r.html");
  // One chart for each machine picked with --machines.
  EXPECT_EQ(count(page, "<svg class=\"chart\""), 2u);
  EXPECT_TRUE(has(page, "海物語"));
  EXPECT_TRUE(has(page, "台ごとの値 2026/09/22～2026/12/20"));  // the last 90 days
}

}  // namespace
}  // namespace lumitest
