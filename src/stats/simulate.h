// Parlours whose truth is known, to measure the engine against: machines of
// fixed probability, machines whose setting the parlour raises on a
// schedule, and machines whose setting persists some ten days and then
// changes. Each day's spins and hits are drawn; the histories come both with
// the pairs and with the rounded odds values alone.
#pragma once
#include <cstdint>
#include <vector>

#include "stats/history.h"

namespace stats::sim {

enum class Parlour {
  fixed,       // 22 machines each of 1/99.9, 1/199.8 and 1/319.7
  scheduled,   // six settings; raised on dates ending in 7, on the machine's
               // weekday, or every 11 days in rotation (22 machines each)
  persisting,  // six settings, each kept about ten days
};

enum class Schedule { none, ends7, weekday, every11 };

struct Machine {
  Schedule schedule = Schedule::none;
  int when = 0;           // weekday (0 = Monday) or phase of every 11
  double fixed_odds = 0;  // fixed parlour: the machine's odds N
  std::vector<double> p;  // the true probability of each day (0 before the first)
  History pairs;          // spins and hits kept, and the values
  History values;         // the values alone
};

/// The odds N of settings 1..6 of the six-setting machines.
inline constexpr double settings[6] = {319.7, 299.6, 279.4, 259.2, 229.9, 199.8};

/// 66 machines of `kind`, days first..end-1 drawn from `seed`.
std::vector<Machine> simulate(Parlour kind, uint64_t seed, uint32_t first, uint32_t end);

}  // namespace stats::sim
