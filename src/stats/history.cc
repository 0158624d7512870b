#include "stats/history.h"

namespace stats {

bool pair_agrees(int16_t odds, int32_t spins, int32_t hits) {
  if (spins < 0 || hits < 0) return false;
  if (hits == 0) return spins > 0 && odds == -1;
  // Whole-number arithmetic: round(spins / hits) with halves up.
  int64_t rounded = (2 * static_cast<int64_t>(spins) + hits) / (2 * static_cast<int64_t>(hits));
  return rounded == odds && odds > 0;
}

}  // namespace stats
