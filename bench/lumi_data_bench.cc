// Timings of lumi-data's export and import of a whole history: 66 named
// machines, every day from 1995-01-01 to 2026-12-20 (11,677 days), a weekly
// holiday and a few days without an entry. In memory (the CSV made and
// read back) and as whole runs of the program.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "lumi_data/csv_in.h"
#include "lumi_data/export_csv.h"
#include "lumi_data/import_plan.h"
#include "store/image.h"

extern char** environ;

namespace {

constexpr int32_t kToday = 11676;  // 2026-12-20
constexpr const char* kWhen = "2026-12-20 12:00:00";
constexpr const char* kFaketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

const store::Image& history() {
  static store::Image img = [] {
    store::Image i;
    std::mt19937 rng(3);
    std::normal_distribution<double> odds(300, 60);
    std::uniform_int_distribution<int> pct(0, 99);
    for (int32_t d = 0; d <= kToday; ++d)
      for (int m = 0; m < store::machines; ++m) {
        int16_t v = d % 7 == 3     ? 0
                    : pct(rng) < 4 ? -1
                                   : static_cast<int16_t>(std::clamp(odds(rng), 120.0, 999.0));
        i.set_value(d, m, v);
      }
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
    lumi_data::ImportRequest req = lumi_data::read_import(csv, std::nullopt, kToday);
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
int run(const Folder& f, std::vector<std::string> args) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  std::string exe = f.dir + "/lumi-data";
  args.insert(args.begin(), exe);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = {"LC_ALL=C.UTF-8", "FAKETIME_DONT_FAKE_MONOTONIC=1",
                                  "LD_PRELOAD=" + std::string(kFaketime),
                                  "FAKETIME=@" + std::string(kWhen)};
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, "LC_ALL=", 7) && strncmp(*e, "LD_PRELOAD=", 11) && strncmp(*e, "FAKETIME", 8))
      env.push_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid;
  int err = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  int st = 0;
  if (err == 0 && waitpid(pid, &st, 0) != pid) err = -1;
  return err == 0 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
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
