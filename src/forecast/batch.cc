#include "forecast/batch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "forecast/report.h"
#include "platform/cores.h"

namespace forecast {

namespace {

// Machine m's report, or nothing when it gets none.
std::optional<std::string> work_out(const History& h, int m, uint32_t i, int16_t k, int32_t l,
                                    uint32_t today) {
  if (strcmp(store::name[m], store::unnamed) == 0) return std::nullopt;
  Column col = h.column(m);
  Search s;
  search(col, i, k, today, s);
  if (s.max <= 0) return std::nullopt;
  return report(s, store::name[m], l, col);
}

}  // namespace

unsigned machine_threads() {
  // More threads than this gain nothing on 66 machines: starting them
  // costs more than the work they would take over.
  return std::min(platform::cores(), 16u);
}

void each_report(const History& h, uint32_t i, int16_t k, int32_t l, uint32_t today,
                 unsigned threads, const Take& take) {
  constexpr int n = store::machines;
  struct Slot {
    bool done = false;
    std::optional<std::string> report;
    std::exception_ptr failed;
  };
  std::vector<Slot> slots(n);
  std::atomic<int> next{0};
  std::mutex mu;
  std::condition_variable ready;
  // A shared counter hands out the machines in order, so the one the
  // caller waits for next is always among the first being worked on.
  auto work = [&] {
    for (int m; (m = next.fetch_add(1, std::memory_order_relaxed)) < n;) {
      Slot got;
      try {
        got.report = work_out(h, m, i, k, l, today);
      } catch (...) {
        got.failed = std::current_exception();
      }
      got.done = true;
      std::lock_guard<std::mutex> g(mu);
      slots[m] = std::move(got);
      ready.notify_all();
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (unsigned t = 0; t < threads && threads > 1 && t < unsigned{n}; ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: those there are do the work
    }
  }
  if (pool.empty()) work();  // one thread: all of it here, before the first take
  // The pool is joined however the takes end.
  struct Join {
    std::vector<std::thread>& pool;
    std::atomic<int>& next;
    ~Join() {
      next.store(n);  // the rest is not wanted
      for (std::thread& t : pool) t.join();
    }
  } join{pool, next};

  for (int m = 0; m < n; ++m) {
    Slot got;
    {
      std::unique_lock<std::mutex> lk(mu);
      ready.wait(lk, [&] { return slots[m].done; });
      got = std::move(slots[m]);
    }
    if (got.failed) std::rethrow_exception(got.failed);
    if (!take(m, got.report ? &*got.report : nullptr)) break;
  }
}

}  // namespace forecast
