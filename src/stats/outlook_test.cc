// The statistics engine against values worked out by hand or in closed form
// here, independently of Boost: a Jeffreys interval by integrating the beta
// density, t intervals from the printed tables, binomial tails as fractions.
#include "stats/outlook.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "stats/replay.h"
#include "stats/simulate.h"

namespace stats {
namespace {

constexpr uint32_t kDay = 11676;  // 2026-12-20

History values(std::initializer_list<int16_t> v, uint32_t last = kDay - 1) {
  History h(kDay + 10);
  uint32_t d = last + 1 - static_cast<uint32_t>(v.size());
  for (int16_t x : v) h[d++].odds = x;
  return h;
}

// The beta distribution's CDF by Simpson's rule on its density (over u
// with t = u^2, which takes away the pole at 0 when a is a half), and its
// quantile by bisection: slow, plain and independent of the engine.
double beta_cdf(double a, double b, double x) {
  const int n = 20000;
  const double lnorm = std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b);
  auto f = [&](double u) {
    if (u <= 0) return a == 0.5 ? 2 * std::exp(lnorm) : 0.0;
    const double t = u * u;
    if (t >= 1) return 0.0;
    return 2 * u * std::exp(lnorm + (a - 1) * std::log(t) + (b - 1) * std::log1p(-t));
  };
  x = std::sqrt(x);
  const double h = x / n;
  double s = f(0) + f(x);
  for (int i = 1; i < n; ++i) s += f(i * h) * (i % 2 ? 4 : 2);
  return s * h / 3;
}
double beta_quantile(double a, double b, double q, double hi) {
  double lo = 0;
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2;
    (beta_cdf(a, b, mid) < q ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

TEST(Estimate, PairsPoolHitsOverSpinsWithAJeffreysInterval) {
  History h(kDay + 1);
  // 10 hits in 2000 spins over four days: 1/200.
  const int32_t spins[] = {500, 700, 300, 500}, hits[] = {3, 4, 1, 2};
  for (int i = 0; i < 4; ++i) {
    h[kDay - 4 + i].spins = spins[i];
    h[kDay - 4 + i].hits = hits[i];
    h[kDay - 4 + i].odds = static_cast<int16_t>((2 * spins[i] + hits[i]) / (2 * hits[i]));
  }
  Estimate e = estimate(h, kDay - 30, kDay - 1);
  EXPECT_EQ(e.basis, Basis::pairs);
  EXPECT_EQ(e.days, 4);
  EXPECT_DOUBLE_EQ(e.odds, 200);
  const double p_low = beta_quantile(10.5, 1990.5, 0.05, 0.05);
  const double p_high = beta_quantile(10.5, 1990.5, 0.95, 0.05);
  EXPECT_NEAR(e.low, 1 / p_high, 1e-3 * e.low);
  EXPECT_NEAR(e.high, 1 / p_low, 1e-3 * e.high);
}

TEST(Estimate, NoHitAtAllStillBoundsTheGoodSide) {
  History h(kDay + 1);
  h[kDay - 1].spins = 3000;
  h[kDay - 1].hits = 0;
  Estimate e = estimate(h, kDay - 30, kDay - 1);
  EXPECT_EQ(e.basis, Basis::pairs);
  EXPECT_TRUE(std::isinf(e.high));
  // With no hit the Jeffreys upper bound of p solves (1 - p)^... ; checked
  // against the integrated density instead.
  EXPECT_NEAR(e.low, 1 / beta_quantile(0.5, 3000.5, 0.95, 0.01), 1e-3 * e.low);
}

TEST(Estimate, ValuesTakeTheMeanOfOneOverNWithATInterval) {
  // 1/N of 100, 125, 200, 250, 500: 0.01 0.008 0.005 0.004 0.002, mean
  // 0.0058, sd 0.003193743; t(4) at 95 % is 2.131847 in the tables. 500
  // is no barely played day: those lie *below* half the median (200).
  Estimate e = estimate(values({100, 125, 200, 250, 500}), kDay - 30, kDay - 1);
  EXPECT_EQ(e.basis, Basis::values);
  EXPECT_EQ(e.days, 5);
  EXPECT_FALSE(e.approximate);
  EXPECT_NEAR(e.odds, 1 / 0.0058, 1e-9);
  const double half = 2.131847 * 0.003193743 / std::sqrt(5.0);
  EXPECT_NEAR(e.low, 1 / (0.0058 + half), 1e-3);
  EXPECT_NEAR(e.high, 1 / (0.0058 - half), 1e-2);
}

TEST(Estimate, BarelyPlayedDaysAreLeftOutAndLongWindowsAreApproximate) {
  // 30 is below half the median 300: a day of a few spins and a lucky hit.
  Estimate e = estimate(values({300, 300, 30, 300, 300}), kDay - 30, kDay - 1);
  EXPECT_EQ(e.days, 4);
  EXPECT_DOUBLE_EQ(e.odds, 300);
  EXPECT_TRUE(estimate(values({300, 320}), kDay - 365, kDay - 1).approximate);
}

TEST(Estimate, EdgesOfTheData) {
  struct Case {
    History h;
    bool valid;
    int days;
  } cases[] = {
      {History(kDay + 1), false, 0},   // no data
      {History(), false, 0},           // not even days
      {values({250}), true, 1},        // one day: no spread, unbounded
      {values({0, 0, -1}), false, 0},  // holidays and no entry
  };
  for (const Case& c : cases) {
    Estimate e = estimate(c.h, kDay - 30, kDay - 1);
    EXPECT_EQ(e.valid(), c.valid);
    EXPECT_EQ(e.days, c.days);
  }
  Estimate one = estimate(values({250}), kDay - 30, kDay - 1);
  EXPECT_EQ(one.low, 0);
  EXPECT_TRUE(std::isinf(one.high));
}

TEST(Estimate, PairsWhenMostPlayedDaysHaveThem) {
  // Days of 1/250 from a pair, and days of a value alone: the basis the
  // majority has, and with pairs only the pair days count.
  struct Case {
    int pair_days, value_days;
    Basis basis;
    int days;
  } cases[] = {{5, 3, Basis::pairs, 5}, {4, 4, Basis::pairs, 4}, {3, 5, Basis::values, 8}};
  for (const Case& c : cases) {
    History h(kDay + 1);
    uint32_t d = kDay - 10;
    for (int i = 0; i < c.pair_days; ++i) h[d++] = {250, 2500, 10};
    for (int i = 0; i < c.value_days; ++i) h[d++].odds = 250;
    Estimate e = estimate(h, kDay - 30, kDay - 1);
    EXPECT_EQ(e.basis, c.basis) << c.pair_days;
    EXPECT_EQ(e.days, c.days) << c.pair_days;
    EXPECT_DOUBLE_EQ(e.odds, 250);
  }
}

TEST(Nominal, DiffersOnlyBeyondTheInterval) {
  Estimate e = estimate(values({180, 200, 220, 190, 210, 200}), kDay - 30, kDay - 1);
  EXPECT_EQ(versus_nominal(e, 200, {}), Direction::none);
  EXPECT_EQ(versus_nominal(e, 319.7, {}), Direction::up);  // better than the maker says
  EXPECT_EQ(versus_nominal(e, 99.9, {}), Direction::down);
  EXPECT_EQ(versus_nominal({}, 99.9, {}), Direction::none);
}

// Seven recent days of 3000 spins against thirty of 700: the recent days
// hold half the spins, so given 6 hits, 5 or more in the recent days has
// chance (1 + 6) / 64, and the two-sided p-value is 14/64.
TEST(Change, ExactConditionalBinomialWithPairs) {
  History h(kDay + 1);
  for (uint32_t d = kDay - 37; d < kDay - 7; ++d) h[d] = {-1, 700, 0};
  h[kDay - 20] = {700, 700, 1};
  for (uint32_t d = kDay - 7; d < kDay; ++d) h[d] = {-1, 3000, 0};
  for (uint32_t d : {kDay - 7, kDay - 5, kDay - 4, kDay - 2, kDay - 1}) h[d] = {3000, 3000, 1};
  Change c = change(h, kDay);
  EXPECT_TRUE(c.tested);
  EXPECT_EQ(c.basis, Basis::pairs);
  EXPECT_NEAR(c.p_value, 14.0 / 64, 1e-12);
  EXPECT_EQ(c.direction, Direction::none);  // not below 5 %
  EXPECT_NEAR(c.recent, 21000.0 / 5, 1e-9);
  EXPECT_NEAR(c.before, 21000.0, 1e-9);

  // Thirty hits lately and one before: far beyond chance, and better.
  for (uint32_t d = kDay - 7; d < kDay; ++d) h[d] = {600, 3000, 5};
  c = change(h, kDay);
  EXPECT_EQ(c.direction, Direction::up);
  EXPECT_LT(c.p_value, 1e-6);
  EXPECT_NEAR(c.ratio, 600 / 21000.0, 1e-9);
}

TEST(Change, MannWhitneyWithValues) {
  // All seven recent values worse than all thirty before: U = 0, and the
  // normal approximation with continuity gives z = 104.5 / sqrt(665).
  std::vector<int16_t> v;
  History h(kDay + 1);
  for (uint32_t i = 0; i < 30; ++i) h[kDay - 37 + i].odds = static_cast<int16_t>(200 + i);
  for (uint32_t i = 0; i < 7; ++i) h[kDay - 7 + i].odds = static_cast<int16_t>(300 + i);
  Change c = change(h, kDay);
  EXPECT_EQ(c.basis, Basis::values);
  EXPECT_NEAR(c.p_value, std::erfc(104.5 / std::sqrt(665.0) / std::sqrt(2.0)), 1e-9);
  EXPECT_EQ(c.direction, Direction::down);

  // Too few days to say anything.
  EXPECT_FALSE(change(values({200, 210, 220}), kDay).tested);
  EXPECT_FALSE(change(History(kDay + 1), kDay).tested);
}

TEST(Classes, NamesAndMembership) {
  EXPECT_EQ(all_classes().size(), 10u + 1 + 7 + 97 + 2);
  using K = DayClass::Kind;
  struct Case {
    DayClass c;
    const char* name;
    uint32_t in, out;  // a day in the class, one not
  } cases[] = {
      {{K::ends, 7, 0}, "ends-7", kDay - 13, kDay},         // 2026-12-07, 12-20
      {{K::day_11_22, 0, 0}, "day-11-22", kDay + 2, kDay},  // 12-22
      {{K::weekday, 0, 0}, "weekday-mon", kDay + 1, kDay},  // 12-21 a Monday
      {{K::weekday, 6, 0}, "weekday-sun", kDay, kDay + 1},  // 12-20 a Sunday
      {{K::every, 11, kDay % 11}, "every-11-5", kDay, kDay + 1},
      {{K::first_day, 0, 0}, "first-day", kDay - 19, kDay},  // 12-01
      {{K::last_day, 0, 0}, "last-day", kDay + 11, kDay},    // 12-31
      {{K::last_day, 0, 0}, "last-day", 12112, 12111},       // 2028-02-29, leap
      {{K::last_day, 0, 0}, "last-day", 11746, 11745},       // 2027-02-28
  };
  for (const Case& c : cases) {
    EXPECT_EQ(class_name(c.c), c.name);
    EXPECT_TRUE(contains(c.c, c.in)) << c.name << " " << c.in;
    EXPECT_FALSE(contains(c.c, c.out)) << c.name << " " << c.out;
  }
  EXPECT_EQ(kDay % 11, 5u);
}

// Coarse sanity over a small simulated parlour with a fixed seed: the
// measured figures of lumi_stats_eval are the real test of the targets.
TEST(Classes, FoundWhereScheduledAndNotWhereFixed) {
  std::vector<sim::Machine> sched = sim::simulate(sim::Parlour::scheduled, 5, kDay - 400, kDay);
  std::vector<sim::Machine> fixed = sim::simulate(sim::Parlour::fixed, 6, kDay - 400, kDay);
  for (bool pairs : {true, false}) {
    std::vector<History> hs, fs;
    for (int i : {0, 1, 22, 23, 44, 45}) hs.push_back(pairs ? sched[i].pairs : sched[i].values);
    for (int i = 0; i < 66; i += 6) fs.push_back(pairs ? fixed[i].pairs : fixed[i].values);
    std::vector<std::vector<KeptClass>> kept = schedule_classes(hs, kDay);
    const char* want[] = {"ends-7",      "ends-7",     "weekday-tue",
                          "weekday-wed", "every-11-0", "every-11-1"};
    for (int i = 0; i < 6; ++i) {
      ASSERT_FALSE(kept[i].empty()) << i;
      EXPECT_EQ(class_name(kept[i][0].cls), want[i]) << i << " pairs " << pairs;
      EXPECT_LT(kept[i][0].in.odds, kept[i][0].rest.odds);
    }
    kept = schedule_classes(fs, kDay);
    for (size_t i = 0; i < fs.size(); ++i) EXPECT_TRUE(kept[i].empty()) << i;
  }
}

// Forty machines raised on Mondays (6000 spins a day), and on dates ending
// in 3 one of them much better, another only slightly. With the Mondays set
// aside the slight one must meet the cut-off of a round of its own (near
// 0.1 / 8000), not one relaxed by the forty Mondays (near 120 times that),
// which it would pass.
TEST(Classes, ManyStrongClassesDoNotLowerTheBarForAWeakOne) {
  std::mt19937 noise(7);
  const DayClass ends_in_3{DayClass::Kind::ends, 3, 0};
  // ends3 > 0: the odds of those days; < 0: added to them.
  auto machine = [&](int ends3) {
    History h(kDay + 10);
    for (uint32_t d = kDay - 365; d < kDay; ++d) {
      int v = 300 + static_cast<int>(noise() % 41) - 20;
      if (contains(ends_in_3, d)) v = ends3 > 0 ? ends3 : v + ends3;
      if ((d + 6) % 7 == 0) v = 150;
      h[d].spins = 6000;
      h[d].hits = (6000 + v / 2) / v;
      h[d].odds = static_cast<int16_t>((2 * 6000 + h[d].hits) / (2 * h[d].hits));
    }
    return h;
  };
  std::vector<History> hs{machine(-40), machine(200)};
  for (int i = 2; i < 40; ++i) hs.push_back(machine(0));
  std::vector<std::vector<KeptClass>> kept = schedule_classes(hs, kDay);
  ASSERT_EQ(kept[1].size(), 2u);
  EXPECT_EQ(class_name(kept[1][1].cls), "ends-3");
  for (size_t i = 0; i < hs.size(); ++i) {
    ASSERT_EQ(kept[i].size(), i == 1 ? 2u : 1u) << i << " " << class_name(kept[i].back().cls);
    EXPECT_EQ(class_name(kept[i][0].cls), "weekday-mon") << i;
  }
}

TEST(Outlook, AKeptClassDayTakesItsEstimateOtherDaysTheRecentOnes) {
  // Ten weeks: Mondays 1/150, every other day 1/300.
  History h(kDay + 10);
  for (uint32_t d = kDay - 70; d < kDay; ++d) h[d].odds = (d + 6) % 7 == 0 ? 150 : 300;
  std::vector<History> hs{h};
  std::vector<std::vector<KeptClass>> kept = schedule_classes(hs, kDay + 1);
  ASSERT_FALSE(kept[0].empty());
  EXPECT_EQ(class_name(kept[0][0].cls), "weekday-mon");
  DayOutlook monday = outlook_for(h, kDay + 1, kept[0]);  // 12-21
  ASSERT_TRUE(monday.by_class);
  EXPECT_DOUBLE_EQ(monday.estimate.odds, 150);
  EXPECT_TRUE(monday.latest_missing);  // 12-20 has no entry
  DayOutlook tuesday = outlook_for(h, kDay + 2, kept[0]);
  EXPECT_FALSE(tuesday.by_class);
  EXPECT_NEAR(tuesday.estimate.odds, 300, 1e-9);  // the Mondays set aside
}

TEST(Outlook, RecencyWeightsHalveEveryHalfLife) {
  // 100 yesterday, 200 the day before: weights 1 and 1/2 with a half-life
  // of one day, so 1/N is (0.01 + 0.0025) / 1.5.
  History h = values({200, 100});
  Estimate e = weighted(h, kDay, 1, false, {});
  EXPECT_NEAR(e.odds, 1.5 / 0.0125, 1e-9);
  EXPECT_NEAR(e.n, 1.5 * 1.5 / 1.25, 1e-12);  // (sum w)^2 / sum w^2
  EXPECT_NEAR(weighted(h, kDay, 0, false, {}).odds, 2 / 0.015, 1e-9);
}

TEST(Outlook, NoDataAndOnlyAWeek) {
  DayOutlook none = outlook_for(History(kDay + 1), kDay, {});
  EXPECT_FALSE(none.estimate.valid());
  EXPECT_TRUE(none.latest_missing);
  DayOutlook week = outlook_for(values({250, 260, 240, 255, 245, 250, 262}), kDay, {});
  EXPECT_TRUE(week.estimate.valid());
  EXPECT_EQ(week.estimate.days, 7);
  EXPECT_NEAR(week.estimate.odds, 250, 10);
  EXPECT_FALSE(week.latest_missing);
}

TEST(Ranking, GroupsOverlapTheirLeader) {
  auto pairs = [](double hits, double spins) {
    Estimate e;
    e.basis = Basis::pairs;
    e.hits = hits;
    e.spins = spins;
    e.odds = spins / hits;
    return e;
  };
  // Two machines alike near 1/100, one far off at 1/300, one without data.
  std::vector<Estimate> ranked{pairs(1000, 100000), pairs(990, 100000), pairs(333, 100000), {}};
  EXPECT_EQ(ranking_groups(ranked), (std::vector<int>{1, 1, 2, 0}));
  // A machine of few days overlaps everyone.
  ranked.insert(ranked.begin() + 1, pairs(3, 500));
  EXPECT_EQ(ranking_groups(ranked), (std::vector<int>{1, 1, 1, 2, 0}));
  EXPECT_TRUE(ranking_groups(std::vector<Estimate>{}).empty());
}

TEST(Ranking, IdenticalMachinesAreOneGroup) {
  std::vector<sim::Machine> ms = sim::simulate(sim::Parlour::fixed, 11, kDay - 400, kDay);
  for (bool pairs : {true, false}) {
    std::vector<History> hs;
    for (int i = 0; i < 22; ++i) hs.push_back(pairs ? ms[i].pairs : ms[i].values);
    ParlourOutlook p = parlour_outlook(hs, {}, kDay);
    for (const MachineOutlook& x : p.machines) EXPECT_EQ(x.group, 1);
  }
}

TEST(Outlook, ParlourWithNominalOdds) {
  std::vector<sim::Machine> ms = sim::simulate(sim::Parlour::fixed, 3, kDay - 200, kDay);
  std::vector<History> hs{ms[0].pairs, ms[60].pairs, History(kDay + 1)};
  std::vector<double> nominal{99.9, 99.9, 0};
  ParlourOutlook p = parlour_outlook(hs, nominal, kDay);
  EXPECT_EQ(p.machines[0].whole_vs_nominal, Direction::none);
  EXPECT_EQ(p.machines[1].whole_vs_nominal, Direction::down);  // a 1/319.7 machine
  EXPECT_FALSE(p.machines[2].nominal);
  EXPECT_EQ(p.order, (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(p.machines[2].group, 0);
}

}  // namespace
}  // namespace stats
