#include "forecast/batch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "forecast/report.h"
#include "platform/cores.h"
#include "platform/thread_pool.h"

namespace forecast {

namespace {

// Machines are handed out up to this many at a time: their values lie side
// by side in every day record, so their columns come out of one pass over
// the records, where one pass for each would read every record eight times.
constexpr int group = 8;

// The number of groups for `workers` threads: a multiple of it, so that
// every thread works on as many machines as the others and none is left
// with a last group alone while the rest wait.
int groups_for(int machines, int workers) {
  const int rounds = (machines + group * workers - 1) / (group * workers);
  return std::min(machines, workers * rounds);
}

// Machine m's report from its values `col`, or nothing when it gets none.
std::optional<std::string> work_out(Column col, const store::Names& names, int m, uint32_t last_day,
                                    int16_t period, int32_t forecast_day, uint32_t today) {
  if (!names.named(m)) return std::nullopt;
  Search s;
  search(col, last_day, period, today, s);
  if (s.count <= 0) return std::nullopt;
  return report(s, names[m], forecast_day, col);
}

// A machine's outcome, handed from the thread that worked it out to the
// caller: its report, or what working it out threw.
struct Slot {
  bool done = false;
  std::optional<std::string> report;
  std::exception_ptr failed;
};

// The machines `first` .. `first + count - 1` that no one has taken fail
// with `failed`, each when its turn comes, as a failure in working one out
// does.
void fail_machines(int first, int count, const std::exception_ptr& failed, std::atomic<bool>* taken,
                   std::vector<Slot>& slots, std::mutex& mu, std::condition_variable& ready) {
  for (int m = first; m < first + count; ++m) {
    if (taken[m].exchange(true)) continue;
    std::lock_guard<std::mutex> lk(mu);
    slots[m] = Slot{true, std::nullopt, failed};
    ready.notify_all();
  }
}

}  // namespace

unsigned machine_threads() {
  // More threads than this gain nothing on 66 machines (measured): each
  // new one's start and fresh memory cost more than the eight or so
  // machines it would take over.
  return std::min(platform::cores(), 8u);
}

void each_report(const History& h, const store::Names& names, uint32_t last_day, int16_t period,
                 int32_t forecast_day, uint32_t today, unsigned threads, const Take& take) {
  constexpr int n = store::machines;
  std::vector<Slot> slots(n);
  // Whoever takes a machine first works it out: a thread in its group, or
  // the caller when that machine's turn has come and no one has it yet.
  std::unique_ptr<std::atomic<bool>[]> taken(new std::atomic<bool>[n] {});
  std::atomic<int> next{0};
  std::mutex mu;
  std::condition_variable ready;
  auto work_out_into = [&](Column col, int m) {
    Slot got;
    try {
      got.report = work_out(col, names, m, last_day, period, forecast_day, today);
    } catch (...) {
      got.failed = std::current_exception();
    }
    got.done = true;
    return got;
  };
  // With one thread the caller does all of it.
  const unsigned helpers = threads > 1 ? std::min(threads, unsigned{n}) : 0;
  // A shared counter hands out the groups in order, so the machine the
  // caller waits for next is always among the first being worked on.
  const int groups = groups_for(n, static_cast<int>(std::max(helpers, 1u)));
  auto group_of = [&](int m) { return ((m + 1) * groups - 1) / n; };
  auto work = [&] {
    thread_local std::vector<int16_t> cols;  // kept for the next group
    // Room for the largest group at once: growing would copy a column
    // that is about to be overwritten.
    cols.reserve(h.column(0).size() * static_cast<size_t>((n + groups - 1) / groups));
    for (int g; (g = next.fetch_add(1, std::memory_order_relaxed)) < groups;) {
      const int first = g * n / groups, count = (g + 1) * n / groups - first;
      try {
        h.copy_columns(first, count, cols);
      } catch (...) {  // without its columns, the group fails
        fail_machines(first, count, std::current_exception(), taken.get(), slots, mu, ready);
        continue;
      }
      const size_t days = cols.size() / static_cast<size_t>(count);
      for (int j = 0; j < count; ++j) {
        const int m = first + j;
        if (taken[m].exchange(true)) continue;  // the caller has it
        Slot got = work_out_into(
            std::span<const int16_t>(cols.data() + days * static_cast<size_t>(j), days), m);
        std::lock_guard<std::mutex> lk(mu);
        slots[m] = std::move(got);
        ready.notify_all();
      }
    }
  };
  platform::ThreadPool pool(std::min(helpers, static_cast<unsigned>(groups)), work);
  if (pool.size() == 0) pool.join();  // one thread: all of it here, before the first take
  // However the takes end, the groups not yet begun are not wanted; the
  // pool then joins its threads.
  struct StopTheRest {
    std::atomic<int>& next;
    const int groups;
    ~StopTheRest() { next.store(groups); }
  } stop{next, groups};

  for (int m = 0; m < n; ++m) {
    Slot got;
    // A machine in a group no thread has taken yet is worked out here,
    // from its values among the records: the caller would only wait. One
    // in a group being worked on is left to its thread, which has its
    // values at hand.
    if (next.load(std::memory_order_relaxed) <= group_of(m) && !taken[m].exchange(true)) {
      got = work_out_into(h.column(m), m);
    } else {
      std::unique_lock<std::mutex> lk(mu);
      ready.wait(lk, [&] { return slots[m].done; });
      got = std::move(slots[m]);
    }
    if (got.failed) std::rethrow_exception(got.failed);
    if (!take(m, got.report ? &*got.report : nullptr)) break;
  }
  next.store(groups);
  pool.join();
}

}  // namespace forecast
