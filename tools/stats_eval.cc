// Measures the statistics engine on simulated parlours whose truth is
// known, over several seeds, with spins and hits and with values alone,
// and prints every figure the outlook is meant to reach. Not a test: it
// takes a while, and its figures are for people to read.
//
//   lumi_stats_eval [SEEDS] [DAYS]   (5 seeds, 180 days measured by default)
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "stats/outlook.h"
#include "stats/replay.h"
#include "stats/simulate.h"

namespace {

using namespace stats;

constexpr uint32_t k2026 = 11676;  // 2026-12-20

// A weighted share. With nothing added pct() gives NaN, so a figure that was never measured prints
// as nan and not as a believable 0%.
struct Ratio {
  double hit = 0, all = 0;
  void add(bool b, double w = 1) {
    hit += b ? w : 0;
    all += w;
  }
  double pct() const { return all > 0 ? 100 * hit / all : NAN; }
};

// Holds sums and counts, not averages, so that runs can be added together and divided once when
// printed. A run fills only the figures that suit its kind of parlour; the others stay at zero.
struct Figures {
  Ratio cover30, outlook_cover, same_group, any_class, false_alarm;
  double mae_outlook = 0, mae_median = 0;
  Ratio true_class, false_class, change_found;
  double first_off = 0, random_off = 0;
  int days = 0;
  // Per machine over all the days measured: any class at all (fixed), the
  // true class on every day, a false class on any day (scheduled).
  Ratio machine_any, machine_true, machine_false;
  // A new field must be added here too, or its figure stays at zero in the printed totals.
  void merge(const Figures& o) {
    auto m = [](Ratio& a, const Ratio& b) {
      a.hit += b.hit;
      a.all += b.all;
    };
    m(cover30, o.cover30);
    m(outlook_cover, o.outlook_cover);
    m(same_group, o.same_group);
    m(any_class, o.any_class);
    m(false_alarm, o.false_alarm);
    m(true_class, o.true_class);
    m(false_class, o.false_class);
    m(change_found, o.change_found);
    m(machine_any, o.machine_any);
    m(machine_true, o.machine_true);
    m(machine_false, o.machine_false);
    mae_outlook += o.mae_outlook;
    mae_median += o.mae_median;
    first_off += o.first_off;
    random_off += o.random_off;
    days += o.days;
  }
};

// The result is compared as text with class_name() of the classes the engine keeps, so the
// spelling must agree with it exactly. A weekday counts from Monday as 0: when = 2 gives
// "weekday-wed".
std::string true_class_name(const sim::Machine& m) {
  static const char* const week[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  switch (m.schedule) {
    case sim::Schedule::ends7:
      return "ends-7";
    case sim::Schedule::weekday:
      return std::string("weekday-") + week[m.when];
    case sim::Schedule::every11:
      return "every-11-" + std::to_string(m.when);
    case sim::Schedule::none:
      break;
  }
  return {};
}

// The day `to` is left out, and it must lie after `from` because the sum is divided by their
// difference.
double mean_p(const sim::Machine& m, uint32_t from, uint32_t to) {
  double s = 0;
  for (uint32_t d = from; d < to; ++d) s += m.p[d];
  return s / (to - from);
}

// Simulates one parlour, then replays its last eval_days days: for each day it builds an outlook
// per machine, groups the machines and scores the result against the true chances in m.p.
Figures measure(sim::Parlour kind, bool pairs, uint64_t seed, uint32_t eval_days) {
  // With 180 days measured, from is 11496 and first is 10581, which leaves 915 days of history
  // ahead of the first day scored. The day `end` itself is not scored.
  const uint32_t end = k2026, first = k2026 - 3 * 365, from = end - eval_days;
  std::vector<sim::Machine> ms = sim::simulate(kind, seed, first, end);
  std::vector<History> hs;
  // The simulation does not depend on `pairs`; only the history handed to the engine does.
  for (const sim::Machine& m : ms) hs.push_back(pairs ? m.pairs : m.values);
  Options opt;
  std::vector<OutlookModel> models;
  for (const History& h : hs) models.emplace_back(h, from, end - 1, opt);
  Figures f;
  // Flags gathered over all the days: any and wrong start at 0 and are set by a single day, while
  // always starts at 1 and is cleared by a single miss.
  std::vector<char> any(ms.size(), 0), always(ms.size(), 1), wrong(ms.size(), 0);
  for (uint32_t d = from; d < end; ++d) {
    std::vector<std::vector<KeptClass>> kept = schedule_classes(hs, d, opt);
    ParlourOutlook p;
    p.day = d;
    p.machines.resize(hs.size());
    for (size_t i = 0; i < hs.size(); ++i) {
      MachineOutlook& x = p.machines[i];
      x.classes = kept[i];
      x.outlook = models[i].outlook(d, x.classes);
      // The window stops at d - 1, so the day being predicted does not leak into its own estimate.
      x.recent = estimate(hs[i], d - opt.window, d - 1, opt);
      x.change = change(hs[i], d, opt);
    }
    // Runs once every machine is filled in; the groups and the order scored below are its results.
    assign_groups(p, opt);
    ++f.days;
    double best_p = 0;
    for (const sim::Machine& m : ms) best_p = std::max(best_p, m.p[d]);
    // Chances are compared as "one in N", where a smaller N is better, so the highest chance gives
    // the day's best N.
    const double best_n = 1 / best_p;
    for (size_t i = 0; i < ms.size(); ++i) {
      const sim::Machine& m = ms[i];
      const MachineOutlook& x = p.machines[i];
      const double truth = 1 / m.p[d];
      // Adds the average excess over the best machine, which is what a random pick would cost.
      // With a best of 1/300, a machine at 1/360 is 0.2 off.
      f.random_off += (truth / best_n - 1) / ms.size();
      if (kind == sim::Parlour::fixed) {
        if (x.recent.valid()) f.cover30.add(truth >= x.recent.low && truth <= x.recent.high);
        const Estimate& e = x.outlook.estimate;
        if (e.valid()) f.outlook_cover.add(truth >= e.low && truth <= e.high);
        f.any_class.add(!x.classes.empty());
        any[i] |= !x.classes.empty();
        // For a fixed parlour any direction reported counts as a false alarm; machines whose
        // change could not be tested stay out of the share.
        if (x.change.tested) f.false_alarm.add(x.change.direction != Direction::none);
        const int16_t actual = hs[i][d].odds;
        if (actual > 0 && e.valid()) {
          // The yardstick for the outlook is the plain median of the values recorded before this
          // day.
          std::vector<int16_t> past;
          for (uint32_t t = 0; t < d; ++t)
            if (hs[i][t].odds > 0) past.push_back(hs[i][t].odds);
          std::sort(past.begin(), past.end());
          const size_t n = past.size();
          // An even count takes the mean of the middle two, and 2.0 keeps the half: 301 and 320
          // give 310.5.
          const double med = n % 2 ? past[n / 2] : (past[n / 2 - 1] + past[n / 2]) / 2.0;
          f.mae_outlook += std::abs(e.odds - actual);
          f.mae_median += std::abs(med - actual);
        }
      }
      if (kind == sim::Parlour::scheduled) {
        const std::string want = true_class_name(m);
        bool has = false, other = false;
        // The conditional picks which flag to set, so a machine that keeps both its true class and
        // another one sets both.
        for (const KeptClass& k : x.classes) (class_name(k.cls) == want ? has : other) = true;
        f.true_class.add(has);
        f.false_class.add(other);
        always[i] &= has;
        wrong[i] |= other;
      }
      if (kind == sim::Parlour::persisting && x.change.tested) {
        // Compares the last 7 days, d - 7 to d - 1, with the 30 days before them.
        const double rp = mean_p(m, d - 7, d), bp = mean_p(m, d - 37, d - 7);
        // Only clear shifts are scored. From 1/420 to 1/300 the logarithm is about 0.34 and
        // counts, as up; from 1/400 to 1/300 it is about 0.29 and does not.
        if (std::abs(std::log(bp / rp)) > 0.3)
          f.change_found.add(x.change.direction == (rp > bp ? Direction::up : Direction::down));
      }
    }
    if (kind == sim::Parlour::fixed) {
      // Takes the 66 machines as three blocks of 22 and counts a block only when all of it shares
      // the group of its first machine.
      for (int s = 0; s < 3; ++s) {
        bool one = true;
        for (int i = 1; i < 22; ++i)
          one &= p.machines[s * 22 + i].group == p.machines[s * 22].group;
        f.same_group.add(one);
      }
    }
    // Zero when the machine ranked first is truly the day's best.
    if (!p.order.empty()) f.first_off += 1 / ms[p.order[0]].p[d] / best_n - 1;
  }
  for (size_t i = 0; i < ms.size(); ++i) {
    if (kind == sim::Parlour::fixed) f.machine_any.add(any[i]);
    if (kind == sim::Parlour::scheduled) {
      f.machine_true.add(always[i]);
      f.machine_false.add(wrong[i]);
    }
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int seeds = argc > 1 ? std::atoi(argv[1]) : 5;
  const uint32_t eval_days = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 180;
  struct Job {
    sim::Parlour kind;
    bool pairs;
    int seed;
  };
  std::vector<Job> jobs;
  // The numbers 0, 1 and 2 are cast to the parlour kind and printed below as fixed, scheduled and
  // persisting, so the order of that enum matters here. Five seeds make 30 jobs.
  for (int k = 0; k < 3; ++k)
    for (int pairs = 1; pairs >= 0; --pairs)
      for (int s = 1; s <= seeds; ++s)
        jobs.push_back({static_cast<sim::Parlour>(k), pairs == 1, s});
  // Sized before the threads start and never resized: each job writes only its own slot, so no
  // lock is needed.
  std::vector<Figures> out(jobs.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  // hardware_concurrency() may return 0, hence the lower bound: 0 gives 1 thread, 4 gives 4 and 16
  // gives 6.
  const unsigned n = std::min<unsigned>(6, std::max(1u, std::thread::hardware_concurrency()));
  for (unsigned t = 0; t < n; ++t)
    pool.emplace_back([&] {
      // The atomic increment hands each index to one thread, and a thread ends when it draws an
      // index past the last job.
      for (size_t i; (i = next++) < jobs.size();)
        out[i] = measure(jobs[i].kind, jobs[i].pairs, 1000 + jobs[i].seed, eval_days);
    });
  // All results must be in before they are merged, and the threads use local variables by
  // reference.
  for (std::thread& t : pool) t.join();
  std::printf("seeds %d, %u days each, 66 machines\n", seeds, eval_days);
  for (int k = 0; k < 3; ++k) {
    for (int pairs = 1; pairs >= 0; --pairs) {
      Figures all;
      std::string per_seed;
      for (size_t i = 0; i < jobs.size(); ++i)
        if (static_cast<int>(jobs[i].kind) == k && jobs[i].pairs == (pairs == 1)) all.merge(out[i]);
      const char* mode = pairs ? "spins+hits" : "values";
      if (k == 0) {
        // The error is printed relative to the median's: sums of 90 and 100 give -10%, and a
        // negative figure means the outlook came closer.
        std::printf(
            "fixed %-10s  30-day cover %.1f%%  outlook cover %.1f%%  MAE outlook/median %+.2f%%"
            "  same group %.1f%%  any class %.1f%% (machines %.1f%%)  false alarm %.1f%%"
            "  first off %.1f%%\n",
            mode, all.cover30.pct(), all.outlook_cover.pct(),
            100 * (all.mae_outlook / all.mae_median - 1), all.same_group.pct(), all.any_class.pct(),
            all.machine_any.pct(), all.false_alarm.pct(), 100 * all.first_off / all.days);
      } else if (k == 1) {
        std::printf(
            "scheduled %-10s  true class %.1f%% (machines on every day %.1f%%)  false class %.1f%%"
            " (machines on any day %.1f%%)  first off %.2f%%  random off %.1f%%\n",
            mode, all.true_class.pct(), all.machine_true.pct(), all.false_class.pct(),
            all.machine_false.pct(), 100 * all.first_off / all.days,
            100 * all.random_off / all.days);
      } else {
        // The count in brackets is the number of machine-days with a clear shift, summed over the
        // seeds, which tells how much the percentage rests on.
        std::printf(
            "persisting %-10s  change found %.1f%% (%g days)  first off %.1f%%"
            "  random off %.1f%%\n",
            mode, all.change_found.pct(), all.change_found.all, 100 * all.first_off / all.days,
            100 * all.random_off / all.days);
      }
    }
  }
}
