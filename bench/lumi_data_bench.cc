// Timings of lumi-data's export and import of a whole history: 66 named
// machines, every day from 1995-01-01 to 2026-12-20 (11,677 days), a weekly
// holiday and a few days without an entry. In memory (the CSV made and
// read back) and as whole runs of the program.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "lumi_data/csv_in.h"
#include "lumi_data/export_csv.h"
#include "lumi_data/import_plan.h"
#include "store/image.h"

namespace {

constexpr int32_t kToday = bench::k2026;
constexpr const char* kWhen = "2026-12-20 12:00:00";

const store::Image& history() {
  static store::Image img = [] {
    store::Image i;
    lumitest::draw(lumitest::RandomHistory{3, 120, 999}, kToday + 1,
                   [&](uint32_t d, int m, int16_t v) { i.set_value(d, m, v); });
    for (int m = 0; m < store::machines; ++m) i.set_name(m, "CR MACHINE " + std::to_string(m));
    return i;
  }();
  return img;
}

lumi_data::ExportRange everything() { return {0, kToday, lumi_data::MachineSet().set()}; }

void BM_ExportLong(benchmark::State& state) {
  const store::Image& img = history();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string csv = lumi_data::export_long(img, everything());
    bytes = csv.size();
    benchmark::DoNotOptimize(csv);
  }
  state.counters["MB"] = bytes / 1e6;
}

void BM_ExportWide(benchmark::State& state) {
  const store::Image& img = history();
  for (auto _ : state) benchmark::DoNotOptimize(lumi_data::export_wide(img, everything()));
}

void import_of(benchmark::State& state, const std::string& csv) {
  const store::Image fresh;
  size_t set = 0;
  for (auto _ : state) {
    lumi_data::ImportRequest req =
        lumi_data::read_import(csv, std::nullopt, lumi_data::import_options(fresh, kToday));
    if (!req.problems.empty()) state.SkipWithError("bad rows");
    lumi_data::ImportOutcome o = lumi_data::apply_import(fresh, req, false);
    set = o.set;
    benchmark::DoNotOptimize(o.image.bytes().data());
  }
  state.counters["cells"] = static_cast<double>(set);
}

// libcsv alone over the long form: the floor of an import.
void BM_CsvOnly(benchmark::State& state) {
  static std::string csv = lumi_data::export_long(history(), everything());
  size_t rows = 0, line = 0;
  for (auto _ : state)
    lumi_data::parse_csv(
        csv, [&](const lumi_data::CsvRow&) { ++rows; }, line);
  benchmark::DoNotOptimize(rows);
}

void BM_ImportLong(benchmark::State& state) {
  static std::string csv = lumi_data::export_long(history(), everything());
  import_of(state, csv);
}

void BM_ImportWide(benchmark::State& state) {
  static std::string csv = lumi_data::export_wide(history(), everything());
  import_of(state, csv);
}

// A folder with lumi-data, the history as LUMI.DAT and as CSV, and a fresh
// data file to import into.
struct Folder {
  std::string dir;
  Folder() {
    char t[] = "/tmp/lumidatabench-XXXXXX";
    dir = mkdtemp(t);
    std::filesystem::copy_file(LUMI_DATA_BINARY, dir + "/lumi-data");
    std::ofstream(dir + "/LUMI.DAT", std::ios::binary) << history().bytes();
    std::ofstream(dir + "/all.csv", std::ios::binary)
        << lumi_data::export_long(history(), everything());
  }
  ~Folder() { std::filesystem::remove_all(dir); }
  void fresh() const {
    std::ofstream(dir + "/FRESH.DAT", std::ios::binary) << store::Image().bytes();
  }
};

Folder& folder() {
  static Folder f;
  return f;
}

// Runs lumi-data in `f` with `args` at the benchmark's date, output thrown
// away; its exit status.
int run(const Folder& f, const std::vector<std::string>& args) {
  return bench::run_program(f.dir + "/lumi-data", args, kWhen);
}

void BM_ExportProcess(benchmark::State& state) {
  Folder& f = folder();
  for (auto _ : state)
    if (run(f, {"export", "-o", f.dir + "/out.csv"}) != 0) state.SkipWithError("export failed");
}

// Into a fresh file each time: the safety copy, the checks, the whole new
// file written and synced.
void BM_ImportProcess(benchmark::State& state) {
  Folder& f = folder();
  for (auto _ : state) {
    state.PauseTiming();
    f.fresh();
    std::filesystem::remove_all(f.dir + "/backup");
    state.ResumeTiming();
    if (run(f, {"--file", f.dir + "/FRESH.DAT", "import", f.dir + "/all.csv"}) != 0)
      state.SkipWithError("import failed");
  }
}

}  // namespace

BENCHMARK(BM_ExportLong)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportWide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportLong)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportWide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
