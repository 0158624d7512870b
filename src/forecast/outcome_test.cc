/*
 * Checks the forecast row's numbers as values, without the report text. A table of candidate lists
 * feeds outcome() directly, and a second test starts from raw day values and passes through
 * search() first, covering both overloads.
 */
#include "forecast/outcome.h"

#include <gtest/gtest.h>

#include <vector>

namespace forecast {
namespace {

TEST(Outcome, ForecastRowNumbers) {
  // At period 1 a score of 5000 gives reliability 0, while the sixteenth candidate's score of 0
  // would give 100 and a value of 200 if it were read.
  std::vector<Candidate> sixteen(15, Candidate{0, 5000, 400});
  sixteen.push_back({0, 0, 200});
  struct Case {
    const char* what;
    std::vector<Candidate> cands;
    int16_t j;
    int16_t shown, reliable;
    std::optional<int32_t> value;
    float mean;
    std::optional<float> best;
  } cases[] = {
      {"worked example: one reliable row",
       {{5, 110, 310}, {3, 1069, 260}, {2, 1069, 280}, {4, 1089, 240}},
       3,
       4,
       1,
       310,
       65.0397f,
       65.0397f},
      {"no candidate", {}, 7, 0, 0, std::nullopt, 0, std::nullopt},
      {"the remainder drops; exactly at the threshold is not reliable",
       {{0, 0, 300}, {1, 24, 301}, {2, 25, 5000}},
       1,
       3,
       2,
       300,
       75.5051f,
       100.0f},
      {"no row reliable: the best row's reliability is still there",
       {{0, 196, 300}, {1, 400, 250}},
       7,
       2,
       0,
       std::nullopt,
       0,
       80.0f},
      {"the mean is kept above 999 and past 16 bits of sum",
       {{0, 0, 5000},
        {1, 0, 5000},
        {2, 0, 5000},
        {3, 0, 5000},
        {4, 0, 5000},
        {5, 0, 5000},
        {6, 0, 6000}},
       2,
       7,
       7,
       5142,
       100.0f,
       100.0f},
      {"a sixteenth candidate neither shows nor counts", sixteen, 1, 15, 0, std::nullopt, 0, 0.0f},
  };
  for (const Case& c : cases) {
    Outcome o = outcome(c.cands, c.j, static_cast<int32_t>(c.cands.size()));
    EXPECT_EQ(o.shown, c.shown) << c.what;
    EXPECT_EQ(o.reliable, c.reliable) << c.what;
    EXPECT_EQ(o.value, c.value) << c.what;
    EXPECT_NEAR(o.mean, c.mean, 0.0001) << c.what;
    // Stops the test on a mismatch, because o.best is dereferenced below whenever c.best is set.
    ASSERT_EQ(o.best.has_value(), c.best.has_value()) << c.what;
    if (c.best) {
      EXPECT_NEAR(*o.best, *c.best, 0.0001) << c.what;
    }
  }
}

TEST(Outcome, FromASearch) {
  const std::vector<int16_t> col = {200, 0, 250, 300, -1, 280, 260, 240, 0, 310, -1};
  Search s;
  // Day 8 is a holiday, so the pattern is 310, 240, 260, newest first. The window from day 5
  // scores |280-260| + |260-240| + |240-310| = 110.
  search(col, 9, 3, 9, s);
  Outcome o = outcome(s);
  EXPECT_EQ(o.shown, 4);
  EXPECT_EQ(o.value, 310);
  // Exact equality works here: with one reliable row the mean is that row's own float.
  EXPECT_EQ(o.mean, reliability(3, 110));
}

}  // namespace
}  // namespace forecast
