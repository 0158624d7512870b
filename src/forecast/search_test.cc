/*
 * Tests the pattern search in stages on columns small enough to work out by hand. For each table
 * case, pattern fills a buffer that scan then scores the windows against, so a mismatch shows up
 * before sorting can hide it. A randomised test compares score with a plain 64-bit sum, and the
 * last test runs the whole search on the first case's column, where the sort's order of equal
 * scores counts too.
 */
#include "forecast/search.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "store/datafile.h"

namespace forecast {

// This operator and PrintTo stand in forecast itself, not in the unnamed namespace, because gtest
// finds them by argument-dependent lookup through Candidate.
bool operator==(const Candidate& x, const Candidate& y) {
  return x.start == y.start && x.score == y.score && x.following == y.following;
}
void PrintTo(const Candidate& c, std::ostream* os) {
  *os << "(" << c.start << ", " << c.score << ", " << c.following << ")";
}

namespace {

// Every window from start day 0 to `today` - k, scored by the engine's
// windows and scores: in order of start day, a candidate for each window
// whose following value is known.
std::vector<Candidate> scan(Column col, uint32_t today, int16_t k, const int16_t* cmp) {
  Entries e;
  const size_t n = windows(col, today, k, e);
  // Rounded up to whole blocks, so a last block written in full still has room; only the first n
  // scores are read.
  std::vector<int16_t> sc((n + block - 1) / block * block);
  score(e.values.data(), n, k, cmp, sc.data());
  std::vector<Candidate> out;
  for (size_t p = 0; p < n; ++p) {
    // The entries run on without the holidays, so the value k places after the window's first is
    // the following one, however many holidays lie between.
    int16_t following = e.values[p + k];
    if (following == store::no_entry) continue;
    out.push_back({e.days[p], sc[p], following});
  }
  return out;
}

// The column's length plays the data file's end.
struct Case {
  const char* what;
  std::vector<int16_t> col;
  uint32_t today, i;
  int16_t k;
  // Expected pattern, latest day first: holidays are skipped, while a day without an entry or
  // before the column's start gives 0.
  std::vector<int16_t> cmp;
  std::vector<Candidate> cands;  // in order of start day, before the sort
};

const std::vector<int16_t> kExample = {200, 0, 250, 300, -1, 280, 260, 240, 0, 310, -1};

// In the first case, start day 2 has the window 250, 300, -1 against 260, 240, 310: 10 + 60 + 999
// = 1069, followed by 280. Start day 0 drops out because its following value is -1, and day 1
// because it is a holiday.
TEST(Search, PatternAndCandidates) {
  const Case cases[] = {
      {"worked example: holidays on a start day, inside a window and before a following value",
       kExample,
       9,
       9,
       3,
       {310, 240, 260},
       {{2, 1069, 280}, {3, 1069, 260}, {4, 1089, 240}, {5, 110, 310}}},
      {"k = 1, a no-entry window scores 999",
       {100, 0, 120, -1, 130},
       4,
       4,
       1,
       {130},
       {{0, 30, 120}, {3, 999, 130}}},
      {"a sum past 32767 is held there; a value below -1 scores and follows",
       {30000, 30000, -5, 7, 9},
       4,
       4,
       2,
       {9, 7},
       {{0, 32767, -5}, {1, 30007, 7}, {2, 14, 9}}},
      {"no following value before the file ends",
       {100, 200, 0, 0},
       3,
       1,
       1,
       {200},
       {{0, 100, 200}}},
      {"a window that meets the file's end", {100, 0, 0}, 2, 2, 2, {100, 0}, {}},
      {"no entries at all", std::vector<int16_t>(20, -1), 19, 19, 7, {0, 0, 0, 0, 0, 0, 0}, {}},
      {"history shorter than the pattern, and no start day below k",
       {100, 0, -1, -1, -1},
       2,
       1,
       7,
       {100, 0, 0, 0, 0, 0, 0},
       {}},
      {"a past forecast day: the pattern's own window scores 999 per no-entry day",
       {50, 60, -1, 70, 80, 90},
       5,
       3,
       3,
       {70, 0, 60},
       {{0, 1069, 70}, {1, 999, 80}, {2, 1079, 90}}},
  };
  for (const Case& c : cases) {
    int16_t cmp[maxdays] = {};
    pattern(c.col, c.i, c.k, cmp);
    EXPECT_EQ(std::vector<int16_t>(cmp, cmp + c.k), c.cmp) << c.what;
    EXPECT_EQ(scan(c.col, c.today, c.k, cmp), c.cands) << c.what;
  }
}

// The scores against their definition, on values from every corner of the
// 16-bit range, where sums pass 32767 and 65535.
TEST(Search, ScoresHeldAt32767) {
  std::mt19937 rng(3);
  const int16_t corners[] = {-32768, -30000, -5, -2, -1, -1, 1, 2, 150, 300, 999, 16000, 32767};
  for (int16_t k = 1; k <= maxdays; ++k) {
    for (size_t n : {size_t{1}, size_t{31}, size_t{32}, size_t{77}}) {
      // The k extra values let even a window starting at the last place of the last block lie
      // inside the vector.
      std::vector<int16_t> w((n + block - 1) / block * block + k);
      for (int16_t& v : w)
        v = rng() % 3 ? corners[rng() % std::size(corners)] : int16_t(rng() % 500);
      int16_t cmp[maxdays];
      for (int16_t& c : cmp) c = corners[rng() % std::size(corners)];
      std::vector<int16_t> got(w.size());
      score(w.data(), n, k, cmp, got.data());
      for (size_t p = 0; p < n; ++p) {
        int64_t want = 0;
        for (int pos = 0; pos < k; ++pos) {
          int16_t v = w[p + pos];
          // The window runs from old to new and cmp from new to old, hence the reversed index. One
          // distance can reach 65535 (-32768 against 32767), so the sum is kept in 64 bits and
          // capped only in the comparison.
          want += v == -1 ? 999 : std::abs(int64_t{v} - cmp[k - 1 - pos]);
        }
        ASSERT_EQ(got[p], std::min<int64_t>(want, 32767)) << "k " << k << " n " << n << " p " << p;
      }
    }
  }
}

TEST(Search, WorkedExampleSorted) {
  Search s;
  search(kExample, 9, 3, 9, s);
  EXPECT_EQ(s.period, 3);
  EXPECT_EQ(s.count, 4);
  // Start days 3 and 2 tie at 1069, and 3 comes first: as the middle record it is the first pivot,
  // 5 moves before it, giving 5, 3, 4, 2, and the right part then becomes 2, 4.
  EXPECT_EQ(s.candidates, (std::vector<Candidate>{
                              {5, 110, 310}, {3, 1069, 260}, {2, 1069, 280}, {4, 1089, 240}}));
}

}  // namespace
}  // namespace forecast
