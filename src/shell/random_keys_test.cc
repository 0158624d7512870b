// Random keys against the whole menu (every dialog, the browser, the
// forecast and its reports) in this process, over a data file in memory
// and a console fed as a pipe feeds the program: the same seeds, dates,
// data and keys as the runs of the real program, many times more of them.
// Whatever is typed, the run ends through platform::quit with status 0 or
// 1, the data file keeps its layout, no day after today gets a value,
// every name stays a 22-byte name and nothing is written outside the
// program's folder, on the whole file system (in memory) the run sees, nor
// anything on the real disk. Checked here besides, where a process cannot
// show it: the name table always shows what the file holds, every write
// is synced before the next question, and every write covers whole day
// records or lies in the name area, also when writes fail on the way.
//
// Shard s takes the seeds kBaseSeed + i x kShards + s. To replay one:
//   LUMI_RANDOM_SEED=<seed> lumi_tests --gtest_filter='RandomKeys*'
// LUMI_RANDOM_RUNS=<n> changes the number of runs per shard.
#include "random_keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "menu_in_process.h"
#include "random_keys.h"
#include "support/harness.h"

namespace lumitest {
namespace {

constexpr int kShards = 4;
// Sized so that a shard takes some ten seconds in either build: the
// sanitizers make a run ten times slower.
constexpr int kRunsPerShard = kSanitized ? 1000 : 5000;

class RandomKeysInProcess : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { ASSERT_TRUE(menu.ready); }

  // One run from `seed`; false when it broke one of the rules.
  bool run(uint64_t seed) {
    const RandomRun planned = random_run(seed);
    const When& when = planned.when;
    SCOPED_TRACE(described(seed, planned));
    const std::string& before = fixture(when);
    // Some runs with a disk that fails a write or a sync on the way, a
    // write perhaps landing in part first; only on data the program wrote
    // itself, whose names it can tell apart from its own afterwards. Some
    // with a printer that refuses its third job and every one after.
    MenuFaults faults;
    std::mt19937_64 rng(seed);
    const bool failing = !when.wild && seed % 5 == 4;
    if (failing) {
      faults.write_after = static_cast<int>(rng() % 8);
      faults.sync_after = rng() % 2 ? static_cast<int>(rng() % 8) : -1;
      faults.torn = rng() % 2 ? rng() % kRecordSize : 0;
    }
    if (seed % 3 == 2) faults.printer_refuses_from = 3;
    const MenuEnd end = menu.run(before, when, page_feed(seed), planned.keys, faults);

    EXPECT_TRUE(end.failure.empty()) << "ended by " << end.failure;
    EXPECT_TRUE(end.status == 0 || end.status == 1) << "status " << end.status.value_or(-1);
    const std::string& after = end.data;
    EXPECT_EQ(after.size(), kDatSize);
    if (after.size() == kDatSize) {
      const size_t tail = size_t{when.today + 1} * kRecordSize;
      EXPECT_TRUE(after.compare(tail, kNamesAt - tail, before, tail, kNamesAt - tail) == 0)
          << "a day after today changed";
      for (int m = 0; m < 66; ++m) {
        std::string n = name_of(after, m);
        if (n == name_of(before, m)) continue;
        EXPECT_EQ(n.find_first_of(std::string("\0\n", 2)), std::string::npos) << "name " << m;
      }
    }
    EXPECT_TRUE(end.table_is_file) << "the name table differs from the name area";
    if (!failing) {
      EXPECT_EQ(end.unsynced, 0) << "questions asked with a write not synced";
    }
    // A write that undoes a failed one may put back just what of it landed.
    const MemFile::Op* failed = nullptr;
    for (const MemFile::Op& op : end.calls) {
      if (op.kind != 'w') continue;
      const bool records =
          op.off % kRecordSize == 0 && op.len % kRecordSize == 0 && op.off + op.len <= kNamesAt;
      const bool names = op.off >= kNamesAt && op.off + op.len <= kDatSize;
      const bool undo =
          failed && op.off >= failed->off && op.off + op.len <= failed->off + failed->len;
      EXPECT_TRUE(records || names || undo) << "a write of " << op.len << " bytes at " << op.off;
      if (!op.ok) failed = &op;
    }
    EXPECT_FALSE(end.raw_to_printer) << "a control byte went to the printer as it was";
    for (const auto& [n, bytes] : end.in_folder) EXPECT_TRUE(expected_in_folder(n)) << n;
    for (const std::string& p : end.outside)
      ADD_FAILURE() << "written outside the program's folder: " << p;
    // Nor anything on the real disk, which the run must not reach.
    EXPECT_TRUE(entries(menu.program).empty()) << "written into the program's folder on disk";
    EXPECT_TRUE(entries(menu.work).empty()) << "written into the working folder";
    EXPECT_TRUE(entries(menu.home).empty()) << "written into HOME";
    if (::testing::Test::HasFailure()) {
      const std::string& out = end.screen;
      ADD_FAILURE() << "the screen's last lines:\n"
                    << utf8(out.substr(out.size() > 1500 ? out.size() - 1500 : 0));
      return false;
    }
    return true;
  }

  MenuInProcess menu;
};

TEST_P(RandomKeysInProcess, NothingTypedHarmsTheData) {
  run_shard(GetParam(), kShards, kRunsPerShard, [&](uint64_t seed) { return run(seed); });
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomKeysInProcess, ::testing::Range(0, kShards));

}  // namespace
}  // namespace lumitest
