// What runs killed while they replaced a report file left beside it, run
// for real: removed at the next start without a word, nothing else touched,
// and one that cannot be removed named while the start goes on. (A
// replacement stopped at each moment: crash_points_test.cc.)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/harness.h"

namespace lumitest {
namespace {

namespace fs = std::filesystem;

// Every name in `dir` with what it is: a file's bytes, "<dir>" for a folder
// (its names follow as dir/name), "<link>target" for a symbolic link,
// "<fifo>"; the programs and the data file (checked on their own) left out.
std::map<std::string, std::string> snapshot(const Sandbox& sb, const std::string& dir = "") {
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(sb.path(dir.empty() ? "." : dir))) {
    std::string name = (dir.empty() ? "" : dir + "/") + e.path().filename().string();
    if (name == "lumi" || name == "lumi-print" || name == "LUMI.DAT") continue;
    if (e.is_symlink())
      m[name] = "<link>" + fs::read_symlink(e.path()).string();
    else if (e.is_directory()) {
      m[name] = "<dir>";
      m.merge(snapshot(sb, name));
    } else if (e.is_fifo())
      m[name] = "<fifo>";
    else
      m[name] = sb.read(name);
  }
  return m;
}

// A data file with a few weeks of history for machine 5, named.
std::string dat_with_history() {
  std::string dat = fresh_dat();
  for (uint32_t d = kTodayNo - 30; d <= kTodayNo; ++d)
    set_value(dat, d, 5, d % 7 == 0 ? 0 : int16_t(120 + d % 200));
  set_name(dat, 5, "M05");
  return dat;
}

TEST(ReportLeftovers, RemovedAtTheStartAndNothingElse) {
  Sandbox sb;
  const std::string dat = dat_with_history();
  sb.write("LUMI.DAT", dat);
  sb.write("LUMI.005", "the last report\n");
  sb.write("LUMI.ALL", "the last run\n");
  const std::string outside = sb.path("outside.txt");
  sb.write(outside, "someone else's\n");
  const char* removed[] = {
      "LUMI.005.tmp-a1B2c3", "LUMI.000.tmp-XXXXXX", "LUMI.065.tmp-000000",
      "LUMI.ALL.tmp-Zz9yY8", "LUMI.DAT.new-Qw3rTy",  // a killed first start's
  };
  for (const char* n : removed) sb.write(n, "left by a killed run\n");
  // Look-alikes, and the right names on things that are not files.
  for (const char* n : {"LUMI.005.tmp-ABC", "LUMI.005.tmp-ABCDEFG", "LUMI.005.tmp-ab-de_",
                        "LUMI.066.tmp-abcdef", "LUMI.DAT.tmp-abcdef", "lumi.005.tmp-abcdef",
                        "LUMI.005.new-abcdef", "xLUMI.005.tmp-abcdef"})
    sb.write(n, "not a leftover\n");
  ASSERT_EQ(mkdir(sb.path("LUMI.006.tmp-folder").c_str(), 0755), 0);
  sb.write("LUMI.006.tmp-folder/LUMI.006.tmp-inside", "in a folder\n");
  ASSERT_EQ(symlink("outside.txt", sb.path("LUMI.007.tmp-symlnk").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", sb.path("LUMI.008.tmp-dangle").c_str()), 0);
  ASSERT_EQ(mkfifo(sb.path("LUMI.009.tmp-fifo00").c_str(), 0644), 0);
  // The reports lie beside the program, not in the current folder.
  const std::string cwd = sb.path("elsewhere");
  ASSERT_EQ(mkdir(cwd.c_str(), 0755), 0);
  sb.write("elsewhere/LUMI.005.tmp-abcdef", "not beside the program\n");
  std::map<std::string, std::string> want = snapshot(sb);
  for (const char* n : removed) want.erase(n);

  Result r = sb.run("6\n", kToday, {}, {}, cwd);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + kMenu + "6\n") << utf8(r.out);
  EXPECT_EQ(snapshot(sb), want);
  EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
}

// Each that cannot be removed is named on a line of its own, the data
// file's first, and the start goes on.
TEST(ReportLeftovers, OnesThatCannotBeRemovedAreNamed) {
  Sandbox sb;
  sb.prefix = unprivileged();
  if (!can_run_unprivileged()) GTEST_SKIP() << "no setpriv";
  sb.write("LUMI.DAT", fresh_dat());
  chmod(sb.dat.c_str(), 0666);
  for (const char* n : {"LUMI.ALL.tmp-Ef34Gh", "LUMI.005.tmp-Ab12Cd", "LUMI.DAT.new-Ab12Cd"})
    sb.write(n, "left");
  // The folder belongs to another user: nothing can be removed from it.
  if (geteuid() != 0) chmod(sb.dir.c_str(), 0555);
  Result r = sb.run("6\n");
  chmod(sb.dir.c_str(), 0755);
  EXPECT_EQ(r.status, 0);
  auto cannot = [&](const char* kind, const char* name) {
    return sjis(std::string("\n作りかけの") + kind + "'" + sb.dir + "/" + name +
                "'を削除できません: Permission denied\n");
  };
  EXPECT_EQ(r.out, cannot("データファイル", "LUMI.DAT.new-Ab12Cd") +
                       cannot("レポートファイル", "LUMI.005.tmp-Ab12Cd") +
                       cannot("レポートファイル", "LUMI.ALL.tmp-Ef34Gh") + kBanner + kMenu + "6\n")
      << utf8(r.out);
  for (const char* n : {"LUMI.ALL.tmp-Ef34Gh", "LUMI.005.tmp-Ab12Cd", "LUMI.DAT.new-Ab12Cd"})
    EXPECT_EQ(sb.read(n), "left") << n;
  EXPECT_TRUE(sb.read("LUMI.DAT") == fresh_dat());
}

}  // namespace
}  // namespace lumitest
