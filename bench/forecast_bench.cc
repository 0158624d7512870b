// Timings of the forecast on a generated data file: 66 named machines with
// a weekly holiday, a few days without an entry and values of 1/150 to
// 1/450. Run from the build directory:
//   ./lumi_bench --benchmark_repetitions=15 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "forecast/batch.h"
#include "forecast/column_cache.h"
#include "forecast/report.h"
#include "forecast/search.h"
#include "platform/file.h"
#include "platform/lock.h"
#include "store/datafile.h"

namespace {

using bench::k2026;
constexpr uint32_t k2099 = 38350;  // day number of 2099-12-31

// A data file with history on days 0 .. today - 1; machine 65 holds the
// same value on every one of them.
std::string data_file(uint32_t today) {
  std::string s = store::fresh_content();
  lumitest::draw(lumitest::RandomHistory{7, 150, 450, 65}, today,
                 [&](uint32_t d, int m, int16_t v) {
                   size_t o = size_t{d} * store::record_size + 2 * m;
                   s[o] = static_cast<char>(v & 0xFF);
                   s[o + 1] = static_cast<char>((static_cast<uint16_t>(v) >> 8) & 0xFF);
                 });
  for (int m = 0; m < store::machines; ++m) {
    char n[23];
    snprintf(n, sizeof n, "MACHINE %-14d", m);
    memcpy(&s[store::names_offset + m * store::name_len], n, store::name_len);
  }
  return s;
}

// A folder with lumi and its data file, made once per history length.
struct Folder {
  std::string dir;
  explicit Folder(uint32_t today) {
    char t[] = "/tmp/lumibench-XXXXXX";
    dir = mkdtemp(t);
    std::filesystem::copy_file(LUMI_BINARY, dir + "/lumi");
    std::ofstream(dir + "/LUMI.DAT", std::ios::binary) << data_file(today);
  }
  ~Folder() { std::filesystem::remove_all(dir); }
};

// The timings inside this process hold the lock on their own data file,
// so the program runs get folders of their own.
Folder& folder(uint32_t today, bool run) {
  static Folder f2026(k2026), f2099(k2099), r2026(k2026), r2099(k2099);
  if (run) return today == k2026 ? r2026 : r2099;
  return today == k2026 ? f2026 : f2099;
}

// The data file the benchmarks read.
store::DataFile& data() {
  static store::DataFile file;
  return file;
}

// The data file opened as the program opens it.
void attach(uint32_t today) {
  static uint32_t attached = 0;
  if (attached == today) return;
  std::unique_ptr<platform::LockedFile> f;
  (void)platform::open_locked(folder(today, false).dir + "/LUMI.DAT", platform::Lock::run, f);
  data().attach(std::move(f));
  data().set_today(today);
  attached = today;
}

// Search, sort and report for one machine, its history already read.
void one_machine(benchmark::State& state, uint32_t today, int m) {
  attach(today);
  forecast::History h;
  if (!h.load(data())) state.SkipWithError("load");
  forecast::Column col = h.column(m);
  size_t bytes = 0;
  for (auto _ : state) {
    forecast::Search s;
    forecast::search(col, today, 7, today, s);
    std::string r =
        forecast::report(s, data().name(m), static_cast<int32_t>(store::start + today + 1), col);
    bytes += r.size();
    benchmark::DoNotOptimize(r);
  }
  benchmark::DoNotOptimize(bytes);
}

void BM_OneMachine2026(benchmark::State& s) { one_machine(s, k2026, 5); }
void BM_EqualValues2026(benchmark::State& s) { one_machine(s, k2026, 65); }
void BM_EqualValues2099(benchmark::State& s) { one_machine(s, k2099, 65); }

// The report's text alone, from one machine's search done once.
void BM_Report(benchmark::State& state) {
  attach(k2026);
  forecast::History h;
  if (!h.load(data())) state.SkipWithError("load");
  forecast::Column col = h.column(5);
  forecast::Search s;
  forecast::search(col, k2026, 7, k2026, s);
  for (auto _ : state) {
    std::string r =
        forecast::report(s, data().name(5), static_cast<int32_t>(store::start + k2026 + 1), col);
    benchmark::DoNotOptimize(r);
  }
}

// Taking the day records a forecast for today reads, and one machine's
// values among them.
void BM_LoadForToday(benchmark::State& state) {
  attach(k2026);
  for (auto _ : state) {
    forecast::History h;
    if (!h.load_for(data(), k2026)) state.SkipWithError("load");
    forecast::Column c = h.column(5);
    int32_t sum = 0;
    for (size_t d = 0; d < c.size(); ++d) sum += c[d];
    benchmark::DoNotOptimize(sum);
  }
}

// Every machine's report, as the all-machines run works them out, on
// state.range(0) threads; the reports' bytes are only counted.
void BM_EachReport2026(benchmark::State& state) {
  attach(k2026);
  forecast::History h;
  if (!h.load_for(data(), k2026)) state.SkipWithError("load");
  const auto threads = static_cast<unsigned>(state.range(0));
  size_t bytes = 0;
  for (auto _ : state) {
    forecast::each_report(h, data().names(), k2026, 7,
                          static_cast<int32_t>(store::start + k2026 + 1), k2026, threads,
                          [&](int, const std::string* r) {
                            bytes += r ? r->size() : 0;
                            return true;
                          });
  }
  benchmark::DoNotOptimize(bytes);
}

// Runs the program in `dir` with `keys` on standard input and the clock at
// `when`, output thrown away; returns its exit status.
int run_lumi(const std::string& dir, const std::string& keys, const char* when) {
  return bench::run_program(dir + "/lumi", {}, when, keys);
}

// The whole program: start, menu choice 5, machine 66, the proposed day,
// outlook 7, output 3 (a fresh all-machines file), quit.
void whole_run(benchmark::State& state, uint32_t today, const char* when) {
  Folder& f = folder(today, true);
  for (auto _ : state) {
    if (run_lumi(f.dir, "5\n66\n\n\n3\n\n6\n", when) != 0) {
      state.SkipWithError("lumi failed");
      break;
    }
  }
  std::error_code ec;
  if (std::filesystem::file_size(f.dir + "/LUMI.ALL", ec) == 0 || ec)
    state.SkipWithError("no reports");
}

void BM_AllMachinesProcess2026(benchmark::State& s) { whole_run(s, k2026, "2026-12-20 12:00:00"); }
void BM_AllMachinesProcess2099(benchmark::State& s) { whole_run(s, k2099, "2099-12-31 12:00:00"); }

// The program's start and end alone: menu choice 6.
void BM_StartAndQuit(benchmark::State& state) {
  Folder& f = folder(k2026, true);
  for (auto _ : state) {
    if (run_lumi(f.dir, "6\n", "2026-12-20 12:00:00") != 0) {
      state.SkipWithError("lumi failed");
      break;
    }
  }
}

// Start, one value stored and quit: against BM_StartAndQuit, the cost of a
// run's safety copy of the data file (the folder keeps the ten newest).
void BM_OneValueProcess(benchmark::State& state) {
  Folder& f = folder(k2026, true);
  for (auto _ : state) {
    if (run_lumi(f.dir, "3\n5\n350\n*\n\n6\n", "2026-12-20 12:00:00") != 0) {
      state.SkipWithError("lumi failed");
      break;
    }
  }
}

}  // namespace

BENCHMARK(BM_OneMachine2026)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EqualValues2026)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EqualValues2099)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Report)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadForToday)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EachReport2026)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AllMachinesProcess2026)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AllMachinesProcess2099)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartAndQuit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OneValueProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
