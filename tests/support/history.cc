/*
 * Computes each value from a seeded generator or plain modular arithmetic and hands it to the
 * caller's `put`, so the same shape can fill any kind of storage.
 */
#include "history.h"

#include <algorithm>
#include <random>

#include "store/layout.h"

namespace lumitest {

void draw(const RandomHistory& h, uint32_t days, const PutValue& put) {
  std::mt19937 rng(h.seed);
  std::normal_distribution<double> odds(300, 60);
  std::uniform_int_distribution<int> pct(0, 99);
  for (uint32_t d = 0; d < days; ++d)
    for (int m = 0; m < store::machines; ++m) {
      int16_t v;
      // The order of these cases matters: the constant machine and holidays take nothing from
      // `rng`, so changing `constant` also shifts the values drawn after it.
      if (m == h.constant)
        v = 300;
      else if (d % 7 == 3)
        v = store::holiday;
      else if (pct(rng) < 4)
        v = store::no_entry;
      else
        v = static_cast<int16_t>(std::clamp(odds(rng), h.low, h.high));
      put(d, m, v);
    }
}

void draw(const Sawtooth& s, std::initializer_list<int> machines, uint32_t first, uint32_t last,
          const PutValue& put) {
  for (int m : machines)
    for (uint32_t d = first; d <= last; ++d) {
      const bool holiday = s.holiday_every != 0 && d % s.holiday_every == 0;
      // 64-bit, so large days do not wrap. With the defaults, day 10 on machine 5 gives 370 % 300
      // = 70, hence 220.
      const int64_t tooth = (int64_t{d} * s.step + int64_t{m} * s.shift) % s.span;
      put(d, m, holiday ? store::holiday : static_cast<int16_t>(s.base + m * s.rise + tooth));
    }
}

std::string noise(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::mt19937 rng(seed);
  for (char& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

}  // namespace lumitest
