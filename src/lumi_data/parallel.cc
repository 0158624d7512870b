/*
 * Workers draw item numbers from one atomic counter until it reaches n, while the caller waits on
 * a condition variable and calls tick. The mutex guards the count of running workers and the first
 * exception, which the caller rethrows only after joining the threads.
 */
#include "lumi_data/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/cores.h"

namespace lumi_data {

unsigned thread_count(unsigned threads) {
  if (threads > 0) return threads;
  return platform::cores();
}

void parallel_for(size_t n, unsigned threads, const std::function<void(size_t)>& fn,
                  const std::function<void()>& tick, unsigned every_ms) {
  std::atomic<size_t> next{0};
  std::mutex mu;
  std::condition_variable done;
  size_t running = 0;
  std::exception_ptr failure;

  auto work = [&] {
    try {
      for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) fn(i);
    } catch (...) {
      std::lock_guard<std::mutex> g(mu);
      if (!failure) failure = std::current_exception();
      next.store(n);  // the others stop at their next item
    }
    std::lock_guard<std::mutex> g(mu);
    if (--running == 0) done.notify_all();
  };

  // Three items on eight threads start three; no items still start one, which finds nothing and
  // ends.
  const size_t t = std::min<size_t>(thread_count(threads), std::max<size_t>(n, 1));
  if (t > 1) platform::roomy_thread_heaps();
  std::vector<std::thread> pool;
  pool.reserve(t);
  for (size_t i = 0; i < t; ++i) {
    {
      std::lock_guard<std::mutex> g(mu);
      // Counted before the thread starts, as a quick worker would otherwise take the count below
      // 0.
      ++running;
    }
    try {
      pool.emplace_back(work);
    } catch (...) {  // no more threads to be had: those there are do the work
      std::lock_guard<std::mutex> g(mu);
      --running;
      break;
    }
  }
  if (pool.empty()) {
    running = 1;
    work();
  }
  {
    std::unique_lock<std::mutex> lk(mu);
    while (!done.wait_for(lk, std::chrono::milliseconds(every_ms), [&] { return running == 0; })) {
      if (tick) {
        // Unlocked during tick, since a worker needs the mutex to finish.
        lk.unlock();
        tick();
        lk.lock();
      }
    }
  }
  for (std::thread& th : pool) th.join();
  if (tick) tick();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace lumi_data
