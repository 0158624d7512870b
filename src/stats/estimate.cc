/*
 * Estimates a machine's odds 1/N with an interval around them, and tests whether they moved lately
 * or differ from a nominal figure. Days are gathered into sums, which go one of two ways: by total
 * hits and spins where pairs can be used, otherwise by the mean of the daily chances 1/N. The work
 * is done on chances and turned into odds at the end, so the upper bound of a chance gives the
 * lower bound of the odds. A smaller N is the better machine throughout.
 */
#include <algorithm>
#include <boost/math/distributions/beta.hpp>
#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <limits>
#include <vector>

#include "stats/outlook.h"
#include "stats/sample.h"

namespace stats {

namespace detail {

namespace {
constexpr double inf = std::numeric_limits<double>::infinity();
}

double played_floor(const History& h, uint32_t end, double share) {
  thread_local std::vector<int16_t> v;  // asked for on every estimate: no allocation each time
  v.clear();
  const uint32_t stop = std::min<uint32_t>(end, static_cast<uint32_t>(h.size()));
  for (uint32_t d = stop > 365 ? stop - 365 : 0; d < stop; ++d)
    if (h[d].odds > 0) v.push_back(h[d].odds);
  if (v.empty()) return 0;
  auto mid = v.begin() + v.size() / 2;
  // Only the middle element needs its place, so no full sort. An even count takes the upper of the
  // two middle values: 300 out of 100, 200, 300 and 400.
  std::nth_element(v.begin(), mid, v.end());
  return *mid * share;
}

double Sums::sd() const {
  if (value_days < 2) return 0;
  double m = x / value_days;
  double var = (xx - value_days * m * m) / (value_days - 1);
  // Rounding can push the variance of equal days slightly below zero, where the root would be NaN.
  return var > 0 ? std::sqrt(var) : 0;
}

Estimate from_pairs(double hits, double spins, int32_t days, double level) {
  Estimate e;
  if (spins <= 0 || days <= 0) return e;
  e.basis = Basis::pairs;
  e.hits = hits;
  e.spins = spins;
  e.days = days;
  // interval() reads the basis, hits and spins out of `e`, so they must be set before this call.
  Interval i = interval(e, level);
  e.low = i.low;
  e.high = i.high;
  if (hits > 0) {
    e.odds = spins / hits;
  } else {
    // No big hit at all: the posterior median says how bad it can be.
    boost::math::beta_distribution<> b(0.5, spins + 0.5);
    // This is the posterior interval() builds for 0 hits, so the odds and their bounds rest on the
    // same distribution.
    e.odds = 1 / boost::math::median(b);
  }
  return e;
}

Estimate from_values(double mean, double sd, double n, int32_t days, double level) {
  Estimate e;
  if (n <= 0 || days <= 0 || mean <= 0) return e;
  e.basis = Basis::values;
  e.mean = mean;
  e.sd = sd;
  e.n = n;
  e.days = days;
  // The mean is of chances, not of odds: days of 100 and 300 average to 1/150, so the odds are 150
  // and not 200. It is set before interval(), which returns it as both bounds when the days are
  // all alike.
  e.odds = 1 / mean;
  Interval i = interval(e, level);
  e.low = i.low;
  e.high = i.high;
  return e;
}

Estimate from_sums(const Sums& s, double level) {
  if (s.use_pairs()) return from_pairs(s.hits, s.spins, s.pair_days, level);
  if (s.value_days == 0) return {};
  return from_values(s.x / s.value_days, s.sd(), s.value_days, s.value_days, level);
}

}  // namespace detail

Interval interval(const Estimate& e, double level) {
  using detail::inf;
  // A level of 0.95 leaves 0.025 on each side.
  const double tail = (1 - level) / 2;
  Interval r{0, inf};
  if (e.basis == Basis::pairs) {
    // Beta parameters must be above zero, so more hits than spins counts as no misses.
    double misses = std::max(0.0, e.spins - e.hits);
    boost::math::beta_distribution<> b(e.hits + 0.5, misses + 0.5);
    // Without a hit the data set no limit on how bad the odds are: the chance goes down to 0 and
    // the upper bound to infinity.
    double p_low = e.hits > 0 ? boost::math::quantile(b, tail) : 0;
    double p_high = boost::math::quantile(b, 1 - tail);
    r.low = 1 / p_high;
    r.high = p_low > 0 ? 1 / p_low : inf;
  } else if (e.basis == Basis::values) {
    if (e.n < 2 || e.sd <= 0) {
      // One day, or days all alike: the spread is unknown, not nil.
      if (e.n >= 2) r.low = r.high = e.odds;
      return r;
    }
    boost::math::students_t_distribution<> t(e.n - 1);
    double half = boost::math::quantile(t, 1 - tail) * e.sd / std::sqrt(e.n);
    double p_high = e.mean + half, p_low = e.mean - half;
    r.low = 1 / p_high;
    // The half width can exceed the mean: 0.004 less 0.005 is below zero, and the upper bound
    // becomes infinity instead of a negative N.
    r.high = p_low > 0 ? 1 / p_low : inf;
  }
  return r;
}

Estimate estimate(const History& h, uint32_t from, uint32_t to, const Options& opt) {
  if (to < from) return {};
  // `to` is the last day counted, while played_floor and the loop below exclude their end, hence
  // to + 1.
  const double floor = detail::played_floor(h, to + 1, opt.played_share);
  detail::Sums s;
  const uint32_t stop = std::min<uint32_t>(to + 1, static_cast<uint32_t>(h.size()));
  for (uint32_t d = from; d < stop; ++d) s.add(h[d], floor);
  Estimate e = detail::from_sums(s, opt.level);
  // A mean of daily values over months blends every setting the machine had.
  if (e.basis == Basis::values && to - from + 1 > 90) e.approximate = true;
  return e;
}

Direction versus_nominal(const Estimate& e, double nominal, const Options& opt) {
  if (!e.valid() || nominal <= 0) return Direction::none;
  Interval i = interval(e, opt.level);
  // With an interval of 250 to 400, a nominal 200 lies below it, so the machine does worse than
  // stated: down. A nominal 450 gives up.
  if (nominal < i.low) return Direction::down;
  if (nominal > i.high) return Direction::up;
  return Direction::none;
}

namespace {

// Mann–Whitney's two-sided p-value for samples a and b, by the normal
// approximation with the tie correction (sizes here are 7 and 30).
double mann_whitney(const std::vector<double>& a, const std::vector<double>& b) {
  struct Item {
    double v;
    int side;
  };
  std::vector<Item> all;
  for (double v : a) all.push_back({v, 0});
  for (double v : b) all.push_back({v, 1});
  std::sort(all.begin(), all.end(), [](const Item& x, const Item& y) { return x.v < y.v; });
  const double n1 = a.size(), n2 = b.size(), n = n1 + n2;
  double rank_a = 0, ties = 0;
  for (size_t i = 0; i < all.size();) {
    size_t j = i;
    while (j < all.size() && all[j].v == all[i].v) ++j;
    // Equal values share the mean of their ranks: i = 2 and j = 4 cover ranks 3 and 4, so each
    // gets 3.5.
    double mid = (i + 1 + j) / 2.0;  // ranks i+1 .. j
    for (size_t k = i; k < j; ++k)
      if (all[k].side == 0) rank_a += mid;
    double t = j - i;
    ties += t * t * t - t;
    i = j;
  }
  double u = rank_a - n1 * (n1 + 1) / 2;
  double mu = n1 * n2 / 2;
  double var = n1 * n2 / 12 * ((n + 1) - ties / (n * (n - 1)));
  // When all values are equal the tie term cancels n + 1 and no variance is left to divide by.
  if (var <= 0) return 1;
  // The 0.5 is the continuity correction, as u moves in steps while the normal curve is smooth.
  double z = (std::abs(u - mu) - 0.5) / std::sqrt(var);
  if (z <= 0) return 1;
  boost::math::normal_distribution<> norm;
  return std::min(1.0, 2 * boost::math::cdf(boost::math::complement(norm, z)));
}

}  // namespace

Change change(const History& h, uint32_t day, const Options& opt) {
  Change c;
  // `day` itself is in neither span. With 7 recent days and 30 before, day 100 compares days 93 to
  // 99 with 63 to 92; near the start of the calendar both spans are cut at day 0.
  const uint32_t recent_from =
      day > static_cast<uint32_t>(opt.change_recent) ? day - opt.change_recent : 0;
  const uint32_t before_from =
      recent_from > static_cast<uint32_t>(opt.change_before) ? recent_from - opt.change_before : 0;
  const double floor = detail::played_floor(h, day, opt.played_share);
  detail::Sums r, b;
  std::vector<double> xr, xb;
  const uint32_t end = std::min<uint32_t>(day, static_cast<uint32_t>(h.size()));
  for (uint32_t d = before_from; d < end; ++d) {
    const bool recent = d >= recent_from;
    (recent ? r : b).add(h[d], floor);
    if (h[d].odds > 0 && h[d].odds >= floor) (recent ? xr : xb).push_back(1.0 / h[d].odds);
  }
  // Both spans must be fit for pairs, or they would be measured in different ways and could not be
  // compared.
  const bool pairs = r.use_pairs() && b.use_pairs();
  const int32_t nr = pairs ? r.pair_days : r.value_days;
  const int32_t nb = pairs ? b.pair_days : b.value_days;
  // Three days lately and a week before: fewer cannot tell anything.
  if (nr < 3 || nb < 7) return c;
  c.tested = true;
  if (pairs) {
    c.basis = Basis::pairs;
    const double total = r.hits + b.hits;
    c.recent = r.hits > 0 ? r.spins / r.hits : detail::inf;
    c.before = b.hits > 0 ? b.spins / b.hits : detail::inf;
    if (total > 0) {
      // Given all the hits, how many fell in the recent days' spins.
      boost::math::binomial_distribution<> bin(total, r.spins / (r.spins + b.spins));
      double lower = boost::math::cdf(bin, r.hits);
      double upper = r.hits > 0 ? boost::math::cdf(boost::math::complement(bin, r.hits - 1)) : 1;
      // Both tails include the observed count, so twice the smaller one can pass 1 and is capped.
      c.p_value = std::min(1.0, 2 * std::min(lower, upper));
    }
  } else {
    c.basis = Basis::values;
    c.recent = 1 / (r.x / r.value_days);
    c.before = 1 / (b.x / b.value_days);
    c.p_value = mann_whitney(xr, xb);
  }
  // A span without hits has infinite odds, for which no ratio can be formed; it stays at 1.
  c.ratio =
      c.before > 0 && std::isfinite(c.before) && std::isfinite(c.recent) ? c.recent / c.before : 1;
  if (c.p_value < opt.change_alpha)
    c.direction = c.recent < c.before ? Direction::up : Direction::down;
  return c;
}

}  // namespace stats
