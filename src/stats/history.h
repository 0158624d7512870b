// A machine's days as the statistics engine reads them: the odds value of
// each day from the data file and, where an import kept them and they
// still agree with that value, the day's spins and big hits.
#pragma once
#include <cstdint>
#include <vector>

namespace stats {

struct Day {
  int16_t odds = -1;   // N > 0: 1/N; 0: holiday; -1: no entry
  int32_t spins = -1;  // -1: no kept pair for the day
  int32_t hits = -1;   // 0 with spins > 0: played, no big hit (odds then -1)
  bool has_pair() const { return spins >= 0 && hits >= 0; }
};

/// One machine's days, indexed by day number from 1995-01-01.
using History = std::vector<Day>;

/// True when a kept pair still agrees with the day's odds: spins ÷ hits
/// rounded (halves up) is the odds, or no hits and no entry.
bool pair_agrees(int16_t odds, int32_t spins, int32_t hits);

}  // namespace stats
