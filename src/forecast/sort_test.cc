#include "forecast/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "store/datafile.h"

namespace forecast {
namespace {

// The sort's steps one by one, on a byte image of the candidate file with
// a seek before every read and write, and no early stop: the tests' own
// reference for the order the engine's sort leaves.
struct Model {
  std::vector<unsigned char> file;

  explicit Model(const std::vector<Candidate>& r) : file(r.size() * 8) {
    for (size_t n = 0; n < r.size(); ++n) memcpy(&file[n * 8], &r[n], 8);
  }
  Candidate read(int32_t n) const {
    Candidate x;
    memcpy(&x, &file[size_t(n) * 8], 8);
    return x;
  }
  void write(int32_t n, const Candidate& x) { memcpy(&file[size_t(n) * 8], &x, 8); }
  void swap(int32_t i, int32_t j) {
    Candidate x = read(i);
    Candidate y = read(j);
    write(i, y);
    write(j, x);
  }
  void quicksort(uint32_t max) {
    std::vector<int32_t> u(max + 2), k(max + 2);  // deep enough for any nesting
    int32_t l = 0, sp = 1;
    u[1] = int32_t(max) - 1;
  step2:
    while (l < u[sp]) {
      swap(l, (l + u[sp]) / 2);
      Candidate c = read(l);
      int32_t j = l;
      for (int32_t i = l + 1; i <= u[sp]; ++i) {
        Candidate d = read(i);
        if (c.score > d.score) {
          j = j + 1;
          swap(j, i);
        }
      }
      swap(l, j);
      k[sp] = j;
      sp = sp + 1;
      u[sp] = j - 1;
    }
    sp = sp - 1;
    if (sp == 0) return;
    l = k[sp] + 1;
    goto step2;
  }
  std::vector<Candidate> records() const {
    std::vector<Candidate> r(file.size() / 8);
    for (size_t n = 0; n < r.size(); ++n) r[n] = read(int32_t(n));
    return r;
  }
};
static_assert(sizeof(Candidate) == 8, "a candidate is 8 bytes in the model's file");

// The whole sort of `r`, by the model.
std::vector<Candidate> quicksort(const std::vector<Candidate>& r) {
  Model m(r);
  m.quicksort(uint32_t(r.size()));
  return m.records();
}

// Candidates named by their start day 0, 1, 2, ..., scores by `keys`.
std::vector<Candidate> records(const std::vector<int16_t>& keys) {
  std::vector<Candidate> r;
  for (size_t n = 0; n < keys.size(); ++n) r.push_back({uint32_t(n), keys[n], int16_t(n)});
  return r;
}
std::string order(const std::vector<Candidate>& r, size_t count) {
  std::string s;
  for (size_t n = 0; n < count && n < r.size(); ++n) s += char('A' + r[n].start);
  return s;
}

// The rows the engine's sort gives for windows with scores `keys`, start
// days 0, 1, 2, ... and following values equal to them, except where
// `unknown` says the following value is not known.
std::vector<Candidate> best_rows(const std::vector<int16_t>& keys,
                                 const std::vector<bool>& unknown = {}) {
  std::vector<int16_t> following(keys.size());
  std::vector<uint32_t> starts(keys.size());
  for (size_t n = 0; n < keys.size(); ++n) {
    following[n] = n < unknown.size() && unknown[n] ? store::no_entry : int16_t(n);
    starts[n] = uint32_t(n);
  }
  std::vector<Candidate> out;
  const int32_t count = sort_best(keys.data(), following.data(), starts.data(), keys.size(), out);
  EXPECT_EQ(size_t(count), keys.size() - size_t(std::count(unknown.begin(), unknown.end(), true)));
  return out;
}

TEST(Sort, OrderOfEqualAndDescendingKeys) {
  struct Case {
    std::vector<int16_t> keys;
    std::string want;  // records named A, B, C, ... in their first order
  } cases[] = {
      {{}, ""},
      {{5}, "A"},
      {{5, 5}, "AB"},
      {{5, 4}, "BA"},
      {{4, 5}, "AB"},
      {{7, 7, 7, 7}, "BCAD"},
      {{7, 7, 7, 7, 7}, "CADBE"},
      {{40, 30, 20, 10}, "DCBA"},
      {{1069, 1069, 1089, 110}, "DBAC"},  // the pattern search's worked example
  };
  for (const Case& c : cases) {
    EXPECT_EQ(order(quicksort(records(c.keys)), c.keys.size()), c.want) << "model";
    EXPECT_EQ(order(best_rows(c.keys), c.keys.size()), c.want);
  }
}

// The engine's rows against the first fifteen of the model's whole sort,
// with every following value known, and with some not: those windows are
// no candidates at all.
void expect_like_model(const std::vector<int16_t>& keys, const char* what) {
  for (int every : {0, 3}) {
    std::vector<bool> unknown(keys.size());
    std::vector<Candidate> known;
    for (size_t n = 0; n < keys.size(); ++n) {
      unknown[n] = every && n % every == 1;
      if (!unknown[n]) known.push_back({uint32_t(n), keys[n], int16_t(n)});
    }
    const std::vector<Candidate> want = quicksort(known);
    const std::vector<Candidate> got = best_rows(keys, unknown);
    ASSERT_EQ(got.size(), std::min(want.size(), size_t(best))) << what;
    for (size_t n = 0; n < got.size(); ++n) {
      ASSERT_EQ(got[n].start, want[n].start) << what << " at " << n << ", every " << every;
      ASSERT_EQ(got[n].score, want[n].score) << what << " at " << n << ", every " << every;
      ASSERT_EQ(got[n].following, want[n].following) << what << " at " << n;
    }
  }
}

TEST(Sort, SameAsTheStepsOnLongAndRandomRuns) {
  std::mt19937 rng(4);
  auto keys = [&](size_t n, int lo, int hi) {
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<int16_t> k(n);
    for (int16_t& x : k) x = int16_t(d(rng));
    return k;
  };
  expect_like_model(std::vector<int16_t>(3000, 0), "3000 equal keys");
  std::vector<int16_t> mixed = keys(4000, 0, 2);
  for (size_t n = 500; n < 3500; ++n) mixed[n] = 1;
  expect_like_model(mixed, "a long run of equal keys among few others");
  for (size_t n : {2, 3, 15, 16, 17, 40, 1000, 20000}) {
    expect_like_model(keys(n, 0, 32767), "random keys");
    expect_like_model(keys(n, 0, 5), "random keys, many equal");
  }
  std::vector<int16_t> down(5000);
  for (size_t n = 0; n < down.size(); ++n) down[n] = int16_t(5000 - n);
  expect_like_model(down, "descending keys");
}

// Every candidate of a column by the definition alone, in order of start
// day: each start day 0 .. today - k that is no holiday, whose window of k
// days that are no holiday and then a following day that is none either
// lie in the column, with the following value known. Its score is the sum
// of each day's distance from the pattern (999 for a day without an
// entry), held at 32767.
std::vector<Candidate> by_definition(const std::vector<int16_t>& col, uint32_t today, int16_t k,
                                     const int16_t* recent) {
  std::vector<Candidate> out;
  for (uint32_t start = 0; uint64_t{start} + k <= today && start < col.size(); ++start) {
    if (col[start] == store::holiday) continue;
    int64_t sum = 0;
    int16_t pos = 0;
    size_t d = start;
    for (; d < col.size() && pos < k; ++d) {
      if (col[d] == store::holiday) continue;
      sum += col[d] == store::no_entry ? no_entry_score
                                       : std::abs(int64_t{col[d]} - recent[k - 1 - pos]);
      ++pos;
    }
    while (d < col.size() && col[d] == store::holiday) ++d;
    if (pos < k || d >= col.size() || col[d] == store::no_entry) continue;
    out.push_back({start, int16_t(std::min<int64_t>(sum, 32767)), col[d]});
  }
  return out;
}

// The rows the search hands the report, against every candidate by the
// definition sorted to the end by the model: on columns whose windows tie
// often, with holidays, days without an entry and values below -1 in
// among them, and as few candidates as make the first step's shortcut
// give way to the whole sort.
TEST(Sort, BestRowsAsTheWholeSortLeavesThem) {
  std::mt19937 rng(11);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  for (int trial = 0; trial < 3000; ++trial) {
    const size_t len = size_t(pick(4) == 0 ? pick(40) : pick(2500));
    const int spread = pick(3) == 0 ? 1 : pick(2) ? 4 : 300;  // one value, few, many
    const int holidays = pick(4), gaps = pick(3);
    std::vector<int16_t> col(len);
    for (size_t d = 0; d < len; ++d) {
      int16_t v = int16_t(150 + pick(spread));
      if (holidays && d % 7 == size_t(holidays)) v = 0;
      if (pick(20) < gaps) v = -1;
      if (pick(500) == 0) v = int16_t(-2 - pick(100));
      col[d] = v;
    }
    const int16_t k = int16_t(1 + pick(maxdays));
    const uint32_t today = len ? uint32_t(pick(int(len) + 3)) : uint32_t(pick(3));
    const uint32_t i = today ? uint32_t(pick(int(today) + 1)) : 0;

    Search s;
    search(col, i, k, today, s);
    const std::vector<Candidate> all = quicksort(by_definition(col, today, k, s.recent));
    ASSERT_EQ(s.count, int32_t(all.size())) << "trial " << trial;
    const size_t rows = std::min<size_t>(all.size(), size_t(best));
    ASSERT_GE(s.candidates.size(), rows) << "trial " << trial;
    for (size_t r = 0; r < rows; ++r) {
      ASSERT_EQ(s.candidates[r].start, all[r].start) << "trial " << trial << " row " << r;
      ASSERT_EQ(s.candidates[r].score, all[r].score) << "trial " << trial << " row " << r;
      ASSERT_EQ(s.candidates[r].following, all[r].following) << "trial " << trial << " row " << r;
    }
  }
}

}  // namespace
}  // namespace forecast
