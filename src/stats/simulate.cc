#include "stats/simulate.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "store/calendar.h"

namespace stats::sim {

namespace {

bool raised(const Machine& m, uint32_t d) {
  switch (m.schedule) {
    case Schedule::none:
      return false;
    case Schedule::ends7:
      return store::date(store::start + d).day % 10 == 7;
    case Schedule::weekday:
      return static_cast<int>((d + 6) % 7) == m.when;
    case Schedule::every11:
      return static_cast<int>(d % 11) == m.when;
  }
  return false;
}

}  // namespace

std::vector<Machine> simulate(Parlour kind, uint64_t seed, uint32_t first, uint32_t end) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<Machine> ms(66);
  for (int i = 0; i < 66; ++i) {
    Machine& m = ms[i];
    if (kind == Parlour::fixed) {
      static const double fixed_odds[3] = {99.9, 199.8, 319.7};
      m.fixed_odds = fixed_odds[i / 22];
    } else if (kind == Parlour::scheduled) {
      m.schedule = i < 22 ? Schedule::ends7 : i < 44 ? Schedule::weekday : Schedule::every11;
      m.when = m.schedule == Schedule::weekday ? i % 7 : i % 11;
    }
    m.p.assign(end, 0);
    m.pairs.assign(end, Day{});
    m.values.assign(end, Day{});
    int setting = static_cast<int>(unit(rng) * 4);
    for (uint32_t d = first; d < end; ++d) {
      double p;
      if (kind == Parlour::fixed) {
        p = 1 / m.fixed_odds;
      } else {
        // Settings persist: a new one on about one day in ten.
        if (unit(rng) < 0.1)
          setting = static_cast<int>(unit(rng) * (kind == Parlour::scheduled ? 4 : 6));
        p = 1 / settings[raised(m, d) ? 5 : setting];
      }
      m.p[d] = p;
      // Most days fully played, some barely, a few not at all.
      const double u = unit(rng);
      if (u < 0.03) continue;
      const int spins = u < 0.10 ? 30 + static_cast<int>(unit(rng) * 770)
                                 : 2000 + static_cast<int>(unit(rng) * 6000);
      const int hits = std::binomial_distribution<int>(spins, p)(rng);
      Day day;
      day.spins = spins;
      day.hits = hits;
      if (hits > 0) {
        const int64_t n =
            (2 * static_cast<int64_t>(spins) + hits) / (2 * static_cast<int64_t>(hits));
        day.odds = static_cast<int16_t>(std::min<int64_t>(n, 9999));
        if (n > 9999) day.spins = day.hits = -1;  // a value the file cannot hold exactly
      }
      m.pairs[d] = day;
      m.values[d].odds = day.odds;
    }
  }
  return ms;
}

}  // namespace stats::sim
