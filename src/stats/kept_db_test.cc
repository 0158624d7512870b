#include "stats/kept_db.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

namespace stats {
namespace {

TEST(KeptDb, NamedAfterTheDataFile) {
  struct Case {
    const char *data, *db;
  } cases[] = {
      {"LUMI.DAT", "LUMI.DB"},
      {"/a/b/LUMI.DAT", "/a/b/LUMI.DB"},
      {"/a.b/data", "/a.b/data.DB"},
      {"/x/.hidden", "/x/.hidden.DB"},
      {"/x/old.tar.DAT", "/x/old.tar.DB"},
  };
  for (const Case& c : cases) EXPECT_EQ(kept_db_path(c.data), c.db) << c.data;
}

// Pairs are filled only where they agree with the day's odds and fall
// within the histories given.
TEST(KeptDb, FillsTheDaysWhosePairsAgree) {
  char dir[] = "/tmp/kept_db_test-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string data = std::string(dir) + "/LUMI.DAT";
  struct Case {
    KeptPair pair;
    int16_t odds;  // the day's value in the history
    bool filled;
  } cases[] = {
      {{3, 0, 300, 2}, 150, true},   {{4, 0, 301, 2}, 151, true},   // halves up
      {{5, 0, 299, 2}, 151, false},  {{6, 1, 5000, 0}, -1, true},   // played, no big hit
      {{7, 1, 5000, 0}, 0, false},   {{8, 1, 0, 0}, -1, false},     // nothing played
      {{9, 1, 400, 4}, -1, false},   {{2, 2, 100, 1}, 100, false},  // machine 2 not given
      {{20, 0, 100, 1}, 100, false},                                // past the history
  };
  std::vector<KeptPair> pairs;
  for (const Case& c : cases) pairs.push_back(c.pair);
  ASSERT_TRUE(keep_pairs(data, pairs).is_ok());
  std::vector<History> h(2, History(10));
  for (const Case& c : cases)
    if (c.pair.machine < 2 && c.pair.day < 10) h[c.pair.machine][c.pair.day].odds = c.odds;
  ASSERT_TRUE(fill_kept_pairs(data, h).is_ok());
  for (const Case& c : cases) {
    if (c.pair.machine >= 2 || c.pair.day >= 10) continue;
    const Day& d = h[c.pair.machine][c.pair.day];
    EXPECT_EQ(d.has_pair(), c.filled) << c.pair.day << " " << c.pair.machine;
    if (c.filled) {
      EXPECT_EQ(d.spins, c.pair.spins);
      EXPECT_EQ(d.hits, c.pair.hits);
    }
  }
  // A pair given again replaces the one kept.
  ASSERT_TRUE(keep_pairs(data, std::vector<KeptPair>{{3, 0, 450, 3}}).is_ok());
  std::vector<KeptPair> all;
  ASSERT_TRUE(read_kept_pairs(data, all).is_ok());
  EXPECT_EQ(all.size(), std::size(cases));
  EXPECT_EQ(all.front(), (KeptPair{2, 2, 100, 1}));
  EXPECT_EQ(all[1], (KeptPair{3, 0, 450, 3}));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace stats
