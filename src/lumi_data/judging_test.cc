#include "lumi_data/judging.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "store/datafile.h"

namespace lumi_data {
namespace {

// The forecast for day d by its definition: the engine on a copy of the
// column with every day from d on made no entry, today = d - 1.
forecast::Outcome by_definition(std::vector<int16_t> col, uint32_t d, int16_t k) {
  std::fill(col.begin() + d, col.end(), store::no_entry);
  forecast::Search s;
  forecast::search(col, d - 1, k, d - 1, s);
  return forecast::outcome(s);
}

void expect_same(const forecast::Outcome& got, const forecast::Outcome& want, const char* what) {
  EXPECT_EQ(got.shown, want.shown) << what;
  EXPECT_EQ(got.reliable, want.reliable) << what;
  EXPECT_EQ(got.value, want.value) << what;
  EXPECT_EQ(std::memcmp(&got.mean, &want.mean, sizeof got.mean), 0) << got.mean << " " << what;
  EXPECT_EQ(got.best, want.best) << what;
}

// Random histories of a few hundred days: holidays, days without an entry,
// a damaged value now and then; values drawn from a small set, so that many
// windows score alike and the sort's order of equal scores decides the rows.
std::vector<int16_t> history(std::mt19937& rng, size_t days, int spread, size_t len) {
  std::vector<int16_t> col(len, store::no_entry);
  for (size_t d = 0; d < days; ++d) {
    int r = rng() % 100;
    col[d] = r < 10   ? store::holiday
             : r < 15 ? store::no_entry
             : r < 16 ? int16_t(-3)
                      : int16_t(300 + 10 * int(rng() % spread));
  }
  return col;
}

TEST(Backtest, EveryDayAsTheEngineSeesItWithTheFutureEmptied) {
  std::mt19937 rng(11);
  int compared = 0, with_value = 0;
  for (int16_t k = 1; k <= forecast::maxdays; ++k) {
    for (int spread : {1, 2, 4, 12}) {
      const std::vector<int16_t> col = history(rng, 150 + rng() % 150, spread, 400);
      Replay rp(col, k);
      int16_t cmp[forecast::maxdays];
      for (uint32_t d = 1; d < col.size(); ++d) {
        std::string what = "k " + std::to_string(k) + " spread " + std::to_string(spread) +
                           " day " + std::to_string(d);
        forecast::Outcome want = by_definition(col, d, k);
        expect_same(rp.forecast(d, cmp), want, what.c_str());
        ++compared;
        with_value += want.value.has_value();
        if (HasFailure()) return;
      }
    }
  }
  EXPECT_GT(with_value, compared / 10);  // the cases are not all empty
}

TEST(Backtest, AValueFromTheDayOnNeverChangesItsForecast) {
  std::mt19937 rng(5);
  const std::vector<int16_t> col = history(rng, 300, 3, 320);
  const uint32_t cut = 200;
  std::vector<int16_t> other = col;
  for (size_t d = cut; d < other.size(); ++d) other[d] = int16_t(1 + rng() % 2000);
  Options opt;
  opt.from = 1;
  opt.to = 319;
  opt.k = 3;
  Machine a{0, "A", col}, b{0, "B", other};
  Result ra = backtest(std::span(&a, 1), opt), rb = backtest(std::span(&b, 1), opt);
  const auto& ta = ra.machines[0].trials;
  const auto& tb = rb.machines[0].trials;
  size_t n = 0;
  for (; n < ta.size() && ta[n].day < cut; ++n) {
    ASSERT_EQ(tb[n].day, ta[n].day);
    expect_same(tb[n].forecast, ta[n].forecast, "before the cut");
    for (int x = 0; x < baselines; ++x) EXPECT_EQ(tb[n].base[x], ta[n].base[x]);
  }
  ASSERT_GT(n, 100u);
  // The day of the cut itself: its own value is the only thing that differs.
  ASSERT_EQ(tb[n].day, cut);
  if (ta[n].day == cut) expect_same(tb[n].forecast, ta[n].forecast, "the day of the cut");
  forecast::Outcome at_cut = by_definition(col, cut, 3);
  expect_same(tb[n].forecast, at_cut, "the day of the cut, by definition");
}

// Worked by hand with k = 1 (a row is reliable at a score of 24 or less).
// Machine 3: 100, 200, 100, 200, 100, 200, 100, 300.
//   day 1: no start day. day 2: one candidate, score 100: none.
//   days 3..7: the days with the same value before give the forecast
//   200, 100, 200, 100, 200 against 200, 100, 200, 100, 300.
//   Latest (and the one-day pattern's mean): 100, 200, 100, 200, 100.
//   Median of the values before: 100, 150, 100, 150, 100.
// Machine 8: 100, holiday, 100, no entry, 100, 100.
//   day 2: the following value lies on day 2, hidden: no candidate.
//   day 4: the pattern holds no entry (0): one candidate, score 100: none.
//   day 5: day 0 matches, its following value 100 is right: so is every
//   baseline, and the forecast does no better.
TEST(Backtest, CoverageAndErrorsWorkedByHand) {
  std::vector<int16_t> c3 = {100, 200, 100, 200, 100, 200, 100, 300};
  std::vector<int16_t> c8 = {100, 0, 100, -1, 100, 100};
  c3.resize(20, store::no_entry);
  c8.resize(20, store::no_entry);
  const Machine ms[] = {{3, "M3", c3}, {8, "M8", c8}};
  Options opt;
  opt.from = 0;
  opt.to = 19;
  opt.k = 1;
  Result r = backtest(ms, opt);
  ASSERT_EQ(r.machines.size(), 2u);

  const auto& t3 = r.machines[0].trials;
  ASSERT_EQ(t3.size(), 7u);
  const std::optional<int32_t> want3[] = {std::nullopt, std::nullopt, 200, 100, 200, 100, 200};
  for (size_t i = 0; i < t3.size(); ++i) {
    EXPECT_EQ(t3[i].day, i + 1);
    EXPECT_EQ(t3[i].forecast.value, want3[i]) << i;
  }
  EXPECT_EQ(t3[1].forecast.shown, 1);
  EXPECT_EQ(t3[1].forecast.best, 0.0f);
  EXPECT_EQ(t3[3].forecast.reliable, 1);
  EXPECT_EQ(t3[4].forecast.reliable, 2);
  EXPECT_EQ(t3[6].forecast.reliable, 3);
  EXPECT_EQ(t3[6].base[median], 100.0);
  EXPECT_EQ(t3[3].base[median], 150.0);

  const Summary& s3 = r.machines[0].summary;
  EXPECT_EQ(s3.tested, 7);
  EXPECT_EQ(s3.covered, 5);
  EXPECT_DOUBLE_EQ(s3.forecast.mean, 20);
  EXPECT_DOUBLE_EQ(s3.forecast.median, 0);
  EXPECT_EQ(s3.base[latest].days, 5);
  EXPECT_DOUBLE_EQ(s3.base[latest].mean, 120);
  EXPECT_DOUBLE_EQ(s3.base[latest].median, 100);
  EXPECT_DOUBLE_EQ(s3.base[recent].mean, 120);
  EXPECT_DOUBLE_EQ(s3.base[median].mean, 100);
  EXPECT_DOUBLE_EQ(s3.base[median].median, 100);
  for (int b = 0; b < baselines; ++b) EXPECT_EQ(s3.closer[b], 5);

  const auto& t8 = r.machines[1].trials;
  ASSERT_EQ(t8.size(), 3u);
  EXPECT_EQ(t8[0].day, 2u);
  EXPECT_EQ(t8[0].forecast.shown, 0);
  EXPECT_FALSE(t8[0].forecast.best);
  EXPECT_EQ(t8[1].forecast.shown, 1);
  EXPECT_FALSE(t8[1].forecast.value);
  EXPECT_FALSE(t8[1].base[recent]);  // the pattern holds no value
  EXPECT_EQ(t8[2].forecast.value, 100);
  EXPECT_EQ(t8[2].forecast.shown, 2);
  const Summary& s8 = r.machines[1].summary;
  EXPECT_EQ(s8.tested, 3);
  EXPECT_EQ(s8.covered, 1);
  EXPECT_DOUBLE_EQ(s8.forecast.mean, 0);
  for (int b = 0; b < baselines; ++b) {
    EXPECT_EQ(s8.base[b].days, 1);
    EXPECT_DOUBLE_EQ(s8.base[b].mean, 0);
    EXPECT_EQ(s8.closer[b], 0);
  }

  const Summary& all = r.overall;
  EXPECT_EQ(all.tested, 10);
  EXPECT_EQ(all.covered, 6);
  EXPECT_DOUBLE_EQ(all.forecast.mean, 100.0 / 6);
  EXPECT_DOUBLE_EQ(all.forecast.median, 0);
  EXPECT_DOUBLE_EQ(all.base[latest].mean, 100);
  EXPECT_DOUBLE_EQ(all.base[median].mean, 500.0 / 6);
  EXPECT_DOUBLE_EQ(all.base[median].median, 75);
  for (int b = 0; b < baselines; ++b) EXPECT_EQ(all.closer[b], 5);

  // The range limits the days tested, not the history read.
  opt.from = 5;
  opt.to = 6;
  Result part = backtest(ms, opt);
  ASSERT_EQ(part.machines[0].trials.size(), 2u);
  EXPECT_EQ(part.machines[0].trials[0].forecast.value, 200);
  EXPECT_EQ(part.machines[0].trials[0].base[median], 100.0);
}

TEST(Backtest, TheSameOnOneThreadAndOnMany) {
  std::mt19937 rng(9);
  std::vector<std::vector<int16_t>> cols;
  std::vector<Machine> ms;
  for (int m = 0; m < 9; ++m) cols.push_back(history(rng, 500, 6, 500));
  for (int m = 0; m < 9; ++m) ms.push_back({int16_t(m), "M", cols[m]});
  Options opt;
  opt.from = 1;
  opt.to = 499;
  opt.k = 4;
  opt.threads = 1;
  Result one = backtest(ms, opt);
  opt.threads = 5;
  size_t last_done = 0, all = 0;
  opt.progress = [&](size_t done, size_t n) {
    EXPECT_GE(done, last_done);
    last_done = done;
    all = n;
  };
  Result many = backtest(ms, opt);
  EXPECT_EQ(last_done, all);
  EXPECT_EQ(backtest_csv(one), backtest_csv(many));
  EXPECT_EQ(backtest_text(one), backtest_text(many));
}

// The CSV's names go through the same guard as an export's.
TEST(Backtest, ANameASpreadsheetWouldRunIsGuardedInTheCsv) {
  std::mt19937 rng(5);
  const std::vector<int16_t> col = history(rng, 200, 4, 200);  // the machine's column views it
  std::vector<Machine> ms = {{3, "=1+1", col}};
  Options opt;
  opt.from = 150;
  opt.to = 199;
  opt.k = 2;
  opt.threads = 1;
  std::string csv = backtest_csv(backtest(ms, opt));
  EXPECT_NE(csv.find(",3,'=1+1,"), std::string::npos) << csv.substr(0, 300);
  EXPECT_EQ(csv.find(",3,=1+1,"), std::string::npos);
}

}  // namespace
}  // namespace lumi_data
