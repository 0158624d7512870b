#include "forecast/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace forecast {
namespace {

// The sort's steps one by one, on a byte image of the candidate file with
// a seek before every read and write, and no early stop.
struct Model {
  std::vector<unsigned char> file;

  explicit Model(const std::vector<str2>& r) : file(r.size() * 8) {
    for (size_t n = 0; n < r.size(); ++n) memcpy(&file[n * 8], &r[n], 8);
  }
  str2 read(int32_t n) const {
    str2 x;
    memcpy(&x, &file[size_t(n) * 8], 8);
    return x;
  }
  void write(int32_t n, const str2& x) { memcpy(&file[size_t(n) * 8], &x, 8); }
  void swap(int32_t i, int32_t j) {
    str2 x = read(i);
    str2 y = read(j);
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
      str2 c = read(l);
      int32_t j = l;
      for (int32_t i = l + 1; i <= u[sp]; ++i) {
        str2 d = read(i);
        if (c.sub > d.sub) {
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
  std::vector<str2> records() const {
    std::vector<str2> r(file.size() / 8);
    for (size_t n = 0; n < r.size(); ++n) r[n] = read(int32_t(n));
    return r;
  }
};

// Records named by their `rec`, keys by `sub`.
std::vector<str2> records(const std::vector<int16_t>& keys) {
  std::vector<str2> r;
  for (size_t n = 0; n < keys.size(); ++n) r.push_back({uint32_t(n), keys[n], int16_t(n)});
  return r;
}
std::string order(const std::vector<str2>& r, size_t count) {
  std::string s;
  for (size_t n = 0; n < count && n < r.size(); ++n) s += char('A' + r[n].rec);
  return s;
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
    std::vector<str2> r = records(c.keys);
    quicksort(r, uint32_t(r.size()));
    EXPECT_EQ(order(r, r.size()), c.want);
    Model m(records(c.keys));
    m.quicksort(uint32_t(c.keys.size()));
    EXPECT_EQ(order(m.records(), c.keys.size()), c.want) << "model";
  }
}

void expect_like_model(const std::vector<int16_t>& keys, const char* what) {
  Model m(records(keys));
  m.quicksort(uint32_t(keys.size()));
  std::vector<str2> want = m.records();

  std::vector<str2> full = records(keys);
  quicksort(full, uint32_t(full.size()));
  std::vector<str2> early = records(keys);
  quicksort(early, uint32_t(early.size()), best);

  for (size_t n = 0; n < keys.size(); ++n) {
    ASSERT_EQ(full[n].rec, want[n].rec) << what << " at " << n;
    if (n < size_t(best)) {
      ASSERT_EQ(early[n].rec, want[n].rec) << what << ", early stop, at " << n;
    }
  }
  // After an early stop every record is still there once.
  std::vector<bool> seen(keys.size());
  for (const str2& r : early) {
    ASSERT_LT(r.rec, keys.size()) << what;
    ASSERT_FALSE(seen[r.rec]) << what;
    seen[r.rec] = true;
    ASSERT_EQ(r.sub, keys[r.rec]) << what;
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

// The rows the search hands the report, against every candidate sorted to
// the end: on columns whose windows tie often, with holidays, days without
// an entry and values below -1 in among them, and as few candidates as
// make the first step's shortcut give way to the whole sort.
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
    std::vector<str2> all;
    scan(col, today, k, s.cmp, all);
    ASSERT_EQ(s.max, int32_t(all.size())) << "trial " << trial;
    quicksort(all, uint32_t(all.size()));
    const size_t rows = std::min<size_t>(all.size(), size_t(best));
    ASSERT_GE(s.cands.size(), rows) << "trial " << trial;
    for (size_t r = 0; r < rows; ++r) {
      ASSERT_EQ(s.cands[r].rec, all[r].rec) << "trial " << trial << " row " << r;
      ASSERT_EQ(s.cands[r].sub, all[r].sub) << "trial " << trial << " row " << r;
      ASSERT_EQ(s.cands[r].odds, all[r].odds) << "trial " << trial << " row " << r;
    }
  }
}

}  // namespace
}  // namespace forecast
