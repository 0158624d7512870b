// The data file's links and modes, and the safety copies, on the real
// programs: a symbolic link followed, hard links refused, copies that keep
// what matters, never more open than the data file, and listed without
// reading what cannot be one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>

#include "store/packed.h"
#include "support/lumi_data_harness.h"

namespace lumitest {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t k1219 = kTodayNo - 1;  // 2026-12-19

std::string some_data() {
  std::string dat = fresh_dat();
  draw(Sawtooth{.step = 1, .span = 90, .rise = 1}, {0, 1, 2, 3, 4}, kTodayNo - 40, kTodayNo - 1,
       values_into(dat));
  set_name(dat, 3, sjis("北斗"));
  return dat;
}

// A CSV that sets machine 9 on 2026-12-19 to `odds`.
std::string csv(int odds) {
  return "date,machine,odds\n2026-12-19,9," + std::to_string(odds) + "\n";
}

// A row of the list of copies: the name in its column, then the rest.
std::string row(std::string name, const std::string& rest) {
  name.resize(30, ' ');
  return name + "  " + rest;
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::vector<std::string> copies_in(Sandbox& sb) {
  std::vector<std::string> v;
  for (const std::string& e : entries(sb.path("backup")))
    if (!e.ends_with(".DB")) v.push_back(e);
  return v;
}

TEST(LumiDataCopies, ASymlinkedDataFileIsReplacedWhereItLies) {
  for (const char* cmd : {"import", "restore"}) {
    SCOPED_TRACE(cmd);
    Sandbox sb;
    const std::string dat = some_data();
    fs::create_directory(sb.path("real"));
    sb.write("real/REAL.DAT", dat);
    chmod(sb.path("real/REAL.DAT").c_str(), 0640);
    ASSERT_EQ(symlink("real/REAL.DAT", sb.dat.c_str()), 0);
    std::string want = dat;
    Result r;
    if (std::string(cmd) == "import") {
      sb.write("in.csv", csv(321));
      r = run_data(sb, {"import", sb.path("in.csv")});
      set_value(want, k1219, 9, 321);
    } else {
      want = fresh_dat();
      sb.write("old.DAT", want);
      r = run_data(sb, {"restore", sb.path("old.DAT")});
    }
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(lstat(sb.dat.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(sb.read("real/REAL.DAT") == want);
    EXPECT_EQ(mode_of(sb.path("real/REAL.DAT")), 0640u);
    EXPECT_EQ(entries(sb.path("real")), std::vector<std::string>{"REAL.DAT"});
    // The copy of the file as it was, beside the link lumi is started by.
    std::vector<std::string> c = copies_in(sb);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_TRUE(copy_content(sb, "backup/" + c[0]) == dat);
    // And lumi goes on writing into that same file.
    ASSERT_EQ(sb.run("3\n9\n+\n444\n*\n\n6\n").status, 0);
    EXPECT_EQ(value(sb.read("real/REAL.DAT"), kTodayNo - 1, 9), 444);
  }
}

TEST(LumiDataCopies, ADataFileWithHardLinksIsRefusedNotSplit) {
  for (const char* cmd : {"import", "restore"}) {
    SCOPED_TRACE(cmd);
    Sandbox sb;
    const std::string dat = some_data();
    sb.write("LUMI.DAT", dat);
    ASSERT_EQ(link(sb.dat.c_str(), sb.path("OTHER.DAT").c_str()), 0);
    sb.write("in.csv", csv(321));
    sb.write("old.DAT", fresh_dat());
    Result r = std::string(cmd) == "import" ? run_data(sb, {"import", sb.path("in.csv")})
                                            : run_data(sb, {"restore", sb.path("old.DAT")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "ハードリンクで 2 個の名前があります")) << r.err;
    EXPECT_TRUE(has(r.err, "何も変更していません")) << r.err;
    EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
    struct stat a, b;
    ASSERT_EQ(stat(sb.dat.c_str(), &a), 0);
    ASSERT_EQ(stat(sb.path("OTHER.DAT").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);  // still one file
    EXPECT_FALSE(sb.exists("backup"));
  }
}

TEST(LumiDataCopies, RestoreRefusesWhatCheckWouldFault) {
  Sandbox sb;
  const std::string dat = some_data();
  sb.write("LUMI.DAT", dat);
  sb.write("garbage.DAT", noise(kDatSize, 20));
  std::string late = fresh_dat();
  set_value(late, kTodayNo + 3, 1, 200);
  sb.write("late.DAT", late);
  struct Case {
    const char* file;
    std::vector<std::string> says;
  } cases[] = {
      {"garbage.DAT", {"-1 より小さい値（", "正しくない名前（", "--force"}},
      {"late.DAT", {"今日より後の日の値（1 件）:\n  2026-12-23 台 1: 200"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Result r = run_data(sb, {"restore", sb.path(c.file)});
    EXPECT_EQ(r.status, 1);
    for (const std::string& s : c.says) EXPECT_TRUE(has(r.err, s)) << r.err;
    EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
    EXPECT_FALSE(sb.exists("backup"));
  }
  // Unless the player insists.
  Result r = run_data(sb, {"restore", "--force", sb.path("late.DAT")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(sb.read("LUMI.DAT") == late);
}

TEST(LumiDataCopies, CopiesDatedInTheFutureNeitherCountNorGo) {
  Sandbox sb;
  std::string dat = some_data();
  sb.write("LUMI.DAT", dat);
  // Ten copies made while the clock was years ahead.
  for (int i = 0; i < 10; ++i) {
    std::string c = dat;
    set_value(c, 0, 1, static_cast<int16_t>(100 + i));
    sb.write("LUMI.DAT", c);
    ASSERT_EQ(run_data(sb, {"backup"}, "2030-01-01 10:00:00").status, 0);
  }
  sb.write("LUMI.DAT", dat);
  // Three imports with the clock right: each copy made is kept.
  std::vector<std::string> before;
  for (int i = 0; i < 3; ++i) {
    sb.write("in.csv", csv(300 + i));
    before.push_back(sb.read("LUMI.DAT"));
    Result r = run_data(sb, {"import", "--replace", sb.path("in.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::vector<std::string> c = copies_in(sb);
  ASSERT_EQ(c.size(), 13u);
  const std::string made[] = {"LUMI-20261220-120000.DAT.zst", "LUMI-20261220-120000-1.DAT.zst",
                              "LUMI-20261220-120000-2.DAT.zst"};
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(copy_content(sb, "backup/" + made[i]) == before[i]) << made[i];
  for (int i = 3; i < 13; ++i) EXPECT_TRUE(c[i].starts_with("LUMI-20300101-100000")) << c[i];
  Result list = run_data(sb, {"backups"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(count(list.out, "日付が今より後です"), 10u) << list.out;
}

TEST(LumiDataCopies, TheOldestCopyRestoredIsKept) {
  Sandbox sb;
  std::string dat = some_data();
  for (int i = 0; i < 10; ++i) {
    set_value(dat, 0, 1, static_cast<int16_t>(100 + i));
    sb.write("LUMI.DAT", dat);
    ASSERT_EQ(run_data(sb, {"backup"}).status, 0);
  }
  set_value(dat, 0, 1, 999);
  sb.write("LUMI.DAT", dat);
  const std::string oldest = "LUMI-20261220-120000.DAT.zst";
  ASSERT_TRUE(sb.exists("backup/" + oldest));
  Result r = run_data(sb, {"restore", oldest});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(value(sb.read("LUMI.DAT"), 0, 1), 100);
  EXPECT_TRUE(sb.exists("backup/" + oldest));
  EXPECT_TRUE(has(r.out, oldest + "'の内容に戻しました")) << r.out;
  EXPECT_EQ(copies_in(sb).size(), 11u);
}

TEST(LumiDataCopies, AStrayFileOfTheWrongSizeIsListedWithoutBeingRead) {
  Sandbox sb;
  const std::string dat = some_data();
  sb.write("LUMI.DAT", dat);
  ASSERT_EQ(run_data(sb, {"backup"}, "2026-12-18 09:00:00").status, 0);
  // Two gigabytes that take no room, named like copies: one plain, one
  // with the head of a compressed copy. Reading either would take seconds
  // and more memory than the limit below leaves.
  for (const char* n : {"backup/LUMI-20261219-100000.DAT", "backup/LUMI-20261219-110000.DAT.zst"}) {
    int fd = open(sb.path(n).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    if (std::string(n).ends_with(".zst")) {
      std::string head = store::pack(dat).substr(0, 18);
      ASSERT_EQ(write(fd, head.data(), head.size()), 18);
    }
    ASSERT_EQ(ftruncate(fd, off_t{2} << 30), 0);
    close(fd);
  }
  sb.write("backup/LUMI-20300100-000000.DAT", dat);
  sb.write("backup/LUMI-20261220-009998.DAT", dat);
  // Under a memory limit a whole read would break; the sanitizer's own
  // reservations rule a limit out there.
  if (!kSanitized) sb.prefix = {"prlimit", "--as=" + std::to_string(512 << 20)};
  Result r = run_data(sb, {"backups"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, row("LUMI-20261218-090000.DAT.zst", "2026-12-18  09:00:00"))) << r.out;
  EXPECT_TRUE(has(r.out, row("LUMI-20261219-100000.DAT",
                             "2026-12-19  10:00:00  2147483648             -\n"
                             "  長さが正しくありません（2147483648 バイト")))
      << r.out;
  EXPECT_TRUE(has(r.out, row("LUMI-20261219-110000.DAT.zst",
                             "2026-12-19  11:00:00  2147483648             -\n"
                             "  圧縮した安全コピーとして正しくないか大きすぎる")))
      << r.out;
  // Impossible dates and times are shown as none, after the real ones.
  for (const char* n : {"LUMI-20300100-000000.DAT", "LUMI-20261220-009998.DAT"})
    EXPECT_TRUE(has(r.out, row(n, "----------  --:--:--"))) << r.out;
  EXPECT_EQ(count(r.out, "名前の日付と時刻がありえないもの"), 2u);
  EXPECT_LT(r.out.find("LUMI-20261219-110000"), r.out.find("LUMI-20261220-009998"));
  EXPECT_FALSE(has(r.out, "2030-01-00"));
  EXPECT_FALSE(has(r.out, "00:99:98"));
}

// Whether anyone opened the file watched by inotify descriptor `in` since
// the watch began: a look at it (stat) is no open.
bool opened(int in) {
  alignas(inotify_event) char buf[4096];
  ssize_t n = read(in, buf, sizeof buf);
  for (ssize_t at = 0; at < n;) {
    const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
    if (e->mask & IN_OPEN) return true;
    at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
  }
  return false;
}

// A FIFO or a device given as the copy to restore is refused without being
// opened: an open may block, or start a device.
TEST(LumiDataCopies, RestoreNeverOpensAFifoOrADeviceAsACopy) {
  Sandbox sb;
  const std::string dat = some_data();
  sb.write("LUMI.DAT", dat);
  ASSERT_EQ(mkfifo(sb.path("fifo").c_str(), 0644), 0);
  std::vector<std::string> names = {"fifo"};
  // The null device's numbers: opening it would do no harm, and would show.
  if (mknod(sb.path("device").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0)
    names.push_back("device");
  else
    std::cerr << "no device node made here (not root?): only the FIFO is tried\n";
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    int in = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(in, 0);
    ASSERT_GE(inotify_add_watch(in, sb.path(name).c_str(), IN_OPEN), 0);
    Result r = run_data(sb, {"restore", sb.path(name)});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "は普通のファイルではありません。何も変更していません")) << r.err;
    EXPECT_FALSE(opened(in));
    close(in);
    EXPECT_EQ(sb.read("LUMI.DAT"), dat);
  }
}

TEST(LumiDataCopies, ACopyLikeTheNewestIsNotMadeAgain) {
  Sandbox sb;
  sb.write("LUMI.DAT", some_data());
  Result first = run_data(sb, {"backup"});
  ASSERT_EQ(first.status, 0);
  EXPECT_TRUE(has(first.out, "安全コピーを作りました")) << first.out;
  for (int i = 0; i < 5; ++i) {
    Result again = run_data(sb, {"backup"});
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(has(again.out, "最新の安全コピー'" +
                                   sb.path("backup/LUMI-20261220-120000.DAT.zst") +
                                   "'と同じ内容なので、新しいコピーは作りませんでした"))
        << again.out;
  }
  EXPECT_EQ(copies_in(sb).size(), 1u);
}

TEST(LumiDataCopies, ACopyIsLikeTheNewestOnlyWithTheSameDatabaseBesideIt) {
  Sandbox sb;
  sb.write("LUMI.DAT", some_data());
  sb.write("in.csv", "date,machine,spins,hits\n2026-12-19,7,600,3\n");
  ASSERT_EQ(run_data(sb, {"import", sb.path("in.csv")}, "2026-12-20 10:00:00").status, 0);
  // The file as the import left it, with its database: one copy, then none.
  ASSERT_EQ(run_data(sb, {"backup"}, "2026-12-20 11:00:00").status, 0);
  Result same = run_data(sb, {"backup"}, "2026-12-20 12:00:00");
  EXPECT_TRUE(has(same.out, "新しいコピーは作りませんでした")) << same.out;
  // The same odds from other spins and hits: the data file stays, the
  // database changes. The copy before it is the one there is already; the
  // next backup is one of its own, though the data file is as it was.
  sb.write("in.csv", "date,machine,spins,hits\n2026-12-19,7,1200,6\n");
  Result r = run_data(sb, {"import", sb.path("in.csv")}, "2026-12-20 13:00:00");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "LUMI-20261220-110000.DAT.zst'と同じ内容なので")) << r.out;
  Result b = run_data(sb, {"backup"}, "2026-12-20 14:00:00");
  EXPECT_TRUE(has(b.out, "安全コピーを作りました")) << b.out;
  EXPECT_EQ(entries(sb.path("backup")),
            (std::vector<std::string>{"LUMI-20261220-100000.DAT.zst",
                                      "LUMI-20261220-110000.DAT.zst", "LUMI-20261220-110000.DB",
                                      "LUMI-20261220-140000.DAT.zst", "LUMI-20261220-140000.DB"}));
}

TEST(LumiDataCopies, BackupsShowsWhichCopyStillHoldsALostMachine) {
  Sandbox sb;
  std::string dat = some_data();
  sb.write("LUMI.DAT", dat);
  // A copy as lumi made it before these versions compressed them.
  fs::create_directory(sb.path("backup"));
  sb.write("backup/LUMI-20261201-100000.DAT", dat);
  // Machine 3 cleared by a wrong initialisation, and a value typed since.
  std::string now = dat;
  for (uint32_t d = 0; d < 38351; ++d) set_value(now, d, 3, -1);
  set_name(now, 3, "______________________");
  set_value(now, kTodayNo, 0, 111);
  sb.write("LUMI.DAT", now);
  ASSERT_EQ(run_data(sb, {"backup"}).status, 0);
  Result r = run_data(sb, {"backups"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(
      r.out, row("LUMI-20261201-100000.DAT", "2026-12-01  10:00:00    5063784            40\n") +
                 "  台 3 '北斗': 値のある日 40（今 0）、値の違う日 40\n"
                 "  台 0 名前なし: 値のある日 40（今 41）、値の違う日 1\n"
                 "  名前の違う台: 台 3 '北斗'（今 名前なし）\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "  今のデータファイルと同じです\n")) << r.out;
  // The plain copy is restored as any other.
  Result back = run_data(sb, {"restore", "LUMI-20261201-100000.DAT"});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
}

TEST(LumiDataCopies, CopiesAndTheirFolderAreNoMoreOpenThanTheDataFile) {
  struct Case {
    mode_t data, mask, copy, folder;
  } cases[] = {{0600, 022, 0600, 0700}, {0644, 077, 0600, 0700}, {0644, 022, 0644, 0755}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.data) + " umask " + std::to_string(c.mask));
    Sandbox sb;
    sb.write("LUMI.DAT", some_data());
    chmod(sb.dat.c_str(), c.data);
    sb.write("in.csv", csv(321));
    mode_t old = umask(c.mask);  // the programs started here inherit it
    Result r = run_data(sb, {"import", sb.path("in.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(sb.run("3\n8\n222\n*\n\n6\n").status, 0);  // and one of lumi's own
    umask(old);
    EXPECT_EQ(mode_of(sb.dat), c.data);
    EXPECT_EQ(mode_of(sb.path("backup")), c.folder);
    std::vector<std::string> made = copies_in(sb);
    EXPECT_EQ(made.size(), 2u);
    for (const std::string& f : made) EXPECT_EQ(mode_of(sb.path("backup/" + f)), c.copy) << f;
  }
}

TEST(LumiDataCopies, ANewDataFileFollowsTheUmask) {
  Sandbox sb;
  mode_t old = umask(077);
  ASSERT_EQ(sb.run("6\n").status, 0);  // lumi's first start makes it
  umask(old);
  EXPECT_EQ(mode_of(sb.dat), 0600u);
  // Put back from a copy where there was none.
  std::remove(sb.dat.c_str());
  sb.write("old.DAT", some_data());
  old = umask(027);
  ASSERT_EQ(run_data(sb, {"restore", sb.path("old.DAT")}).status, 0);
  umask(old);
  EXPECT_EQ(mode_of(sb.dat), 0640u);
  EXPECT_TRUE(sb.read("LUMI.DAT") == some_data());
}

TEST(LumiDataCopies, RootKeepsTheOwnerOfWhatItReplacesAndCopies) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can work on another user's file";
  Sandbox sb;
  sb.write("LUMI.DAT", some_data());
  ASSERT_EQ(chown(sb.dat.c_str(), 12345, 23456), 0);
  chmod(sb.dat.c_str(), 0600);
  sb.write("in.csv", csv(321));
  ASSERT_EQ(run_data(sb, {"import", sb.path("in.csv")}).status, 0);
  sb.write("old.DAT", fresh_dat());
  ASSERT_EQ(run_data(sb, {"restore", sb.path("old.DAT")}).status, 0);
  std::vector<std::string> paths = {sb.dat, sb.path("backup")};
  for (const std::string& f : copies_in(sb)) paths.push_back(sb.path("backup/" + f));
  ASSERT_EQ(paths.size(), 4u);
  for (const std::string& p : paths) {
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 12345u) << p;
    EXPECT_EQ(st.st_gid, 23456u) << p;
  }
  EXPECT_EQ(mode_of(sb.dat), 0600u);
}

TEST(LumiDataCopies, LumiMakesNoCopyLikeTheNewest) {
  Sandbox sb;
  sb.write("LUMI.DAT", some_data());
  // Initialising a machine that holds nothing changes nothing: the second
  // run's copy would be the first one's again.
  for (int run = 0; run < 2; ++run) ASSERT_EQ(sb.run("1\n20\n\n6\n").status, 0);
  std::vector<std::string> c = copies_in(sb);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_TRUE(copy_content(sb, "backup/" + c[0]) == some_data());
}

}  // namespace
}  // namespace lumitest
