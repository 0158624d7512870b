#include "forecast/outcome.h"

#include <algorithm>
#include <cmath>

namespace forecast {

float sinrai(int16_t j, int16_t sub) {
  float f = static_cast<float>(100 - (10 * std::sqrt(static_cast<double>(sub))) / j);
  return f > 0 ? f : 0;
}

Outcome outcome(const Search& s) {
  Outcome o;
  int32_t p = 0;  // 32 bits: fifteen following values in the thousands still fit
  float persum = 0;
  const int32_t rows = std::min<int32_t>({s.max, best, static_cast<int32_t>(s.cands.size())});
  for (int32_t i = 0; i < rows; ++i) {
    const str2& b = s.cands[i];
    float per = sinrai(s.days, b.sub);
    o.best_reliability = std::max(o.best_reliability, per);
    if (per > reliable_above(s.days)) {
      ++o.reliable;
      p += b.kakuritu;
      persum += per;
    }
  }
  o.rows = static_cast<int16_t>(rows);
  if (o.reliable > 0) {
    o.value = static_cast<int16_t>(p / o.reliable);
    o.mean_reliability = persum / o.reliable;
  }
  return o;
}

Outcome forecast(Column col, uint32_t i, int16_t k, uint32_t today) {
  Search s;
  search(col, i, k, today, s);
  return outcome(s);
}

}  // namespace forecast
