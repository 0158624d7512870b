// Timings of the all-machines file's appends on the calling thread: 66
// reports of the run's size (112530 bytes in all for the 2026 history),
// each through a descriptor of its own as a single report goes, or all
// through one descriptor for the run. The console's messages would only
// appear on a failure, which these never meet.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/sink.h"

namespace {

constexpr int kReports = 66;
const std::string kReport(112530 / kReports, 'x');

// A file in a folder of its own, removed before each run of 66 appends.
struct Target {
  std::string dir, file;
  Target() {
    char t[] = "/tmp/lumisinkbench-XXXXXX";
    dir = mkdtemp(t);
    file = dir + "/LUMI.ALL";
  }
  ~Target() {
    unlink(file.c_str());
    rmdir(dir.c_str());
  }
};

void BM_AppendEachReportOpened(benchmark::State& state) {
  Target t;
  for (auto _ : state) {
    state.PauseTiming();
    unlink(t.file.c_str());
    state.ResumeTiming();
    for (int m = 0; m < kReports; ++m)
      if (!platform::emit(t.file, "a", kReport)) state.SkipWithError("append failed");
  }
}

void BM_AppendThroughOneDescriptor(benchmark::State& state) {
  Target t;
  for (auto _ : state) {
    state.PauseTiming();
    unlink(t.file.c_str());
    state.ResumeTiming();
    platform::Appender file(t.file);
    for (int m = 0; m < kReports; ++m)
      if (!file.add(kReport)) state.SkipWithError("append failed");
    if (!file.finish()) state.SkipWithError("close failed");
  }
}

}  // namespace

BENCHMARK(BM_AppendEachReportOpened)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_AppendThroughOneDescriptor)->Unit(benchmark::kMicrosecond)->UseRealTime();
