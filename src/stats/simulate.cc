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

// Draws of one parlour: every random number comes from here, in one order,
// so a seed always makes the same parlour.
struct Draws {
  std::mt19937_64 rng;
  std::uniform_real_distribution<double> unit{0, 1};
  explicit Draws(uint64_t seed) : rng(seed) {}
  double uniform() { return unit(rng); }
};

// Machine `i`'s odds or schedule, by the kind of parlour.
void set_up(Machine& m, Parlour kind, int i) {
  if (kind == Parlour::fixed) {
    static const double fixed_odds[3] = {99.9, 199.8, 319.7};
    m.fixed_odds = fixed_odds[i / 22];
  } else if (kind == Parlour::scheduled) {
    m.schedule = i < 22 ? Schedule::ends7 : i < 44 ? Schedule::weekday : Schedule::every11;
    m.when = m.schedule == Schedule::weekday ? i % 7 : i % 11;
  }
}

// The machine's true probability on day `d`; `setting` is the one it was
// left at, and changes now and then.
double true_probability(const Machine& m, Parlour kind, uint32_t d, int& setting, Draws& draws) {
  if (kind == Parlour::fixed) return 1 / m.fixed_odds;
  // Settings persist: a new one on about one day in ten.
  if (draws.uniform() < 0.1)
    setting = static_cast<int>(draws.uniform() * (kind == Parlour::scheduled ? 4 : 6));
  return 1 / settings[raised(m, d) ? 5 : setting];
}

// What the day's record holds for `spins` and `hits`: the odds N rounded,
// and the pair unless N is too large for the file.
Day recorded(int spins, int hits) {
  Day day;
  day.spins = spins;
  day.hits = hits;
  if (hits > 0) {
    const int64_t n = (2 * static_cast<int64_t>(spins) + hits) / (2 * static_cast<int64_t>(hits));
    day.odds = static_cast<int16_t>(std::min<int64_t>(n, 9999));
    if (n > 9999) day.spins = day.hits = -1;  // a value the file cannot hold exactly
  }
  return day;
}

// One day's play at probability `p`; false when nobody played.
bool play(double p, Draws& draws, Day& day) {
  // Most days fully played, some barely, a few not at all.
  const double u = draws.uniform();
  if (u < 0.03) return false;
  const int spins = u < 0.10 ? 30 + static_cast<int>(draws.uniform() * 770)
                             : 2000 + static_cast<int>(draws.uniform() * 6000);
  const int hits = std::binomial_distribution<int>(spins, p)(draws.rng);
  day = recorded(spins, hits);
  return true;
}

}  // namespace

std::vector<Machine> simulate(Parlour kind, uint64_t seed, uint32_t first, uint32_t end) {
  Draws draws(seed);
  std::vector<Machine> ms(66);
  for (int i = 0; i < 66; ++i) {
    Machine& m = ms[i];
    set_up(m, kind, i);
    m.p.assign(end, 0);
    m.pairs.assign(end, Day{});
    m.values.assign(end, Day{});
    int setting = static_cast<int>(draws.uniform() * 4);
    for (uint32_t d = first; d < end; ++d) {
      m.p[d] = true_probability(m, kind, d, setting, draws);
      Day day;
      if (!play(m.p[d], draws, day)) continue;
      m.pairs[d] = day;
      m.values[d].odds = day.odds;
    }
  }
  return ms;
}

}  // namespace stats::sim
