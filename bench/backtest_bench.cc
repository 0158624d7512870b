// Timings of the backtest on generated histories like the forecast
// benchmark's: 66 machines to 2026-12-20, a weekly holiday, a few days
// without an entry, values of 1/150 to 1/450, and machine 65 holding 300
// every day (every window then ties, the sort's worst case). The CPU time
// is that of the whole process, every thread counted; the argument is the
// number of threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "lumi_data/judging.h"
#include "store/datafile.h"

namespace {

using bench::k2026;

const std::vector<std::vector<int16_t>>& columns() {
  static const std::vector<std::vector<int16_t>> cols = [] {
    std::vector<std::vector<int16_t>> c(store::machines,
                                        std::vector<int16_t>(store::total, store::no_entry));
    lumitest::draw(lumitest::RandomHistory{7, 150, 450, 65}, k2026,
                   [&](uint32_t d, int m, int16_t v) { c[m][d] = v; });
    return c;
  }();
  return cols;
}

void run(benchmark::State& state, uint32_t from) {
  std::vector<lumi_data::Machine> ms;
  for (int m = 0; m < store::machines; ++m)
    ms.push_back({static_cast<int16_t>(m), "M", columns()[m]});
  lumi_data::Options opt;
  opt.from = from;
  opt.to = k2026 - 1;
  opt.k = 7;
  opt.threads = static_cast<unsigned>(state.range(0));
  size_t covered = 0;
  for (auto _ : state) {
    lumi_data::Result r = lumi_data::backtest(ms, opt);
    covered += r.overall.covered;
    benchmark::DoNotOptimize(r);
  }
  benchmark::DoNotOptimize(covered);
}

// The last 365 days: 66 x 365 forecasts, each over 31 years of history.
void BM_Backtest365(benchmark::State& s) { run(s, k2026 - 365); }
// Every day with a value.
void BM_BacktestWhole(benchmark::State& s) { run(s, 1); }

int all_cores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// 1, 2, 4 and 8 threads, and one for each core.
void threads(benchmark::internal::Benchmark* b) {
  for (int t : {1, 2, 4, 8}) {
    if (t < all_cores()) b->Arg(t);
  }
  b->Arg(all_cores());
}

void one_and_all(benchmark::internal::Benchmark* b) {
  b->Arg(1);
  if (all_cores() > 1) b->Arg(all_cores());
}

}  // namespace

BENCHMARK(BM_Backtest365)
    ->Apply(threads)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_BacktestWhole)
    ->Apply(one_and_all)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(1);
