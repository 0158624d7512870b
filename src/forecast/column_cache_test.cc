#include "forecast/column_cache.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "forecast/report.h"
#include "mem_file.h"
#include "store/calendar.h"
#include "support/harness.h"

namespace forecast {
namespace {

// Machine m's report for the day after day i, as the viewer makes it.
std::string report_of(History& h, int m, uint32_t i, int16_t k, uint32_t today) {
  Column col = h.column(m);
  Search s;
  search(col, i, k, today, s);
  return report(s, "MACHINE", static_cast<int32_t>(store::start + i + 1), col) +
         std::to_string(s.count) + " candidates";
}

// The days read for a forecast give the reports the whole file gives, also
// when the days after today hold what a player may have typed in ahead:
// holidays (a whole week or months of them), values, values below -1.
TEST(History, DaysReadForAForecastGiveTheWholeFilesReports) {
  store::DataFile data;
  struct Case {
    const char* what;
    uint32_t closed;          // holidays on every machine through today, for so many days
    uint32_t ahead_holidays;  // and from the day after today
    enum { none, scattered, values } after;  // then: nothing, a mix of everything, values
  } cases[] = {
      {"nothing typed ahead", 0, 0, Case::none},
      {"a week of holidays ahead", 0, 7, Case::scattered},
      {"months of holidays ahead", 0, 200, Case::scattered},
      {"values typed ahead", 0, 0, Case::scattered},
      // The last windows then read all their days, and their following
      // values, right at the end of the days read.
      {"closed for weeks around today", 20, 58, Case::values},
      {"closed for weeks around today, then a mix", 20, 55, Case::scattered},
  };
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (uint32_t today : {7u, 400u, uint32_t(store::total) - 30, uint32_t(store::total) - 1}) {
      std::string dat = lumitest::fresh_dat();
      const uint32_t from = today > 300 ? today - 300 : 0;
      for (uint32_t d = from; d <= today; ++d)
        for (int m = 0; m < 6; ++m)
          lumitest::set_value(dat, d, m, d % 7 == 2 ? 0 : int16_t(150 + rng() % 4));
      for (uint32_t d = today >= c.closed ? today - c.closed + 1 : 0; d <= today; ++d)
        for (int m = 0; m < 6; ++m) lumitest::set_value(dat, d, m, 0);
      for (uint32_t d = today + 1; d < store::total && d <= today + c.ahead_holidays; ++d)
        for (int m = 0; m < 6; ++m) lumitest::set_value(dat, d, m, 0);
      if (c.after != Case::none)
        for (uint32_t d = today + c.ahead_holidays + 1; d < store::total && d < today + 400; ++d)
          for (int m = 0; m < 6; ++m) {
            const int r = c.after == Case::values ? 3 : int(rng() % 8);
            lumitest::set_value(dat, d, m, r == 0 ? -5 : r == 1 ? 0 : r == 2 ? -1 : 150 + r);
          }
      data.attach(std::make_unique<lumitest::MemFile>(dat));
      History part, whole;
      ASSERT_TRUE(part.load_for(data, today));
      ASSERT_TRUE(whole.load(data));
      for (int m = 0; m < 6; ++m)
        for (int16_t k : {1, 3, 7})
          for (uint32_t i : {today, today > 10 ? today - 10 : 0})
            ASSERT_EQ(report_of(part, m, i, k, today), report_of(whole, m, i, k, today))
                << "today " << today << " machine " << m << " k " << k << " day " << i;
    }
  }
  data.close();
}

}  // namespace
}  // namespace forecast
