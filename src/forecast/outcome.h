// What a forecast comes to: the numbers of the report's forecast row, as
// values, for anyone who wants them without the report's text.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "forecast/search.h"

namespace forecast {

/// Reliability in percent, 0..100, of a candidate with score `sub` for a
/// pattern of `j` positions: 100 - 10 sqrt(sub) / j, in single precision.
float sinrai(int16_t j, int16_t sub);

/// The reliability a row must exceed to count toward the forecast value:
/// 5 x j + 45 percent, j being the outlook period.
inline int threshold(int16_t j) { return 5 * j + 45; }
inline bool reliable(int16_t j, float per) { return per > threshold(j); }

struct Outcome {
  int16_t shown = 0;     // rows of the table: min(max, 15)
  int16_t reliable = 0;  // rows above the threshold
  /// The integer mean of the reliable rows' following values, before the
  /// display cap of 999; none without a reliable row.
  std::optional<int32_t> value;
  /// The mean reliability of the reliable rows (0 without one), summed and
  /// divided in single precision in row order, as the report prints it.
  float mean = 0;
  /// The first row's reliability; none when there is no candidate.
  std::optional<float> best;
};

/// The outcome of the sorted candidates `tmpfp` (only the first 15 count),
/// `max` of them, for a pattern of `j` positions.
Outcome outcome(std::span<const str2> tmpfp, int16_t j, int32_t max);
Outcome outcome(const Search& s);

/// The whole forecast of a column for the day after day `i` over `k`
/// positions, with history up to `today`.
Outcome forecast(Column col, uint32_t i, int16_t k, uint32_t today);

}  // namespace forecast
