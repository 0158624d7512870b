// lumi-data outlook, run for real on a small parlour: its CSV row by row,
// its blocks of text, and what it refuses.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/lumi_data_harness.h"

namespace lumitest {
namespace {

// Machines 0 and 1: 1/300 every day of the 60 before today. Machine 2: a
// week of 1/200. Machine 3: named, no value. Machine 4: 1/150 on Mondays,
// 1/300 on the other days of 70. Today (a Sunday) has no entry yet.
std::string parlour_dat() {
  std::string dat = fresh_dat();
  for (uint32_t d = kTodayNo - 60; d < kTodayNo; ++d) {
    set_value(dat, d, 0, 300);
    set_value(dat, d, 1, 300);
  }
  for (uint32_t d = kTodayNo - 7; d < kTodayNo; ++d) set_value(dat, d, 2, 200);
  for (uint32_t d = kTodayNo - 70; d < kTodayNo; ++d)
    set_value(dat, d, 4, (d + 6) % 7 == 0 ? 150 : 300);
  set_name(dat, 0, "M0");
  set_name(dat, 1, sjis("海物語"));
  set_name(dat, 2, "WEEK");
  set_name(dat, 3, "EMPTY");
  set_name(dat, 4, "MONDAY");
  return dat;
}

TEST(LumiDataOutlook, CsvRowsInRankingOrder) {
  Sandbox sb;
  sb.write("LUMI.DAT", parlour_dat());
  Result r = run_data(sb, {"outlook", "--csv", sb.path("o.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Alike days give no spread: each interval is its odds alone, and the
  // groups part at each different odds. Tomorrow is a Monday.
  const std::vector<std::string> want = {
      "date,machine,name,odds,low,high,basis,days,change,classes,group",
      "2026-12-21,4,MONDAY,150.0,150.0,150.0,class:weekday-mon,10,none,weekday-mon,1",
      "2026-12-21,2,WEEK,200.0,200.0,200.0,recent:all,7,none,,2",
      "2026-12-21,0,M0,300.0,300.0,300.0,recent:all,60,none,,3",
      "2026-12-21,1,海物語,300.0,300.0,300.0,recent:all,60,none,,3",
      "2026-12-21,3,EMPTY,,,,none,0,none,,",
  };
  EXPECT_EQ(lines_of(sb.read("o.csv")), want);
  EXPECT_TRUE(has(r.out, "見通し 2026/12/21（月）"));
  EXPECT_TRUE(has(r.out, " 4 《MONDAY》  グループ 1"));
  EXPECT_TRUE(has(r.out, "月曜日に当たる日なので"));
  EXPECT_TRUE(has(r.out, "繰り返し  月曜日（次は 12/21） 1/150"));
  EXPECT_TRUE(has(r.out, "※ 2026/12/20（日） の記録がまだありません"));
  EXPECT_TRUE(has(r.out, "変化      日数が足りず"));  // the machine of a week
  EXPECT_TRUE(has(r.out, "この日の見込み: 記録がないため出せません"));
}

TEST(LumiDataOutlook, ADayAMachineListAndAWindow) {
  Sandbox sb;
  sb.write("LUMI.DAT", parlour_dat());
  // Tuesday 2026-12-15, from the days before it: the Mondays set aside.
  Result r = run_data(sb, {"outlook", "--day", "2026-12-15", "--machines", "4", "--days", "14",
                           "--csv", sb.path("o.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_of(sb.read("o.csv")),
            (std::vector<std::string>{
                "date,machine,name,odds,low,high,basis,days,change,classes,group",
                "2026-12-15,4,MONDAY,300.0,300.0,300.0,recent:all,55,none,weekday-mon,1"}));
  EXPECT_TRUE(has(r.out, "直近14日"));
  EXPECT_FALSE(has(r.out, "の記録がまだありません"));
  EXPECT_FALSE(has(r.out, "《M0"));
}

TEST(LumiDataOutlook, Refusals) {
  Sandbox sb;
  sb.write("LUMI.DAT", parlour_dat());
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"outlook", "--day", "2026-12-22"}, 1},  // after tomorrow
      {{"outlook", "--day", "1995-01-01"}, 1},  // no day before it
      {{"outlook", "--days", "3"}, 2},
      {{"outlook", "--days", "x"}, 2},
      {{"outlook", "--machines", "70"}, 2},
      {{"outlook", "--csv", sb.path("LUMI.DAT")}, 1},  // the data file itself
      {{"outlook", "--machines", "5"}, 1},             // no named machine there
  };
  for (const Case& c : cases) {
    Result x = run_data(sb, c.args);
    EXPECT_EQ(x.status, c.status) << c.args[1] << " " << c.args[2];
    EXPECT_NE(x.err, "");
  }
  EXPECT_EQ(sb.read("LUMI.DAT"), parlour_dat());
  Result help = run_data(sb, {"outlook", "--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* o : {"--day", "--machines", "--days", "--csv"}) EXPECT_TRUE(has(help.out, o));
}

}  // namespace
}  // namespace lumitest
