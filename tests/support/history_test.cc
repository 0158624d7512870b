// The generated histories: the shapes their comments promise, the same at
// every run.
#include "history.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

namespace lumitest {
namespace {

using Values = std::map<std::pair<uint32_t, int>, int16_t>;

// Keyed by day and machine, so a cell put twice counts once and the size tells how many different
// cells were filled.
Values collect(const std::function<void(const PutValue&)>& draw_into) {
  Values v;
  draw_into([&](uint32_t d, int m, int16_t x) { v[{d, m}] = x; });
  return v;
}

// The wanted values are written as the formula's own steps: on day 19 the step of 37 gives 703,
// 703 % 300 is 103, and the base of 150 makes it 253.
TEST(History, SawtoothValues) {
  struct Case {
    Sawtooth shape;
    uint32_t day;
    int machine;
    int16_t want;
  } cases[] = {
      {{}, 10, 5, 150 + 370 % 300},
      {{.shift = 53}, 10, 2, 150 + (370 + 106) % 300},
      {{.holiday_every = 9}, 18, 5, 0},
      {{.holiday_every = 9}, 19, 5, 150 + 703 % 300},
      {{.base = 100, .step = 1, .span = 50, .rise = 1}, 77, 4, 100 + 4 + 77 % 50},
  };
  for (const Case& c : cases) {
    Values v = collect(
        [&](const PutValue& put) { draw(c.shape, {c.machine}, c.day - 3, c.day + 3, put); });
    EXPECT_EQ(v.size(), 7u);  // both ends included
    // at() throws when the cell was never put, so a missing day cannot pass as 0.
    EXPECT_EQ(v.at({c.day, c.machine}), c.want) << c.day;
  }
}

TEST(History, RandomHistoryRepeatsAndKeepsItsShape) {
  const RandomHistory h{7, 150, 450, 65};
  Values a = collect([&](const PutValue& put) { draw(h, 100, put); });
  EXPECT_EQ(a, collect([&](const PutValue& put) { draw(h, 100, put); }));
  EXPECT_NE(a, collect([&](const PutValue& put) { draw(RandomHistory{8, 150, 450}, 100, put); }));
  ASSERT_EQ(a.size(), 100u * 66);
  int blanks = 0;
  for (const auto& [at, v] : a) {
    const auto [day, machine] = at;
    // Tested first, as in draw: the constant machine holds 300 even on a holiday such as day 3.
    if (machine == 65)
      EXPECT_EQ(v, 300);
    else if (day % 7 == 3)
      EXPECT_EQ(v, 0);
    else if (v == -1)
      ++blanks;
    else
      EXPECT_TRUE(v >= 150 && v <= 450) << v;
  }
  EXPECT_GT(blanks, 0);
  // Of 100 days 14 are holidays, which leaves 86 * 65 = 5590 drawn cells and about 224 blanks,
  // well below the limit of 650.
  EXPECT_LT(blanks, 100 * 65 / 10);  // about one in 25
}

TEST(History, NoiseRepeats) {
  EXPECT_EQ(noise(1000, 20), noise(1000, 20));
  EXPECT_NE(noise(1000, 20), noise(1000, 21));
}

}  // namespace
}  // namespace lumitest
