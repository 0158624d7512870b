/*
 * Checks the names, the limit on the number of copies and the handling of a missing or blocked
 * folder, on real files in a temporary folder. Times are passed in, so no test depends on the
 * clock. The data file itself is never created: make_copy takes the contents as an argument and
 * uses the path for names.
 */
#include "store/backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace store {
namespace {

struct TempDir {
  std::string path;
  TempDir() {
    char t[] = "/tmp/lumi-backup-XXXXXX";
    // mkdtemp writes the final name over the X's, so `t` has to be a writable array and not a
    // pointer to a literal.
    path = mkdtemp(t);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::vector<std::string> names(const std::string& sub) const {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(path + "/" + sub))
      v.push_back(e.path().filename().string());
    // A directory iterator promises no order, hence the sort.
    std::sort(v.begin(), v.end());
    return v;
  }
};

// All on one day, so the rules for days and months can keep no more than the newest copy, which
// the count keeps anyway.
platform::LocalTime at(int h, int m, int s) { return {2026, 12, 20, h, m, s}; }

TEST(Backup, NamesByDateAndTime) {
  EXPECT_EQ(copy_name("LUMI.DAT", at(9, 5, 7), 0), "LUMI-20261220-090507.DAT");
  EXPECT_EQ(copy_name("LUMI.DAT", at(23, 59, 59), 3), "LUMI-20261220-235959-3.DAT");
  EXPECT_EQ(copy_name("data", at(0, 0, 0), 0), "data-20261220-000000");
  EXPECT_EQ(backup_dir("/a/b/LUMI.DAT"), "/a/b/backup");
  EXPECT_EQ(backup_dir("LUMI.DAT"), "./backup");
}

TEST(Backup, TheTenNewestAreKept) {
  TempDir t;
  const std::string data = t.path + "/LUMI.DAT", dir = backup_dir(data);
  // Copies over three seconds, the middle one holding several.
  std::vector<platform::LocalTime> times = {at(10, 0, 0), at(10, 0, 1), at(10, 0, 1), at(10, 0, 1),
                                            at(10, 0, 2)};
  MadeCopy made;
  // Each round starts two seconds before the last one ended, and copies dated after the current
  // time are left alone. The first two rounds leave ten copies. In the third, the second and third
  // calls at 10:00:01 each remove one from 10:00:00, and the call at 10:00:02 sees 13 and removes
  // three.
  for (int round = 0; round < 3; ++round)
    for (size_t i = 0; i < times.size(); ++i) {
      std::string content = std::to_string(round) + "/" + std::to_string(i);
      ASSERT_TRUE(make_copy(data, content, dir, times[i], made).is_ok());
    }
  // Something else in the folder is no copy and stays.
  std::ofstream(dir + "/notes.txt") << "mine";
  // Refused for its stem; the next one is refused because its time has four digits instead of six.
  std::ofstream(dir + "/OTHER-20261220-100000.DAT") << "other";
  std::ofstream(dir + "/LUMI-20261220-1000.DAT") << "short";
  std::vector<Copy> copies;
  ASSERT_TRUE(list_copies(data, dir, copies).is_ok());
  ASSERT_EQ(copies.size(), keep_copies);
  std::vector<std::string> names;
  for (const Copy& c : copies) names.push_back(c.name);
  // By time, and within a second in the order made: 3 + 9 + 3 copies,
  // the last ten of them left.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "LUMI-20261220-100001-2.DAT.zst",
                       "LUMI-20261220-100001-3.DAT.zst",
                       "LUMI-20261220-100001-4.DAT.zst",
                       "LUMI-20261220-100001-5.DAT.zst",
                       "LUMI-20261220-100001-6.DAT.zst",
                       "LUMI-20261220-100001-7.DAT.zst",
                       "LUMI-20261220-100001-8.DAT.zst",
                       "LUMI-20261220-100002.DAT.zst",
                       "LUMI-20261220-100002-1.DAT.zst",
                       "LUMI-20261220-100002-2.DAT.zst",
                   }));
  int64_t length = -1, size = -1;
  bool packed = false;
  ASSERT_TRUE(copy_length(copies.back().path, length, packed, size).is_ok());
  EXPECT_EQ(length, 3);  // "2/3"
  EXPECT_TRUE(packed);
  EXPECT_EQ(t.names("backup").size(), keep_copies + 3);
}

TEST(Backup, NoFolderMeansNoCopies) {
  TempDir t;
  std::vector<Copy> copies;
  EXPECT_TRUE(list_copies(t.path + "/LUMI.DAT", t.path + "/backup", copies).is_ok());
  EXPECT_TRUE(copies.empty());
  // A file where the folder should be: the copy cannot be made.
  std::ofstream(t.path + "/backup") << "x";
  MadeCopy made;
  platform::Status s =
      make_copy(t.path + "/LUMI.DAT", "data", t.path + "/backup", at(1, 2, 3), made);
  EXPECT_FALSE(s.is_ok());
  // make_copy clears `made` before it does anything else, so a failure leaves no path behind.
  EXPECT_EQ(made.path, "");
}

}  // namespace
}  // namespace store
