#include "platform/thread_pool.h"

// The clock comes through <condition_variable>: <chrono> itself holds a
// character that the Shift-JIS build of the texts cannot take.
#include <algorithm>
#include <atomic>
#include <utility>

#include "platform/cores.h"

namespace platform {

unsigned thread_count(unsigned threads) {
  if (threads > 0) return threads;
  return cores();
}

ThreadPool::ThreadPool(unsigned threads, std::function<void()> work) : work_(std::move(work)) {
  // Threads that each take some megabytes of scratch start better with
  // room in their heaps; one thread alone beside an idle caller needs none.
  if (threads > 1) roomy_thread_heaps();
  threads_.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) {
    {
      std::lock_guard<std::mutex> g(mu_);
      ++running_;
    }
    try {
      threads_.emplace_back([this] { run(); });
    } catch (...) {  // no more threads to be had: those there are do the work
      std::lock_guard<std::mutex> g(mu_);
      --running_;
      break;
    }
  }
}

ThreadPool::~ThreadPool() {
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
}

void ThreadPool::run() {
  std::exception_ptr failed;
  try {
    work_();
  } catch (...) {
    failed = std::current_exception();
  }
  std::lock_guard<std::mutex> g(mu_);
  if (failed && !failure_) failure_ = failed;
  if (--running_ == 0) ended_.notify_all();
}

void ThreadPool::join(const std::function<void()>& tick, unsigned every_ms) {
  if (threads_.empty() && !ran_here_) {
    ran_here_ = true;
    {
      std::lock_guard<std::mutex> g(mu_);
      ++running_;
    }
    run();
  }
  {
    std::unique_lock<std::mutex> lk(mu_);
    while (
        !ended_.wait_for(lk, std::chrono::milliseconds(every_ms), [&] { return running_ == 0; })) {
      if (tick) {
        lk.unlock();
        tick();
        lk.lock();
      }
    }
  }
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  if (tick) tick();
  if (std::exception_ptr failed = std::exchange(failure_, nullptr)) std::rethrow_exception(failed);
}

void parallel_for(size_t n, unsigned threads, const std::function<void(size_t)>& fn,
                  const std::function<void()>& tick, unsigned every_ms) {
  // A shared counter hands the next item to whichever thread is free,
  // which balances items of unequal cost as well as a task scheduler would.
  std::atomic<size_t> next{0};
  const auto count =
      static_cast<unsigned>(std::min<size_t>(thread_count(threads), std::max<size_t>(n, 1)));
  ThreadPool pool(count, [&] {
    try {
      for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) fn(i);
    } catch (...) {
      next.store(n);  // the others stop at their next item
      throw;
    }
  });
  pool.join(tick, every_ms);
}

}  // namespace platform
