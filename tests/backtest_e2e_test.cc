// The backtest's forecasts against the real lumi: for a day d, lumi run on
// the evening of day d - 1 with a copy of the data file that holds nothing
// from day d on must show the same forecast value, mean reliability and
// best row as the backtest records for d.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "lumi_data/judging.h"
#include "store/calendar.h"
#include "store/pvalue.h"
#include "support/harness.h"

namespace lumitest {
namespace {

constexpr uint32_t kDays = 700;  // history on days 0 .. kDays - 1 (1995 and 1996)

// Machine 1 draws from three values, so that many windows score alike and
// the sort's order of equal scores picks the rows; machine 2 spreads wide
// with values past 999; machine 3 has long gaps without an entry; machine
// 4's forecast lies past 999, which the report shows as 999.
std::string history_dat() {
  std::string dat = fresh_dat();
  std::mt19937 rng(21);
  for (uint32_t d = 0; d < kDays; ++d) {
    const bool holiday = d % 7 == 2;
    set_value(dat, d, 1, holiday ? 0 : int16_t(300 + 10 * (rng() % 3)));
    set_value(dat, d, 2,
              holiday           ? 0
              : rng() % 20 == 0 ? int16_t(1000 + rng() % 1500)
              : rng() % 25 == 0 ? -1
                                : int16_t(150 + rng() % 300));
    set_value(dat, d, 3, (d / 30) % 3 == 1 ? -1 : holiday ? 0 : int16_t(200 + rng() % 40));
    set_value(dat, d, 4, holiday ? 0 : int16_t(1800 + 100 * (rng() % 3)));
  }
  for (int m : {1, 2, 3, 4}) set_name(dat, m, "M" + std::to_string(m));
  return dat;
}

std::vector<int16_t> column(const std::string& dat, int m) {
  std::vector<int16_t> c(store::total);
  for (uint32_t d = 0; d < store::total; ++d) c[d] = value(dat, d, m);
  return c;
}

struct Shown {
  std::string value, mean, best;  // as the report prints them; empty when absent
};

// The forecast row's value and mean, and the first row's reliability.
Shown from_report(const std::string& rep) {
  Shown s;
  const std::regex tail(" 1/([ 0-9-]{3,})  ([ 0-9.]{5})%$");
  std::smatch m;
  for (size_t p = 0, e; p < rep.size(); p = e + 1) {
    e = rep.find('\n', p);
    if (e == std::string::npos) e = rep.size();
    const std::string line = rep.substr(p, e - p);
    if (line.rfind(sjis("予想データ"), 0) == 0 && std::regex_search(line, m, tail)) {
      s.value = m[1];
      s.mean = m[2];
    }
    if (line.rfind(sjis("実戦データ 1"), 0) == 0 && std::regex_search(line, m, tail)) s.best = m[2];
  }
  return s;
}

std::string f1(float v) {
  char b[16];
  snprintf(b, sizeof b, "%5.1f", static_cast<double>(v));
  return b;
}

Shown from_backtest(const forecast::Outcome& o) {
  Shown s;
  if (o.value) {
    char b[16];
    snprintf(b, sizeof b, "%3d", store::pvalue(static_cast<int16_t>(*o.value)));
    s.value = b;
    s.mean = f1(o.mean);
  }
  if (o.best) s.best = f1(*o.best);
  return s;
}

TEST(BacktestAgainstLumi, ForecastValueReliabilityAndBestRow) {
  const std::string dat = history_dat();
  struct Case {
    int m;
    uint32_t d;
    int16_t k;
  } cases[] = {
      {1, 400, 7}, {1, 699, 7}, {1, 250, 3}, {1, 523, 1}, {2, 400, 7}, {2, 650, 5}, {2, 321, 2},
      {3, 95, 7},  {3, 130, 4}, {3, 660, 7}, {4, 500, 7}, {4, 333, 3}, {1, 8, 7},   {2, 7, 7},
  };
  Sandbox sb;
  for (const Case& c : cases) {
    SCOPED_TRACE("machine " + std::to_string(c.m) + " day " + std::to_string(c.d) + " k " +
                 std::to_string(c.k));
    // The data file as it stood on the evening of day d - 1.
    std::string then = dat;
    memset(&then[size_t{c.d} * 132], 0xFF, kNamesAt - size_t{c.d} * 132);
    sb.write("LUMI.DAT", then);
    store::Ymd y = store::date(store::start + c.d - 1);
    char when[32];
    snprintf(when, sizeof when, "%04d-%02d-%02d 12:00:00", y.year, y.month, y.day);
    // Machine m, the proposed day (d), outlook k, to the machine's file.
    std::string keys = "5\n" + std::to_string(c.m) + "\n\n";
    keys += c.k == 7 ? "\n" : "\b" + std::to_string(c.k) + "\n";
    keys += "4\n5\n\n6\n";
    Result r = sb.run(keys, when);
    ASSERT_EQ(r.status, 0);
    char ext[8];
    snprintf(ext, sizeof ext, "%03d", c.m);
    const std::string rep = sb.read(std::string("LUMI.") + ext);
    ASSERT_NE(rep, "");

    const std::vector<int16_t> col = column(dat, c.m);  // the whole history: the rest is hidden
    lumi_data::Replay rp(col, c.k);
    int16_t cmp[forecast::maxdays];
    const Shown want = from_report(rep), got = from_backtest(rp.forecast(c.d, cmp));
    EXPECT_EQ(got.value, want.value);
    EXPECT_EQ(got.mean, want.mean);
    EXPECT_EQ(got.best, want.best);
  }
}

}  // namespace
}  // namespace lumitest
