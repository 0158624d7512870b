// Which safety copies are kept, what a new copy is made as, and how a copy
// is read back: in a folder of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <tuple>

#include "store/backup.h"
#include "store/datafile.h"
#include "store/packed.h"

namespace store {
namespace {

struct TempDir {
  std::string path;
  TempDir() {
    char t[] = "/tmp/lumi-retention-XXXXXX";
    path = mkdtemp(t);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream(path + "/" + name, std::ios::binary) << bytes;
  }
  std::set<std::string> names(const std::string& sub) const {
    std::set<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(path + "/" + sub))
      v.insert(e.path().filename().string());
    return v;
  }
};

platform::LocalTime at(int y, int mo, int d, int h = 12, int mi = 0, int s = 0) {
  return {y, mo, d, h, mi, s};
}

Copy copy_at(const platform::LocalTime& t, int seq = 0) {
  Copy c;
  c.when = t;
  c.seq = seq;
  c.dated = true;
  c.name = copy_name("LUMI.DAT", t, seq) + ".zst";
  c.path = "/b/" + c.name;
  return c;
}

// The names of the copies copies_to_remove leaves, with `same` saying two
// copies hold the same bytes when their contents (by name) match.
std::vector<std::string> left(const std::vector<Copy>& copies, const platform::LocalTime& now,
                              const std::map<std::string, int>& content = {},
                              const std::vector<std::string>& keep = {}) {
  auto of = [&](const Copy& c) {
    auto it = content.find(c.name);
    return it == content.end() ? -static_cast<int>(&c - copies.data()) - 1 : it->second;
  };
  std::vector<size_t> gone = copies_to_remove(
      copies, now, keep, [&](const Copy& a, const Copy& b) { return of(a) == of(b); });
  std::vector<std::string> v;
  for (size_t i = 0; i < copies.size(); ++i)
    if (!std::count(gone.begin(), gone.end(), i)) v.push_back(copies[i].name.substr(5, 15));
  return v;
}

TEST(Retention, TenNewestThenTheNewestOfEachDayAndMonth) {
  std::vector<Copy> copies;
  // Two copies a day over the last 40 days, and one on the 1st of each of
  // the 14 months before.
  for (int m = 14; m >= 1; --m) {
    int month = 11 - m, year = 2026;
    while (month < 1) month += 12, --year;
    copies.push_back(copy_at(at(year, month, 1)));
  }
  for (int d = 40; d >= 0; --d) {
    int day = 20 - d, month = 12;
    if (day < 1) day += 30, month = 11;
    copies.push_back(copy_at(at(2026, month, day, 9)));
    copies.push_back(copy_at(at(2026, month, day, 18)));
  }
  std::vector<std::string> kept = left(copies, at(2026, 12, 20, 20));
  std::vector<std::string> want;
  char b[32];
  // Months 2026-01 .. 2026-10: their one copy; 2026-11 and 12: the newest
  // of their days.
  for (int month = 1; month <= 10; ++month) {
    snprintf(b, sizeof b, "2026%02d01-120000", month);
    want.push_back(b);
  }
  // The newest of each of the 30 days 11-21 .. 12-20; the ten newest reach
  // back to 12-16 09:00.
  for (int d = 21; d <= 30; ++d) want.push_back("202611" + std::to_string(d) + "-180000");
  for (int d = 1; d <= 20; ++d) {
    snprintf(b, sizeof b, "202612%02d-", d);
    if (d >= 16) want.push_back(b + std::string("090000"));
    want.push_back(b + std::string("180000"));
  }
  std::sort(want.begin(), want.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, want);
}

TEST(Retention, CopiesLikeTheOneAfterThemDoNotCountAmongTheTen) {
  // Twelve copies of one day: the middle six all hold the same bytes.
  std::vector<Copy> copies;
  std::map<std::string, int> content;
  for (int i = 0; i < 12; ++i) {
    copies.push_back(copy_at(at(2026, 12, 20, 10, i)));
    content[copies.back().name] = i >= 3 && i < 9 ? 3 : i;
  }
  std::vector<std::string> kept = left(copies, at(2026, 12, 20, 11), content);
  // Newest first: 11 10 9 8, then 7 .. 3 like 8, then 2 1 0: seven
  // distinct ones, all kept; the ones like their newer neighbour go.
  EXPECT_EQ(kept, (std::vector<std::string>{"20261220-100000", "20261220-100100", "20261220-100200",
                                            "20261220-100800", "20261220-100900", "20261220-101000",
                                            "20261220-101100"}));
}

TEST(Retention, FutureAndImpossibleDatesAndKeptPathsStay) {
  std::vector<Copy> copies;
  for (int i = 0; i < 12; ++i) copies.push_back(copy_at(at(2026, 12, 20, 10, i)));
  Copy odd;
  odd.name = "LUMI-20300100-009998.DAT";
  odd.path = "/b/" + odd.name;
  copies.push_back(odd);  // undated: after every dated one
  for (int y = 2030; y <= 2032; ++y) copies.push_back(copy_at(at(y, 1, 1)));
  std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
    return std::make_tuple(!a.dated, a.when.year, a.when.month, a.when.day, a.when.hour,
                           a.when.minute) < std::make_tuple(!b.dated, b.when.year, b.when.month,
                                                            b.when.day, b.when.hour, b.when.minute);
  });
  std::vector<std::string> kept =
      left(copies, at(2026, 12, 20, 11), {}, {copies[0].path});  // the oldest being restored
  // The ten newest of the past ones and the one kept; the future ones do
  // not count and stay; the undated one stays.
  EXPECT_EQ(kept, (std::vector<std::string>{
                      "20261220-100000", "20261220-100200", "20261220-100300", "20261220-100400",
                      "20261220-100500", "20261220-100600", "20261220-100700", "20261220-100800",
                      "20261220-100900", "20261220-101000", "20261220-101100", "20300101-120000",
                      "20310101-120000", "20320101-120000", "20300100-009998"}));
}

TEST(Retention, ImpossibleDatesInNamesAreNoDates) {
  TempDir t;
  for (const char* n :
       {"LUMI-20300100-000000.DAT", "LUMI-20261220-009998.DAT", "LUMI-20260230-120000.DAT.zst",
        "LUMI-20261220-240000.DAT", "LUMI-20240229-235959.DAT", "LUMI-20261220-120000.DB"})
    t.put(n, "x");
  std::vector<Copy> copies;
  ASSERT_TRUE(list_copies(t.path + "/LUMI.DAT", t.path, copies).is_ok());
  ASSERT_EQ(copies.size(), 5u);  // the .DB file is no copy
  EXPECT_EQ(copies[0].name, "LUMI-20240229-235959.DAT");
  EXPECT_TRUE(copies[0].dated);
  for (size_t i = 1; i < copies.size(); ++i) {
    EXPECT_FALSE(copies[i].dated) << copies[i].name;
    EXPECT_EQ(copies[i].packed, copies[i].name.ends_with(".zst")) << copies[i].name;
  }
}

TEST(Retention, ACopyLikeTheNewestIsNotMadeAgain) {
  TempDir t;
  const std::string data = t.path + "/LUMI.DAT", dir = t.path + "/backup";
  const std::string a = fresh_content();
  std::string b = a;
  b[0] = 1;
  MadeCopy made;
  ASSERT_TRUE(make_copy(data, a, dir, at(2026, 12, 20, 10), made).is_ok());
  EXPECT_TRUE(made.fresh);
  const std::string first = made.path;
  EXPECT_EQ(first, dir + "/LUMI-20261220-100000.DAT.zst");
  ASSERT_TRUE(make_copy(data, a, dir, at(2026, 12, 20, 11), made).is_ok());
  EXPECT_FALSE(made.fresh);
  EXPECT_EQ(made.path, first);
  ASSERT_TRUE(make_copy(data, b, dir, at(2026, 12, 20, 12), made).is_ok());
  EXPECT_TRUE(made.fresh);
  // Back to what an older (not the newest) copy holds: a copy again.
  ASSERT_TRUE(make_copy(data, a, dir, at(2026, 12, 20, 13), made).is_ok());
  EXPECT_TRUE(made.fresh);
  EXPECT_EQ(t.names("backup").size(), 3u);
  std::string back;
  ASSERT_TRUE(read_copy(made.path, "", back).is_ok());
  EXPECT_TRUE(back == a);
  // Compressed: a fresh file is a few hundred bytes.
  EXPECT_LT(std::filesystem::file_size(made.path), 4096u);
}

TEST(Retention, TheCopyJustMadeAndTheRealOnesOutliveFutureDatedCopies) {
  TempDir t;
  const std::string data = t.path + "/LUMI.DAT", dir = t.path + "/backup";
  MadeCopy made;
  // Twelve copies from a clock set years ahead: ten of them kept then.
  for (int i = 0; i < 12; ++i) {
    std::string c = fresh_content();
    c[0] = static_cast<char>(i);
    ASSERT_TRUE(make_copy(data, c, dir, at(2031, 1, 1, 10, i), made).is_ok());
  }
  // Then three with the clock right.
  std::vector<std::string> real;
  for (int i = 0; i < 3; ++i) {
    std::string c = fresh_content();
    c[1] = static_cast<char>(i);
    ASSERT_TRUE(make_copy(data, c, dir, at(2026, 12, 20, 10, i), made).is_ok());
    ASSERT_TRUE(made.fresh);
    real.push_back(made.path.substr(dir.size() + 1));
  }
  std::set<std::string> there = t.names("backup");
  EXPECT_EQ(there.size(), 10u + 3u);
  for (const std::string& r : real) EXPECT_TRUE(there.count(r)) << r;
}

TEST(Retention, ARemovedCopyTakesItsCompanionAlong) {
  TempDir t;
  const std::string data = t.path + "/LUMI.DAT", dir = t.path + "/backup";
  MadeCopy made;
  std::vector<std::string> made_paths;
  for (int i = 0; i < 12; ++i) {
    std::string c = fresh_content();
    c[0] = static_cast<char>(i);
    ASSERT_TRUE(make_copy(data, c, dir, at(2026, 12, 20, 10, i), made).is_ok());
    made_paths.push_back(made.path);
    std::ofstream(companion_path(data, made.path)) << "db";
  }
  EXPECT_EQ(companion_path(data, dir + "/LUMI-20261220-100000-2.DAT.zst"),
            dir + "/LUMI-20261220-100000-2.DB");
  EXPECT_EQ(companion_path(data, dir + "/LUMI-20261220-100000.DAT"),
            dir + "/LUMI-20261220-100000.DB");
  // The two oldest copies went, each with its companion.
  std::set<std::string> there = t.names("backup");
  EXPECT_FALSE(there.count("LUMI-20261220-100000.DAT.zst"));
  EXPECT_FALSE(there.count("LUMI-20261220-100000.DB"));
  EXPECT_FALSE(there.count("LUMI-20261220-100100.DAT.zst"));
  EXPECT_FALSE(there.count("LUMI-20261220-100100.DB"));
  EXPECT_TRUE(there.count("LUMI-20261220-100200.DAT.zst"));
  EXPECT_TRUE(there.count("LUMI-20261220-100200.DB"));
  EXPECT_EQ(there.size(), 20u);
  // A companion left without its copy is never taken for one, and a new
  // copy of that second is numbered past it.
  std::filesystem::remove(dir + "/LUMI-20261220-101100.DAT.zst");
  ASSERT_TRUE(make_copy(data, "other", dir, at(2026, 12, 20, 10, 11), made).is_ok());
  EXPECT_EQ(made.path, dir + "/LUMI-20261220-101100-1.DAT.zst");
}

TEST(Retention, CopiesAreNoMoreOpenThanTheDataFile) {
  struct Case {
    mode_t data, umask, copy, folder;
  } cases[] = {
      {0644, 022, 0644, 0755}, {0600, 022, 0600, 0700}, {0644, 077, 0600, 0700},
      {0664, 002, 0664, 0775}, {0640, 027, 0640, 0750}, {0444, 022, 0444, 0755},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.data) + " " + std::to_string(c.umask));
    TempDir t;
    const std::string data = t.path + "/LUMI.DAT", dir = t.path + "/backup";
    t.put("LUMI.DAT", "x");
    chmod(data.c_str(), c.data);
    mode_t old = umask(c.umask);
    MadeCopy made;
    platform::Status s = make_copy(data, "x", dir, at(2026, 12, 20, 10), made);
    umask(old);
    ASSERT_TRUE(s.is_ok());
    struct stat st;
    ASSERT_EQ(stat(made.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.copy);
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.folder);
  }
  // Older copies more open than the data file are closed to match.
  TempDir t;
  const std::string data = t.path + "/LUMI.DAT", dir = t.path + "/backup";
  t.put("LUMI.DAT", "x");
  MadeCopy made;
  ASSERT_TRUE(make_copy(data, "old", dir, at(2026, 12, 19, 10), made).is_ok());
  chmod(made.path.c_str(), 0644);
  const std::string old = made.path;
  chmod(data.c_str(), 0600);
  ASSERT_TRUE(make_copy(data, "new", dir, at(2026, 12, 20, 10), made).is_ok());
  struct stat st;
  ASSERT_EQ(stat(old.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(Retention, ACopyOfTheWrongSizeIsNeverRead) {
  TempDir t;
  // Sparse: a terabyte that takes no room, and would take for ever (and
  // all memory) to read.
  for (const char* n : {"LUMI-20261219-100000.DAT", "LUMI-20261219-110000.DAT.zst"}) {
    const std::string p = t.path + "/" + n;
    int fd = open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    std::string head = std::string(n).ends_with(".zst") ? pack(fresh_content()).substr(0, 18) : "";
    ASSERT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(ftruncate(fd, off_t{1} << 40), 0);
    close(fd);
    int64_t length = 0, size = 0;
    bool packed = false;
    ASSERT_TRUE(copy_length(p, length, packed, size).is_ok());
    EXPECT_EQ(size, int64_t{1} << 40);
    EXPECT_EQ(length, packed ? -1 : int64_t{1} << 40);
    std::string bytes;
    platform::Status s = read_copy(p, "", bytes);
    EXPECT_EQ(s.fault(), platform::Fault::bad_data) << s.message();
    EXPECT_TRUE(bytes.empty());
  }
  // A plain copy made before copies were compressed reads as it is.
  std::string dat = fresh_content();
  dat[7] = 9;
  t.put("LUMI-20261201-100000.DAT", dat);
  std::string back;
  ASSERT_TRUE(read_copy(t.path + "/LUMI-20261201-100000.DAT", "", back).is_ok());
  EXPECT_TRUE(back == dat);
  // A compressed one cut short, or with more behind it, is damaged.
  std::string packed = pack(dat);
  t.put("cut.zst", packed.substr(0, packed.size() - 3));
  t.put("long.zst", packed + "x");
  EXPECT_EQ(read_copy(t.path + "/cut.zst", "", back).fault(), platform::Fault::bad_data);
  EXPECT_EQ(read_copy(t.path + "/long.zst", "", back).fault(), platform::Fault::bad_data);
}

}  // namespace
}  // namespace store
