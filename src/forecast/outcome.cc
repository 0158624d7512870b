#include "forecast/outcome.h"

#include <cmath>

namespace forecast {

float sinrai(int16_t j, int16_t sub) {
  float f = static_cast<float>(100 - (10 * std::sqrt(static_cast<double>(sub))) / j);
  return f > 0 ? f : 0;
}

Outcome outcome(std::span<const str2> tmpfp, int16_t j, int32_t max) {
  Outcome o;
  int32_t p = 0;  // 32 bits: fifteen following values in the thousands still fit
  float persum = 0;
  for (int32_t i = 0; i < max && i < best && static_cast<size_t>(i) < tmpfp.size(); ++i) {
    float per = sinrai(j, tmpfp[i].sub);
    if (i == 0) o.best = per;
    ++o.shown;
    if (reliable(j, per)) {
      ++o.reliable;
      p += tmpfp[i].odds;
      persum += per;
    }
  }
  if (o.reliable > 0) {
    o.value = p / o.reliable;
    o.mean = persum / o.reliable;
  }
  return o;
}

Outcome outcome(const Search& s) { return outcome(s.cands, s.days, s.max); }

Outcome forecast(Column col, uint32_t i, int16_t k, uint32_t today) {
  Search s;
  search(col, i, k, today, s);
  return outcome(s);
}

}  // namespace forecast
