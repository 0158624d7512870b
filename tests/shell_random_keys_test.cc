// Random keys against the real program. Whatever is typed, the run ends
// with status 0 or 1, the data file keeps its layout, no day after today
// gets a value, every name stays a 22-byte name, and nothing is written
// outside the program's folder. Each run is then run again in-process
// (menu_in_process.h), which must come out the same.
//
// Runs are deterministic: run i of the default set uses the seed
// kBaseSeed + i, as the in-process runs do, and a failure prints its seed
// and keys. To replay one, in-process and as a process:
//   LUMI_RANDOM_SEED=<seed> lumi_tests --gtest_filter='RandomKeys*'
// LUMI_RANDOM_RUNS=<n> changes the number of runs per shard.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "menu_in_process.h"
#include "random_keys.h"
#include "support/harness.h"

namespace lumitest {
namespace {

// What only a process shows (the exit status, the real console on a pipe,
// the printer's programs, the safety copies beside the data file, the
// environment's folders) is checked on the first runs of the seed set; the
// in-process runs (shell/random_keys_test.cc) take the many.
constexpr int kShards = 1;
constexpr int kRunsPerShard = 50;

class RandomKeys : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // Folders beside the program's, each of which must stay empty.
    home = sb.dir + ".home";
    cwd = sb.dir + ".cwd";
    bin = sb.dir + ".bin";
    for (const std::string& d : {home, cwd, bin}) mkdir(d.c_str(), 0755);
    // A printer that takes the report and says nothing.
    sb.write(bin + "/lp", "#!/bin/sh\ncat >/dev/null\n");
    chmod((bin + "/lp").c_str(), 0755);
  }
  void TearDown() override {
    for (const std::string& d : {home, cwd, bin}) std::filesystem::remove_all(d);
  }

  // One run from `seed`; false when it broke one of the rules.
  bool run(uint64_t seed) {
    const RandomRun planned = random_run(seed);
    const When& when = planned.when;
    const std::string& keys = planned.keys;
    SCOPED_TRACE(described(seed, planned));
    const std::string& before = fixture(when);
    // Each run finds no report file, as its seed alone then tells what it does.
    for (const std::string& n : entries(sb.dir))
      if (n.starts_with("LUMI.") && n != "LUMI.DAT") std::filesystem::remove(sb.path(n));
    sb.write("LUMI.DAT", before);
    Result r = sb.run(keys, when.clock,
                      page_feed(seed) ? std::vector<std::string>{"/L"} : std::vector<std::string>{},
                      {"HOME=" + home, "TMPDIR=" + home, "PATH=" + bin + ":/usr/bin:/bin"}, cwd);
    EXPECT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status;
    const std::string after = sb.read("LUMI.DAT");
    EXPECT_EQ(after.size(), kDatSize);
    if (after.size() == kDatSize) {
      const size_t tail = size_t{when.today + 1} * kRecordSize;
      EXPECT_TRUE(after.compare(tail, kNamesAt - tail, before, tail, kNamesAt - tail) == 0)
          << "a day after today changed";
      // A name the program wrote holds no NUL or line feed.
      for (int m = 0; m < 66; ++m) {
        std::string n = name_of(after, m);
        if (n == name_of(before, m)) continue;
        EXPECT_EQ(n.find_first_of(std::string("\0\n", 2)), std::string::npos) << "name " << m;
      }
    }
    EXPECT_TRUE(entries(home).empty()) << "written into HOME: " << entries(home)[0];
    EXPECT_TRUE(entries(cwd).empty()) << "written into the working folder: " << entries(cwd)[0];
    for (const std::string& n : entries(sb.dir)) EXPECT_TRUE(expected_in_folder(n)) << n;
    // The same run in-process does what the program did: the same status,
    // data file, report files and screen after the banner, so that the
    // many in-process runs stand for the program. (Broken Shift-JIS in a
    // wild name is the terminal's to show; the screen is compared where
    // the text is whole.)
    const MenuEnd same = menu.run(before, when, page_feed(seed), keys);
    EXPECT_EQ(same.status.value_or(-1), r.status) << "the in-process run ended otherwise";
    EXPECT_TRUE(same.data == after) << "the in-process run left another data file";
    for (const std::string& n : entries(sb.dir)) {
      if (n == "lumi" || n == "lumi-print" || n == "LUMI.DAT" || n == "backup") continue;
      const auto there = same.in_folder.find(n);
      EXPECT_TRUE(there != same.in_folder.end() && there->second == sb.read(n))
          << n << " differs in-process";
    }
    for (const auto& [n, bytes] : same.in_folder)
      EXPECT_TRUE(sb.exists(n)) << n << " made in-process only";
    const size_t shown = r.out.find(kBanner);
    EXPECT_NE(shown, std::string::npos);
    if (shown != std::string::npos && !when.wild) {
      EXPECT_TRUE(r.out.substr(shown + kBanner.size()) == same.screen)
          << "the in-process screen differs:\n"
          << utf8(same.screen) << "\nfrom the program's:\n"
          << utf8(r.out.substr(shown + kBanner.size()));
    }
    return !::testing::Test::HasFailure();
  }

  // In memory where the system offers it: the runs sync the data file
  // thousands of times, which a disk need not see.
  static std::string base() { return access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp"; }
  Sandbox sb{base()};
  std::string home, cwd, bin;
  MenuInProcess menu;
};

TEST_P(RandomKeys, NothingTypedHarmsTheData) {
  run_shard(GetParam(), kShards, kRunsPerShard, [&](uint64_t seed) { return run(seed); });
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomKeys, ::testing::Range(0, kShards));

}  // namespace
}  // namespace lumitest
