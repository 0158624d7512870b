// Work spread over the machine's cores with standard threads: a shared
// counter hands the next item to whichever thread is free, which balances
// items of unequal cost as well as a task scheduler would, and needs no
// library beyond the standard one.
#pragma once
#include <cstddef>
#include <functional>

namespace lumi_data {

/// The number of threads `threads` asks for: itself, or every core for 0.
unsigned thread_count(unsigned threads);

/// Runs fn(0) .. fn(n-1), each once, on thread_count(threads) threads.
/// Meanwhile the calling thread only calls `tick`, when given, about every
/// `every_ms` milliseconds, and once more at the end.
/// An exception from fn is thrown again here once every thread has stopped.
void parallel_for(size_t n, unsigned threads, const std::function<void(size_t)>& fn,
                  const std::function<void()>& tick = {}, unsigned every_ms = 200);

}  // namespace lumi_data
