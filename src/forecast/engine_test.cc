// The forecast engine on its own: a column in, the forecast's numbers out,
// in a test binary that has no console at all.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "forecast/outcome.h"
#include "forecast/report.h"
#include "store/calendar.h"

namespace forecast {
namespace {

// The whole forecast of a column for the day after day `last_day` over
// `period` positions, with history up to `today`.
Outcome forecast(Column col, uint32_t last_day, int16_t period, uint32_t today) {
  Search s;
  search(col, last_day, period, today, s);
  return outcome(s);
}

struct Case {
  const char* what;
  std::vector<int16_t> col;
  uint32_t i, today;
  int16_t k;
  struct {
    int16_t shown, reliable;
    std::optional<int32_t> value;
    float mean;
    std::optional<float> best;
  } want;
};

TEST(Engine, ForecastFromAColumn) {
  const Case cases[] = {
      {"worked example: four rows, one reliable",
       {200, 0, 250, 300, -1, 280, 260, 240, 0, 310, -1},
       9,
       9,
       3,
       {4, 1, 310, 65.04f, 65.04f}},
      {"a first day has no history before it: no rows",
       {300},
       0,
       0,
       1,
       {0, 0, std::nullopt, 0, std::nullopt}},
      // Score 25 over one day is exactly 50.0%, which does not count; the
      // forecast value is the mean of the others before the display cap.
      {"the threshold is strict, the value uncapped",
       {300, 2000, 316, 2001, 325, 700, 300},
       6,
       6,
       1,
       {6, 2, 2000, 80.0f, 100.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome o = forecast(c.col, c.i, c.k, c.today);
    EXPECT_EQ(o.shown, c.want.shown);
    EXPECT_EQ(o.reliable, c.want.reliable);
    EXPECT_EQ(o.value, c.want.value);
    EXPECT_NEAR(o.mean, c.want.mean, 0.01);
    ASSERT_EQ(o.best.has_value(), c.want.best.has_value());
    if (o.best) {
      EXPECT_NEAR(*o.best, *c.want.best, 0.01);
    }
  }
}

TEST(Engine, ReportWithoutConsole) {
  const std::vector<int16_t> col = {200, 0, 250, 300, -1, 280, 260, 240, 0, 310, -1};
  Search s;
  search(col, 9, 3, 9, s);
  std::string r = report(s, "TESTMACHINE           ", int32_t(store::start + 10), col);
  EXPECT_EQ(r.substr(0, 3), "\n\x81\x73");  // the heading's opening bracket in Shift-JIS
  EXPECT_NE(r.find(" 1/310   65.0%\n"), std::string::npos);
}

}  // namespace
}  // namespace forecast
