// Timings of the statistics: the outlook of 66 machines over the whole
// history (1995 to 2026-12-20) and the backtest of both forecasters over
// the last 365 days, on simulated parlours (settings that persist about
// ten days), with spins and hits and with the values alone. CPU time is
// the whole process's, every thread counted; the backtest's argument is
// the number of threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "lumi_data/judging.h"
#include "stats/outlook.h"
#include "stats/simulate.h"

namespace {

using bench::k2026;

struct Parlour {
  std::vector<stats::History> pairs, values;
  std::vector<std::vector<int16_t>> cols;
};

const Parlour& parlour() {
  static const Parlour p = [] {
    Parlour x;
    std::vector<stats::sim::Machine> ms =
        stats::sim::simulate(stats::sim::Parlour::persisting, 21, 0, k2026);
    for (stats::sim::Machine& m : ms) {
      m.pairs.resize(store::total);
      m.values.resize(store::total);
      std::vector<int16_t> c(store::total, store::no_entry);
      for (uint32_t d = 0; d < k2026; ++d) c[d] = m.values[d].odds;
      x.cols.push_back(std::move(c));
      x.pairs.push_back(std::move(m.pairs));
      x.values.push_back(std::move(m.values));
    }
    return x;
  }();
  return p;
}

void outlook(benchmark::State& state, bool pairs) {
  const std::vector<stats::History>& hs = pairs ? parlour().pairs : parlour().values;
  for (auto _ : state) {
    stats::ParlourOutlook p = stats::parlour_outlook(hs, {}, k2026);
    benchmark::DoNotOptimize(p);
  }
}
void BM_Outlook66Pairs(benchmark::State& s) { outlook(s, true); }
void BM_Outlook66Values(benchmark::State& s) { outlook(s, false); }

void backtest(benchmark::State& state, bool pairs) {
  const Parlour& p = parlour();
  std::vector<lumi_data::Machine> ms;
  for (int m = 0; m < store::machines; ++m) ms.push_back({static_cast<int16_t>(m), "M", p.cols[m]});
  lumi_data::Options opt;
  opt.from = k2026 - 365;
  opt.to = k2026 - 1;
  opt.k = 7;
  opt.threads = static_cast<unsigned>(state.range(0));
  opt.histories = pairs ? p.pairs : p.values;
  for (auto _ : state) {
    lumi_data::Result r = lumi_data::backtest(ms, opt);
    benchmark::DoNotOptimize(r);
  }
}
void BM_BacktestBoth365Pairs(benchmark::State& s) { backtest(s, true); }
void BM_BacktestBoth365Values(benchmark::State& s) { backtest(s, false); }

void one_and_all(benchmark::internal::Benchmark* b) {
  const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  b->Arg(1);
  if (all > 1) b->Arg(all);
}

}  // namespace

BENCHMARK(BM_Outlook66Pairs)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Outlook66Values)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_BacktestBoth365Pairs)
    ->Apply(one_and_all)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_BacktestBoth365Values)
    ->Apply(one_and_all)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
