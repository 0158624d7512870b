// Generated histories of odds, for the tests and the benchmarks alike: a
// few named shapes, each handing its values to `put(day, machine, value)`
// so that it fills a data file's bytes, a store::Image or a column just
// the same. The same values at every run.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

namespace lumitest {

using PutValue = std::function<void(uint32_t day, int machine, int16_t value)>;

/// Every machine on days 0 .. `days` - 1, drawn at random: a weekly
/// holiday (day % 7 == 3), about one day in 25 without an entry, values
/// around 1/300 held between `low` and `high`.
struct RandomHistory {
  unsigned seed;
  double low, high;
  int constant = -1;  // a machine holding 300 every day (every window ties), or none
};
void draw(const RandomHistory& h, uint32_t days, const PutValue& put);

/// A few machines on the days `first` .. `last` (both included), each
/// value base + machine * rise + (day * step + machine * shift) % span: a
/// saw of small teeth, reproducible without a random generator; a holiday
/// (0) on the days divisible by `holiday_every`, when that is not 0.
struct Sawtooth {
  int base = 150, step = 37, span = 300, shift = 0, rise = 0;
  uint32_t holiday_every = 0;
};
void draw(const Sawtooth& s, std::initializer_list<int> machines, uint32_t first, uint32_t last,
          const PutValue& put);

/// `size` bytes of noise: no data file at all.
std::string noise(size_t size, unsigned seed);

}  // namespace lumitest
