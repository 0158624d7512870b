#include "lumi_data/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace lumi_data {
namespace {

TEST(Parallel, EveryItemOnce) {
  for (unsigned threads : {1u, 3u, 0u}) {
    for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{1000}}) {
      std::vector<std::atomic<int>> seen(n);
      int ticks = 0;
      parallel_for(
          n, threads, [&](size_t i) { ++seen[i]; }, [&] { ++ticks; });
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(seen[i], 1) << threads << " " << n << " " << i;
      EXPECT_GE(ticks, 1);
    }
  }
}

TEST(Parallel, AFailureStopsTheRestAndComesBack) {
  std::atomic<int> ran{0};
  EXPECT_THROW(parallel_for(100000, 4,
                            [&](size_t i) {
                              ++ran;
                              if (i == 10) throw std::runtime_error("item 10");
                            }),
               std::runtime_error);
  EXPECT_LT(ran.load(), 100000);
}

}  // namespace
}  // namespace lumi_data
