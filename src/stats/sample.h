// The pieces every estimate of the engine is made of: which days count as
// played, the sums a window's days add up to, and the interval of each
// basis. Shared by the engine's files, not part of its contract.
#pragma once
#include <cstdint>

#include "stats/history.h"
#include "stats/outlook.h"

namespace stats::detail {

/// A day played with spins and hits kept.
inline bool pair_day(const Day& d) { return d.has_pair() && d.spins > 0; }

/// The value below which a day counts as barely played: a share of the
/// median of the values in the year before `end` (0 when there are none).
double played_floor(const History& h, uint32_t end, double share);

/// Sums over some days, for both bases at once.
struct Sums {
  double hits = 0, spins = 0;  // the pair days'
  int32_t pair_days = 0;
  double x = 0, xx = 0;  // 1/N of the value days played, and its square
  int32_t value_days = 0;
  int32_t only_values = 0;  // played days with a value and no pair

  void add(const Day& d, double floor) {
    if (pair_day(d)) {
      hits += d.hits;
      spins += d.spins;
      ++pair_days;
    }
    if (d.odds > 0 && d.odds >= floor) {
      double v = 1.0 / d.odds;
      x += v;
      xx += v * v;
      ++value_days;
      if (!pair_day(d)) ++only_values;
    }
  }
  /// Adds sums made apart: a day's own, made once, added to each of its
  /// classes sums exactly what adding the day to each would.
  void merge(const Sums& o) {
    hits += o.hits;
    spins += o.spins;
    pair_days += o.pair_days;
    x += o.x;
    xx += o.xx;
    value_days += o.value_days;
    only_values += o.only_values;
  }
  void remove(const Sums& o) {
    hits -= o.hits;
    spins -= o.spins;
    pair_days -= o.pair_days;
    x -= o.x;
    xx -= o.xx;
    value_days -= o.value_days;
    only_values -= o.only_values;
  }
  /// Pairs when at least half of the played days have them.
  bool use_pairs() const { return pair_days > 0 && pair_days >= only_values; }
  double sd() const;
};

/// The estimate of pooled (or effective) counts, Jeffreys interval.
Estimate from_pairs(double hits, double spins, int32_t days, double level);
/// The estimate of a mean of 1/N with its sd over n (effective) days.
Estimate from_values(double mean, double sd, double n, int32_t days, double level);
/// The estimate the sums make, by their basis.
Estimate from_sums(const Sums& s, double level);

}  // namespace stats::detail
