#include "platform/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/cores.h"

namespace platform {
namespace {

// Each item writes its own plain (not atomic) slot on whichever thread
// takes it, and the caller reads them all afterwards: under
// ThreadSanitizer this shows that the end of the work happens before
// parallel_for returns.
TEST(ThreadPool, ParallelForRunsEveryItemOnceAndTicksOnTheCaller) {
  const std::thread::id caller = std::this_thread::get_id();
  for (unsigned threads : {1u, 3u, 0u, 64u}) {
    for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{1000}}) {
      std::vector<int> seen(n, 0);
      std::atomic<int> calls{0};
      int ticks = 0;
      bool ticked_elsewhere = false;
      parallel_for(
          n, threads,
          [&](size_t i) {
            seen[i] += static_cast<int>(i) + 1;
            ++calls;
          },
          [&] {
            ++ticks;
            ticked_elsewhere |= std::this_thread::get_id() != caller;
          });
      for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(seen[i], static_cast<int>(i) + 1) << threads << " " << n << " " << i;
      EXPECT_EQ(calls.load(), static_cast<int>(n));
      EXPECT_GE(ticks, 1);
      EXPECT_FALSE(ticked_elsewhere);
    }
  }
}

TEST(ThreadPool, AFailureStopsTheRestAndComesBack) {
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

// When every thread fails at once, one failure comes back, whole, and
// every thread has ended before it does.
TEST(ThreadPool, OneOfSeveralFailuresComesBackAfterEveryThreadHasEnded) {
  for (unsigned threads : {1u, 2u, 8u}) {
    std::atomic<unsigned> started{0}, ended{0};
    ThreadPool pool(threads, [&] {
      const unsigned me = started++;
      while (started.load() < threads) std::this_thread::yield();
      ++ended;
      throw std::runtime_error("thread " + std::to_string(me));
    });
    ASSERT_EQ(pool.size(), threads);
    try {
      pool.join();
      ADD_FAILURE() << "no failure came back on " << threads << " threads";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("thread ", 0), 0u) << e.what();
    }
    EXPECT_EQ(ended.load(), threads);
    // Thrown once: a second join has nothing more to say.
    EXPECT_NO_THROW(pool.join());
  }
}

// A pool of no threads does the work on the caller, once, at the first join.
TEST(ThreadPool, NoThreadsMeansTheWorkRunsOnTheCallerOnce) {
  const std::thread::id caller = std::this_thread::get_id();
  int runs = 0;
  bool here = false;
  ThreadPool pool(0, [&] {
    ++runs;
    here = std::this_thread::get_id() == caller;
  });
  EXPECT_EQ(pool.size(), 0u);
  EXPECT_EQ(runs, 0);
  pool.join();
  pool.join();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(here);

  ThreadPool failing(0, [] { throw std::logic_error("here"); });
  EXPECT_THROW(failing.join(), std::logic_error);
}

// A pool let go without join() waits for its threads, and a failure no one
// asked for ends nothing.
TEST(ThreadPool, ThePoolWaitsForItsThreadsWhenLetGo) {
  std::atomic<int> done{0};
  {
    ThreadPool pool(4, [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ++done;
      throw std::runtime_error("unasked");
    });
  }
  EXPECT_EQ(done.load(), 4);
}

TEST(ThreadPool, ThreadCountIsTheRequestOrEveryCore) {
  EXPECT_EQ(thread_count(0), cores());
  for (unsigned n : {1u, 3u, 100u}) EXPECT_EQ(thread_count(n), n);
}

}  // namespace
}  // namespace platform
