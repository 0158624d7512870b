// What a forecast comes to: the numbers of the report's forecast row, as
// values, for anyone who wants them without the report's text.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "forecast/search.h"

namespace forecast {

/// Reliability in percent, 0..100, of a candidate with score `score` for a
/// pattern of `period` positions: 100 - 10 sqrt(score) / period, in single
/// precision.
float reliability(int16_t period, int16_t score);

/// The reliability a row must exceed to count toward the forecast value:
/// 5 x period + 45 percent.
inline int threshold(int16_t period) { return 5 * period + 45; }
inline bool reliable(int16_t period, float percent) { return percent > threshold(period); }

struct Outcome {
  int16_t shown = 0;     // rows of the table: min(count, 15)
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

/// The outcome of the sorted candidates `rows` (only the first 15 count),
/// `count` of them, for a pattern of `period` positions.
Outcome outcome(std::span<const Candidate> rows, int16_t period, int32_t count);
Outcome outcome(const Search& s);

}  // namespace forecast
