// Threads that share out one piece of work, and hand back what they throw.
// Every part of the programs that works on several cores starts its
// threads here, so there is one way a failure on a thread reaches the
// thread that waits for the work.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

/// The number of threads `threads` asks for: itself, or one per core for 0.
unsigned thread_count(unsigned threads);

/// Up to a given number of threads, each running the same function once;
/// the function shares the work out itself (a shared counter, say). What
/// it throws on a thread is caught there, and the first such failure is
/// thrown again by join() once every thread has ended.
class ThreadPool {
 public:
  /// Starts up to `threads` threads running `work`. Fewer start when the
  /// system gives no more (size() says how many, perhaps none); join()
  /// then runs `work` on the calling thread.
  ThreadPool(unsigned threads, std::function<void()> work);
  /// Joins the threads still running; a failure join() has not thrown
  /// again is dropped, as a destructor cannot throw.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  /// The threads started.
  size_t size() const { return threads_.size(); }
  /// Waits for every thread to end, meanwhile calling `tick` (when given)
  /// on the calling thread about every `every_ms` milliseconds and once
  /// more at the end; then throws the first failure again, if there was
  /// one. When no thread could start, runs the work here first (once,
  /// however often join() is called).
  void join(const std::function<void()>& tick = {}, unsigned every_ms = 200);

 private:
  void run();  // one thread's life: the work, its failure kept

  std::function<void()> work_;
  std::mutex mu_;
  std::condition_variable ended_;
  size_t running_ = 0;
  bool ran_here_ = false;  // the work, run by join() for want of threads
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
};

/// Runs fn(0) .. fn(n-1), each once, on thread_count(threads) threads
/// (no more than there are items); the calling thread only calls `tick`,
/// as ThreadPool::join does. An exception from fn stops the items not yet
/// begun and is thrown here once every thread has stopped.
void parallel_for(size_t n, unsigned threads, const std::function<void(size_t)>& fn,
                  const std::function<void()>& tick = {}, unsigned every_ms = 200);

}  // namespace platform
