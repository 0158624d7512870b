// The numbers a forecast comes to, read off the search result.
#pragma once
#include <cstdint>

#include "forecast/search.h"

namespace forecast {

/// A row counts towards the forecast when its reliability is above
/// 5 x j + 45 percent, j being the outlook period.
inline float reliable_above(int16_t j) { return static_cast<float>(5 * j + 45); }

/// Reliability in percent, 0..100, of a candidate with score `sub` for a
/// pattern of `j` positions: 100 - 10 sqrt(sub) / j, in single precision.
float sinrai(int16_t j, int16_t sub);

struct Outcome {
  int16_t rows = 0;            // rows of the report's table, at most 15
  int16_t reliable = 0;        // of them, the rows that count
  int16_t value = 0;           // forecast value before the 999 cap; 0 without reliable rows
  float mean_reliability = 0;  // of the reliable rows; 0 without them
  float best_reliability = 0;  // of all rows; 0 without rows
};

/// The forecast's numbers: the mean following value and reliability of the
/// reliable rows among the first 15 candidates.
Outcome outcome(const Search& s);

/// The whole forecast of a column for the day after day `i` over `k`
/// positions, with history up to `today`.
Outcome forecast(Column col, uint32_t i, int16_t k, uint32_t today);

}  // namespace forecast
