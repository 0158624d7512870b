/*
 * Turns a search's candidate rows into the forecast's numbers: each row's score becomes a
 * percentage, and only rows passing `reliable` enter the value and mean.
 */
#include "forecast/outcome.h"

#include <cmath>

namespace forecast {

float reliability(int16_t period, int16_t score) {
  // Score 25 gives 100 - 10 * 5 / 1 = 50 over period 1, but 90 over period 5.
  float f = static_cast<float>(100 - (10 * std::sqrt(static_cast<double>(score))) / period);
  return f > 0 ? f : 0;
}

Outcome outcome(std::span<const Candidate> rows, int16_t period, int32_t count) {
  Outcome o;
  int32_t following_sum = 0;  // 32 bits: fifteen following values in the thousands still fit
  float percent_sum = 0;
  for (int32_t i = 0; i < count && i < best && static_cast<size_t>(i) < rows.size(); ++i) {
    float percent = reliability(period, rows[i].score);
    // Set even when the first row is not reliable.
    if (i == 0) o.best = percent;
    ++o.shown;
    if (reliable(period, percent)) {
      ++o.reliable;
      following_sum += rows[i].following;
      percent_sum += percent;
    }
  }
  // Without a reliable row both keep their defaults, which also avoids dividing by zero.
  if (o.reliable > 0) {
    o.value = following_sum / o.reliable;
    o.mean = percent_sum / o.reliable;
  }
  return o;
}

Outcome outcome(const Search& s) { return outcome(s.candidates, s.period, s.count); }

}  // namespace forecast
