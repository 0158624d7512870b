#include "lumi_data/ranking.h"

#include <gtest/gtest.h>

#include <vector>

#include "store/datafile.h"

namespace lumi_data {
namespace {

const Ranked& row_of(const Ranking& r, int machine) {
  for (const Ranked& x : r.rows)
    if (x.machine.number == machine) return x;
  ADD_FAILURE() << "no row for machine " << machine;
  return r.rows.front();
}

TEST(Rank, BestOddsFirstAndWhyTheOthersHaveNone) {
  // Forecast day 200, k = 1 (a row is reliable above 50%).
  const uint32_t day = 200;
  std::vector<std::vector<int16_t>> cols(6, std::vector<int16_t>(400, store::no_entry));
  for (uint32_t d = 0; d < day; ++d) {
    cols[1][d] = 300;                         // every day alike: 300
    cols[2][d] = 190;                         // and 190, the better odds
    cols[4][d] = store::holiday;              // no start day but holidays...
    cols[5][d] = int16_t(100 + 30 * d);       // no two days within 30: never reliable
    cols[0][d] = d % 2 ? int16_t(250) : 200;  // alternating: 250 follows 200
  }
  cols[4][day - 1] = 300;  // ...then a single value: no candidate at all
  cols[1][day + 3] = 5;    // what comes after the day is never read
  std::vector<Machine> ms;
  for (int m = 0; m < 6; ++m) ms.push_back({int16_t(m), "M" + std::to_string(m), cols[m]});

  Ranking r = rank(ms, day, 1, 2);
  ASSERT_EQ(r.rows.size(), 6u);
  // In the outlook's order: 190; 200, since machine 0's even days (day 200
  // among them) are a class of their own; 300 twice (machine order); the
  // values of machine 5 from half its median on; last machine 3 without
  // any value.
  std::vector<int> order;
  for (const Ranked& x : r.rows) order.push_back(x.machine.number);
  EXPECT_EQ(order, (std::vector<int>{2, 0, 1, 4, 5, 3}));
  EXPECT_NEAR(r.rows[1].outlook.outlook.estimate.odds, 200, 1e-9);
  ASSERT_TRUE(r.rows[1].outlook.outlook.by_class);
  EXPECT_EQ(stats::class_name(*r.rows[1].outlook.outlook.by_class), "every-2-0");
  EXPECT_FALSE(row_of(r, 3).outlook.outlook.estimate.valid());
  EXPECT_EQ(row_of(r, 3).outlook.group, 0);
  EXPECT_EQ(row_of(r, 2).outlook.group, 1);

  // The pattern forecast beside it, as before.
  EXPECT_EQ(row_of(r, 2).forecast.value, 190);
  EXPECT_EQ(row_of(r, 0).forecast.value, 200);  // day 199 held 250; 200 followed every 250
  EXPECT_EQ(row_of(r, 1).forecast.value, 300);
  EXPECT_EQ(row_of(r, 3).reason, Reason::no_data);
  EXPECT_EQ(row_of(r, 4).reason, Reason::no_candidate);
  EXPECT_EQ(row_of(r, 5).reason, Reason::not_reliable);
  EXPECT_EQ(row_of(r, 5).threshold, 50);
  EXPECT_NEAR(*row_of(r, 5).forecast.best, forecast::reliability(1, 30), 1e-6);

  // The recent backtest: the 90 days before the day.
  EXPECT_EQ(r.rows[0].recent.tested, 90);
  EXPECT_EQ(r.rows[0].recent.covered, 90);
  EXPECT_DOUBLE_EQ(r.rows[0].recent.forecast.mean, 0);

  const std::string t = rank_text(r);
  EXPECT_NE(t.find(reason_text(row_of(r, 5))), std::string::npos);
  EXPECT_NE(reason_text(row_of(r, 5)).find("45.2%"), std::string::npos);
  EXPECT_NE(reason_text(row_of(r, 5)).find("50%"), std::string::npos);
  EXPECT_LT(t.find(" 2  M2"), t.find(" 0  M0"));
  EXPECT_LT(t.find(" 0  M0"), t.find(" 1  M1"));
  EXPECT_NE(t.find("1/190"), std::string::npos);
}

}  // namespace
}  // namespace lumi_data
