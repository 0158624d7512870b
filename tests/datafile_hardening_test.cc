// The data file in a hostile environment, run for real: two first starts at
// once, the file replaced under a running program, writes cut short by a
// full disk or a file size limit, and what killed first starts left behind.
// (A first start stopped at each moment: crash_points_test.cc.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/harness.h"

namespace lumitest {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& out, const char* utf8_text) {
  return out.find(sjis(utf8_text)) != std::string::npos;
}

// Waits for the end of `p` with its input closed; a program still running
// after `ms` is a hang: killed, and the test fails.
Result finish_within(Proc& p, int ms = 60000) {
  Result r = p.finish(ms);
  if (r.status == -1) ADD_FAILURE() << "lumi still running after " << ms << " ms";
  return r;
}

// The file names in `dir`, but for the printer's renderer copied beside lumi.
std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> s;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != "lumi-print") s.insert(e.path().filename());
  return s;
}

const char kInUse[] = "他の lumi が使用中です";
const char kReplaced[] =
    "がプログラムの実行中に置き換えられたか削除されました。\n"
    "これ以上は書き込まずに終了します。\n";

// Two starts at the same moment where there is no data file, or an empty
// one that is made afresh: one goes on, the other is refused as a second
// instance, and the one that goes on keeps everything typed.
TEST(DataFileHardening, TwoFirstStartsAtOnceOneGoesOn) {
  struct Case {
    const char* what;
    bool empty_file;
  } cases[] = {{"no data file", false}, {"an empty data file", true}};
  const int tries = 20;
  for (const Case& c : cases) {
    Sandbox sb;
    for (int t = 0; t < tries; ++t) {
      SCOPED_TRACE(std::string(c.what) + ", try " + std::to_string(t));
      std::remove(sb.dat.c_str());
      if (c.empty_file) sb.write("LUMI.DAT", "");
      std::unique_ptr<Proc> p[2] = {sb.start(), sb.start()};
      // Neither is sent a key before both have started or given up, so
      // they overlap: the menu, or the end of output.
      bool menu[2];
      for (int i = 0; i < 2; ++i) menu[i] = p[i]->wait_for(kMenu, 1, 60000);
      ASSERT_EQ(menu[0] + menu[1], 1) << "both went on, or neither";
      Proc& on = *p[menu[0] ? 0 : 1];
      Proc& refused = *p[menu[0] ? 1 : 0];
      const int16_t v = static_cast<int16_t>(100 + t);
      const std::string name = "TRY" + std::to_string(t);
      on.send("3\n5\n" + std::to_string(v) + "\n*\n\n2\n6\n" + name + "\n\n6\n");
      Result r_on = finish_within(on);
      Result r_refused = finish_within(refused);
      EXPECT_EQ(r_on.status, 0);
      EXPECT_EQ(r_refused.status, 1);
      EXPECT_TRUE(contains(r_refused.out, kInUse)) << utf8(r_refused.out);
      EXPECT_FALSE(contains(r_refused.out, "1:初期化"));
      std::string want = fresh_dat();
      set_value(want, kTodayNo, 5, v);
      set_name(want, 6, name);
      ASSERT_TRUE(sb.read("LUMI.DAT") == want) << "something typed was lost";
      // Nothing left of the creation; the safety copy of the value's run.
      EXPECT_EQ(names_in(sb.dir), (std::set<std::string>{"lumi", "LUMI.DAT", "backup"}));
    }
  }
}

// The data file moved over, removed or moved away while lumi waits at a
// prompt: the next write stops the run with a message and writes nothing,
// neither into the file the program has open nor into the one now there.
TEST(DataFileHardening, FileReplacedWhileRunning) {
  std::string dat = fresh_dat();
  set_value(dat, kTodayNo, 5, 300);
  set_name(dat, 5, "FIVE");
  std::string copy = dat;
  set_name(copy, 20, "COPY");  // the copy tells itself apart
  struct Dialog {
    const char* what;
    const char* keys;  // up to the prompt where the file is changed
    const char* prompt;
    const char* rest;  // what would store something
  } dialogs[] = {
      {"entry", "3\n5\n", "の確率", "231\n*\n\n6\n"},
      {"naming", "2\n5\n", "登録名を入力して下さい > ", "NEWNAME\n\n6\n"},
      {"initialisation", "1\n", "初期化をする台を選んで下さい > ", "5\n\n6\n"},
  };
  struct Change {
    const char* what;
    std::function<void(Sandbox&)> apply;
    bool stops;
  } changes[] = {
      {"a copy moved over it",
       [&](Sandbox& sb) {
         sb.write("COPY.DAT", copy);
         ASSERT_EQ(rename(sb.path("COPY.DAT").c_str(), sb.dat.c_str()), 0);
       },
       true},
      {"removed", [](Sandbox& sb) { ASSERT_EQ(unlink(sb.dat.c_str()), 0); }, true},
      {"moved away",
       [](Sandbox& sb) { ASSERT_EQ(rename(sb.dat.c_str(), sb.path("AWAY.DAT").c_str()), 0); },
       true},
      // The same file under its name again: nothing to stop for.
      {"moved away and linked back",
       [](Sandbox& sb) {
         ASSERT_EQ(rename(sb.dat.c_str(), sb.path("AWAY.DAT").c_str()), 0);
         ASSERT_EQ(link(sb.path("AWAY.DAT").c_str(), sb.dat.c_str()), 0);
       },
       false},
  };
  for (const Dialog& d : dialogs)
    for (const Change& c : changes)
      for (bool second : {false, true}) {
        if (second && !c.stops) continue;
        SCOPED_TRACE(std::string(d.what) + ", " + c.what + (second ? ", a second lumi" : ""));
        Sandbox sb;
        sb.write("LUMI.DAT", dat);
        // The file the program opens stays reachable by a name of its own.
        ASSERT_EQ(link(sb.dat.c_str(), sb.path("HELD.DAT").c_str()), 0);
        std::unique_ptr<Proc> p = sb.start();
        p->send(d.keys);
        ASSERT_TRUE(p->wait_for(sjis(d.prompt)));
        c.apply(sb);
        std::string there = sb.exists("LUMI.DAT") ? sb.read("LUMI.DAT") : "";
        if (second) {
          // The file now there is not locked, or there is none: a second
          // lumi works on that one.
          if (there.empty()) there = fresh_dat();
          Result r2 = sb.run("3\n6\n777\n*\n\n6\n");
          EXPECT_EQ(r2.status, 0) << utf8(r2.out);
          set_value(there, kTodayNo, 6, 777);
          EXPECT_TRUE(sb.read("LUMI.DAT") == there);
        }
        p->send(d.rest);
        Result r = finish_within(*p);
        if (c.stops) {
          EXPECT_EQ(r.status, 1);
          EXPECT_EQ(count(r.out, sjis(kReplaced)), 1u) << utf8(r.out);
          EXPECT_TRUE(r.out.ends_with(sjis(kReplaced))) << "went on after it";
          EXPECT_TRUE(sb.read("HELD.DAT") == dat);
          EXPECT_EQ(sb.exists("LUMI.DAT") ? sb.read("LUMI.DAT") : "", there);
        } else {
          EXPECT_EQ(r.status, 0);
          EXPECT_FALSE(contains(r.out, kReplaced));
          EXPECT_TRUE(sb.read("HELD.DAT") != dat) << "nothing stored";
          EXPECT_TRUE(sb.read("LUMI.DAT") == sb.read("HELD.DAT"));
        }
      }
}

// Fills the file system holding `dir` to the last byte.
void fill_up(const std::string& dir) {
  int fd = open((dir + "/FILLER").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  static const std::string block(65536, 'F');
  for (size_t len = block.size(); len > 0;) {
    ssize_t n = write(fd, block.data(), len);
    if (n < 0 && errno == ENOSPC) {
      len /= 2;
      continue;
    }
    ASSERT_GT(n, 0) << strerror(errno);
  }
  close(fd);
}

bool have_prlimit() { return system("prlimit --version >/dev/null 2>&1") == 0; }

// A write cut short, by a file size limit (RLIMIT_FSIZE, as `ulimit -f`
// sets) or by a full disk: the failure is reported, the program goes on,
// and the file holds what it held before, to the byte; never a value half
// written. A first start that cannot write the file leaves none.
TEST(DataFileHardening, WritesCutShort) {
  // Machine 5 has values where the writes below are cut off.
  std::string dat = fresh_dat();
  for (uint32_t d = 0; d <= 30; ++d) set_value(dat, d, 5, 300);
  for (uint32_t d = 11600; d <= kTodayNo; ++d) set_value(dat, d, 5, 300);
  set_name(dat, 5, "FIVE");
  // 2026-12-11: its record crosses a page boundary 52 bytes in, after
  // machine 5's value; the page after it is left without storage below.
  const char* kPageDay = "2026-12-11 12:00:00";
  const uint64_t kBoundary = 376 * 4096;
  const char kTooLarge[] = "データファイルの書き込みに失敗しました: File too large\n";
  const char kNoSpace[] = "データファイルの書き込みに失敗しました: No space left on device\n";
  struct Case {
    const char* what;
    bool full_disk;  // else a file size limit of `limit` bytes
    uint64_t limit;
    bool first_start;  // no data file yet
    const char* when;
    const char* keys;
    const char* said;
    uint32_t cleared_up_to = 0;  // an initialisation's whole pieces before the one cut short
  } cases[] = {
      {"limit in the middle of machine 5's value today", false, kTodayNo * kRecordSize + 11, false,
       kToday, "3\n5\n231\n\n6\n", kTooLarge},
      {"limit below today's record", false, 4096, false, kToday, "3\n5\n231\n\n6\n", kTooLarge},
      // The safety copy an initialisation needs (compressed, a few hundred
      // bytes) is larger than the limit: the initialisation is not started.
      {"limit below the safety copy of an initialisation", false, 64, false, kToday, "1\n5\n\n6\n",
       "安全コピーがないので初期化はしません\n"},
      {"limit in the name area before machine 5's name ends", false, kNamesAt + 5 * 22 + 3, false,
       kToday, "2\n5\nNEWNAME\n\n6\n", kTooLarge},
      {"limit below the size of a new file", false, 4096, true, kToday, "6\n",
       "を作成できません: File too large"},
      {"disk full in the middle of a record", true, 0, false, kPageDay, "3\n5\n231\n\n6\n",
       kNoSpace},
      {"disk full in a piece of an initialisation", true, 0, false, kPageDay, "1\n5\n\n6\n",
       kNoSpace, 11 * 1024},
      {"disk full at a first start", true, 0, true, kToday, "6\n",
       "を作成できません: No space left on device"},
  };
  const bool prlimit = have_prlimit();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.full_disk && !prlimit) {
      std::printf("skipped without prlimit: %s\n", c.what);
      continue;
    }
    // Room for the data file and the program copies of any build (a
    // sanitizer build's lumi alone is 10 MB); fill_up takes the rest.
    Tmpfs disk("size=" + std::to_string(c.full_disk ? 32 << 20 : 0));
    if (c.full_disk && !disk.mounted) {
      std::printf("skipped where no tmpfs can be mounted: %s\n", c.what);
      continue;
    }
    Sandbox sb(c.full_disk ? disk.dir : "/tmp");
    std::string before;
    if (!c.first_start) {
      sb.write("LUMI.DAT", dat);
      if (c.full_disk) {
        int fd = open(sb.dat.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, kBoundary, 4096), 0);
        close(fd);
      }
      before = sb.read("LUMI.DAT");
    }
    // The safety copies go to another file system, so that the full disk
    // meets the data file's own writes.
    std::string copies_at;
    if (c.full_disk && !c.first_start) {
      char tmpl[] = "/tmp/lumi-copies-XXXXXX";
      ASSERT_NE(mkdtemp(tmpl), nullptr);
      copies_at = tmpl;
      ASSERT_EQ(symlink(copies_at.c_str(), sb.path("backup").c_str()), 0);
    }
    if (c.full_disk) fill_up(sb.dir);
    if (!c.full_disk) sb.prefix = {"prlimit", "--fsize=" + std::to_string(c.limit)};
    std::unique_ptr<Proc> p = sb.start(c.when);
    p->send(c.keys);
    Result r = finish_within(*p);
    EXPECT_TRUE(contains(r.out, c.said)) << utf8(r.out);
    EXPECT_FALSE(contains(r.out, "元に戻せません"));
    if (c.first_start) {
      EXPECT_EQ(r.status, 1);
      std::set<std::string> want = {"lumi"};
      if (c.full_disk) want.insert("FILLER");
      EXPECT_EQ(names_in(sb.dir), want);
    } else {
      // Back at the machine prompt, and from there to the end.
      EXPECT_EQ(r.status, 0);
      EXPECT_TRUE(r.out.ends_with(kMenu + "6\n")) << utf8(r.out);
      std::string want = before;
      for (uint32_t d = 0; d < c.cleared_up_to; ++d) set_value(want, d, 5, -1);
      EXPECT_TRUE(sb.read("LUMI.DAT") == want);
    }
    if (!copies_at.empty()) fs::remove_all(copies_at);
  }
}

// What first starts killed while they wrote left beside the data file, by
// the temporary name a new file has where it cannot be made without one:
// removed at the next start without a word, and nothing else touched.
TEST(DataFileHardening, LeftoversOfKilledFirstStartsAreRemoved) {
  struct Plant {
    const char* name;
    char kind;  // 'f' file, 'd' folder, 'l' symbolic link, 'p' FIFO, 'k' file a start holds locked
    bool removed;
  } plants[] = {
      {"LUMI.DAT.new-a1B2c3", 'f', true},
      {"LUMI.DAT.new-XXXXXX", 'f', true},
      {"LUMI.DAT.new-000000", 'f', true},
      {"LUMI.DAT.new-abcde", 'f', false},    // one letter short
      {"LUMI.DAT.new-abcdefg", 'f', false},  // one too many
      {"LUMI.DAT.new-ab-de_", 'f', false},   // not letters and digits
      {"LUMI.DAT.old-abcdef", 'f', false},
      {"lumi.dat.new-abcdef", 'f', false},
      {"LUMI.000.new-abcdef", 'f', false},
      {"xLUMI.DAT.new-abcdef", 'f', false},
      {"LUMI.DAT.new-folder", 'd', false},
      {"LUMI.DAT.new-symlnk", 'l', false},
      {"LUMI.DAT.new-fifo00", 'p', false},
      {"LUMI.DAT.new-inuse0", 'k', false},  // a first start still writing it
  };
  struct Case {
    const char* what;
    bool data_file;
    std::string out;
  } cases[] = {
      {"at a start on the data file", true, kBanner + kMenu + "6\n"},
      {"at the first start after a killed one", false,
       sjis("データファイルを新規作成します\n\n") + kBanner + kMenu + "6\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sb;
    if (c.data_file) sb.write("LUMI.DAT", fresh_dat());
    const std::string outside = "/tmp/lumitest-outside-" + std::to_string(getpid());
    sb.write(outside, "outside");
    int locked = -1;
    for (const Plant& p : plants) {
      const std::string at = sb.path(p.name);
      switch (p.kind) {
        case 'd':
          ASSERT_EQ(mkdir(at.c_str(), 0755), 0);
          break;
        case 'l':
          ASSERT_EQ(symlink(outside.c_str(), at.c_str()), 0);
          break;
        case 'p':
          ASSERT_EQ(mkfifo(at.c_str(), 0644), 0);
          break;
        default:
          sb.write(p.name, fresh_dat().substr(0, 1000));
      }
      if (p.kind == 'k') {
        locked = open(at.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(flock(locked, LOCK_EX | LOCK_NB), 0);
      }
    }
    std::unique_ptr<Proc> p = sb.start();
    p->send("6\n");
    Result r = finish_within(*p);
    close(locked);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out) << utf8(r.out);
    for (const Plant& plant : plants) {
      struct stat st;
      EXPECT_EQ(lstat(sb.path(plant.name).c_str(), &st) != 0, plant.removed) << plant.name;
    }
    EXPECT_EQ(sb.read(outside), "outside");
    EXPECT_TRUE(sb.read("LUMI.DAT") == fresh_dat());
    std::remove(outside.c_str());
  }
}

// A leftover that cannot be removed is named, and the start goes on.
TEST(DataFileHardening, LeftoverThatCannotBeRemovedIsNamed) {
  Sandbox sb;
  sb.prefix = unprivileged();
  if (!can_run_unprivileged()) GTEST_SKIP() << "no setpriv";
  sb.write("LUMI.DAT", fresh_dat());
  chmod(sb.dat.c_str(), 0666);
  sb.write("LUMI.DAT.new-Ab12Cd", "left");
  // The folder belongs to another user: nothing can be removed from it.
  if (geteuid() != 0) chmod(sb.dir.c_str(), 0555);
  std::unique_ptr<Proc> p = sb.start();
  p->send("6\n");
  Result r = finish_within(*p);
  chmod(sb.dir.c_str(), 0755);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, sjis("\n作りかけのデータファイル'" + sb.dir +
                        "/LUMI.DAT.new-Ab12Cd'を削除できません: Permission denied\n") +
                       kBanner + kMenu + "6\n");
  EXPECT_EQ(sb.read("LUMI.DAT.new-Ab12Cd"), "left");
  EXPECT_TRUE(sb.read("LUMI.DAT") == fresh_dat());
}

}  // namespace
}  // namespace lumitest
