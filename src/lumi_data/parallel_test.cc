#include "lumi_data/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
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
  std::atomic<bool> failing{false};
  // Later items wait for the failing one and then take a while each, so the
  // other threads cannot run through all of them before the failure is
  // seen, however the threads happen to be scheduled.
  EXPECT_THROW(parallel_for(100000, 4,
                            [&](size_t i) {
                              ++ran;
                              if (i == 10) {
                                failing = true;
                                throw std::runtime_error("item 10");
                              }
                              if (i > 10) {
                                while (!failing) std::this_thread::yield();
                                std::this_thread::sleep_for(std::chrono::microseconds(100));
                              }
                            }),
               std::runtime_error);
  EXPECT_LT(ran.load(), 100000);
}

}  // namespace
}  // namespace lumi_data
