// Report files in a hostile folder, run for real: a report file that is
// the data file under another name or a link, one that is a FIFO or some
// other thing than a file, a disk that fills while a report is written and
// one that fails only at the close. The data file is never touched, the
// program never hangs, and a report file holds whole reports or what it
// held before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/harness.h"

namespace lumitest {
namespace {

const char* kBrowserFile = "4\n5\n6\n7\n\n6\n";     // page of machine 5 to LUMI.005
const char* kViewerFile = "5\n5\n\n\n4\n5\n\n6\n";  // forecast of machine 5 to LUMI.005
const char* kAllAppend = "5\n66\n\n\n2\n\n6\n";     // every machine appended to LUMI.ALL
const char* kAllAfresh = "5\n66\n\n\n3\n\n6\n";     // the same after removing LUMI.ALL

const std::string kStopped = sjis("残りの台の出力は中止しました\n");
const std::string kAsBefore = sjis("ファイルは出力前のままです\n");
const std::string kMachinePrompt = sjis("予想をする台を選んで下さい");

// Machines 0 to 19 named, each with some weeks of history, so that the
// all-machines run writes twenty reports.
std::string dat_with_histories() {
  std::string dat = fresh_dat();
  for (int m = 0; m < 20; ++m) {
    draw(Sawtooth{.shift = 53, .holiday_every = 9}, {m}, kTodayNo - 80, kTodayNo, values_into(dat));
    char n[8];
    snprintf(n, sizeof n, "M%02d", m);
    set_name(dat, m, n);
  }
  return dat;
}

std::string cannot(const Sandbox& sb, const char* file, const char* why) {
  return sjis("\nファイル'") + sb.path(file) +
         sjis(std::string("'に出力できません: ") + why + "\n");
}
std::string write_failed(const Sandbox& sb, const char* file, const char* why) {
  return sjis("\nファイル'") + sb.path(file) +
         sjis(std::string("'への出力に失敗しました: ") + why + "\n") + kAsBefore;
}

bool is_all_run(const char* keys) { return keys == kAllAppend || keys == kAllAfresh; }

mode_t type_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}
ino_t inode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// What a run leaves in the program's folder besides the programs.
std::vector<std::string> folder(const Sandbox& sb) {
  std::vector<std::string> v;
  for (const auto& e : std::filesystem::directory_iterator(sb.dir))
    if (e.path().filename() != "lumi" && e.path().filename() != "lumi-print")
      v.push_back(e.path().filename());
  std::sort(v.begin(), v.end());
  return v;
}

// A run that may not hang: a program stuck in open() is killed and fails.
Result run_limited(Sandbox& sb, const char* keys) {
  sb.prefix = {"timeout", "-s", "KILL", "30"};
  return sb.run(keys);
}

TEST(ReportTarget, TheDataFileUnderAnotherNameOrALinkIsRefused) {
  enum Setup { symlink_dat, hardlink_dat, symlink_other, dangling, hardlink_behind_symlinked_dat };
  struct Case {
    const char* what;
    const char* keys;
    const char* file;
    Setup setup;
    const char* why;  // the refusal, or nullptr when the report is written
  } cases[] = {
      {"browser, symlink to the data file", kBrowserFile, "LUMI.005", symlink_dat,
       "シンボリックリンクには出力しません"},
      {"browser, hard link to the data file", kBrowserFile, "LUMI.005", hardlink_dat,
       "データファイルと同じファイルです"},
      {"viewer, symlink to the data file", kViewerFile, "LUMI.005", symlink_dat,
       "シンボリックリンクには出力しません"},
      {"viewer, hard link to the data file", kViewerFile, "LUMI.005", hardlink_dat,
       "データファイルと同じファイルです"},
      {"all machines, symlink to the data file", kAllAppend, "LUMI.ALL", symlink_dat,
       "シンボリックリンクには出力しません"},
      {"all machines, hard link to the data file", kAllAppend, "LUMI.ALL", hardlink_dat,
       "データファイルと同じファイルです"},
      {"browser, symlink to another file", kBrowserFile, "LUMI.005", symlink_other,
       "シンボリックリンクには出力しません"},
      {"all machines, symlink to another file", kAllAppend, "LUMI.ALL", symlink_other,
       "シンボリックリンクには出力しません"},
      {"viewer, symlink to nothing", kViewerFile, "LUMI.005", dangling,
       "シンボリックリンクには出力しません"},
      {"all machines, symlink to nothing", kAllAppend, "LUMI.ALL", dangling,
       "シンボリックリンクには出力しません"},
      {"browser, hard link to the file a symlinked LUMI.DAT names", kBrowserFile, "LUMI.005",
       hardlink_behind_symlinked_dat, "データファイルと同じファイルです"},
      // A fresh all-machines file removes the old name first: the data file
      // keeps its other name and the reports go to a new file.
      {"all machines afresh, hard link to the data file", kAllAfresh, "LUMI.ALL", hardlink_dat,
       nullptr},
      {"all machines afresh, symlink to the data file", kAllAfresh, "LUMI.ALL", symlink_dat,
       nullptr},
  };
  const std::string dat = dat_with_histories();
  const std::string other = "someone else's file\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sb;
    const std::string target = sb.path(c.file);
    std::string real = sb.dat;
    if (c.setup == hardlink_behind_symlinked_dat) {
      real = sb.path("real.dat");
      sb.write(real, dat);
      ASSERT_EQ(symlink("real.dat", sb.dat.c_str()), 0);
    } else {
      sb.write("LUMI.DAT", dat);
    }
    switch (c.setup) {
      case symlink_dat:
        ASSERT_EQ(symlink("LUMI.DAT", target.c_str()), 0);
        break;
      case hardlink_dat:
      case hardlink_behind_symlinked_dat:
        ASSERT_EQ(link(real.c_str(), target.c_str()), 0);
        break;
      case symlink_other:
        sb.write("other.txt", other);
        ASSERT_EQ(symlink("other.txt", target.c_str()), 0);
        break;
      case dangling:
        ASSERT_EQ(symlink("nothing.txt", target.c_str()), 0);
        break;
    }
    const mode_t type = type_of(target);

    Result r = run_limited(sb, c.keys);
    EXPECT_EQ(r.status, 0) << utf8(r.out);
    EXPECT_TRUE(sb.read(real) == dat) << "the data file changed";
    EXPECT_EQ(type_of(real), S_IFREG);
    if (c.why) {
      EXPECT_EQ(count(r.out, cannot(sb, c.file, c.why)), 1u) << utf8(r.out);
      EXPECT_EQ(count(r.out, kStopped), is_all_run(c.keys) ? 1u : 0u) << utf8(r.out);
      EXPECT_EQ(type_of(target), type) << "the link was replaced";
      if (c.setup == hardlink_dat || c.setup == hardlink_behind_symlinked_dat) {
        EXPECT_EQ(inode_of(target), inode_of(real));
      }
      if (c.setup == symlink_other) {
        EXPECT_EQ(sb.read("other.txt"), other);
      }
      if (c.setup == dangling) {
        EXPECT_FALSE(sb.exists("nothing.txt"));
      }
    } else {
      EXPECT_EQ(count(r.out, sjis("に出力できません")), 0u) << utf8(r.out);
      EXPECT_EQ(type_of(target), S_IFREG);
      EXPECT_NE(inode_of(target), inode_of(real));
      EXPECT_EQ(count(sb.read(c.file), sjis("\n《")), 20u);
    }
    EXPECT_TRUE(r.out.ends_with(kMenu + "6\n")) << "not back at the menu";
  }
}

// A Unix socket bound at `path` for the life of the object.
class Socket {
 public:
  explicit Socket(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
    struct sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    ok = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok = false;

 private:
  int fd_;
};

TEST(ReportTarget, AFifoOrAnyOtherNonFileNeverHoldsTheProgramUp) {
  enum Thing { fifo, socket, device };
  struct Case {
    const char* what;
    const char* keys;
    const char* file;
    Thing thing;
    bool refused;  // false: removed first and written afresh
  } cases[] = {
      {"browser, a FIFO", kBrowserFile, "LUMI.005", fifo, true},
      {"viewer, a FIFO", kViewerFile, "LUMI.005", fifo, true},
      {"all machines, a FIFO", kAllAppend, "LUMI.ALL", fifo, true},
      {"all machines afresh, a FIFO", kAllAfresh, "LUMI.ALL", fifo, false},
      {"browser, a socket", kBrowserFile, "LUMI.005", socket, true},
      {"all machines, a socket", kAllAppend, "LUMI.ALL", socket, true},
      {"viewer, a device", kViewerFile, "LUMI.005", device, true},
  };
  const std::string dat = dat_with_histories();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sb;
    sb.write("LUMI.DAT", dat);
    const std::string target = sb.path(c.file);
    std::unique_ptr<Socket> sock;
    switch (c.thing) {
      case fifo:
        ASSERT_EQ(mkfifo(target.c_str(), 0644), 0);
        break;
      case socket:
        sock = std::make_unique<Socket>(target);
        ASSERT_TRUE(sock->ok);
        break;
      case device:
        // The null device's numbers, where this user may make a device.
        if (mknod(target.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
          std::printf("no device made (%s): case left out\n", strerror(errno));
          continue;
        }
        break;
    }
    const mode_t type = type_of(target);
    Result r = run_limited(sb, c.keys);
    EXPECT_EQ(r.status, 0) << "a status of 137 is a hang ended by the time limit\n" << utf8(r.out);
    EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
    if (c.refused) {
      EXPECT_EQ(count(r.out, cannot(sb, c.file, "通常のファイルではありません")), 1u)
          << utf8(r.out);
      EXPECT_EQ(count(r.out, kStopped), is_all_run(c.keys) ? 1u : 0u);
      EXPECT_EQ(type_of(target), type);
    } else {
      EXPECT_EQ(count(r.out, sjis("に出力できません")), 0u) << utf8(r.out);
      EXPECT_EQ(count(sb.read(c.file), sjis("\n《")), 20u);
    }
  }
}

TEST(ReportTarget, AFifoAsTheOldDataFileIsPassedOverOnTheFirstStart) {
  Sandbox sb;
  ASSERT_EQ(mkfifo(sb.path("LUMI10.DAT").c_str(), 0644), 0);
  Result r = run_limited(sb, "6\n");
  EXPECT_EQ(r.status, 0) << "a status of 137 is a hang ended by the time limit";
  EXPECT_EQ(r.out, sjis("データファイルを新規作成します\n"
                        "旧データファイル'LUMI10.DAT'を開けません: 通常のファイルではありません\n"
                        "旧データは読み込まずに作成します\n") +
                       "\n" + kBanner + kMenu + "6\n");
  EXPECT_TRUE(sb.read("LUMI.DAT") == fresh_dat());
  EXPECT_EQ(type_of(sb.path("LUMI10.DAT")), S_IFIFO);
}

TEST(ReportTarget, APrinterThatFailsStopsTheAllMachinesRunAtOnce) {
  struct Case {
    const char* what;
    const char* lp;  // the stand-in's script, or nullptr for none on PATH
  } cases[] = {
      {"no lp", nullptr},
      {"lp fails", "#!/bin/sh\ncat >/dev/null\necho 'No default destination' >&2\nexit 1\n"},
  };
  const std::string dat = dat_with_histories();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sb;
    sb.write("LUMI.DAT", dat);
    mkdir(sb.path("bin").c_str(), 0755);
    std::string path = "PATH=" + sb.path("bin");
    if (c.lp) {
      sb.write("bin/lp", c.lp);
      chmod(sb.path("bin/lp").c_str(), 0755);
      path += ":/usr/bin:/bin";
    }
    Result r = sb.run("5\n66\n\n\n1\n\n6\n", kToday, {}, {path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(count(r.out, sjis("プリンタに出力できません")), 1u) << utf8(r.out);
    EXPECT_EQ(count(r.out, kStopped), 1u);
    EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
  }
}

// Takes every free block of the file system holding `dir`.
bool fill(const std::string& dir) {
  struct statvfs vfs;
  if (statvfs(dir.c_str(), &vfs) != 0) return false;
  int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;
  bool ok = posix_fallocate(fd, 0, off_t(vfs.f_bavail) * off_t(vfs.f_frsize)) == 0;
  close(fd);
  return ok && statvfs(dir.c_str(), &vfs) == 0 && vfs.f_bavail == 0;
}

// Restores the disposition of SIGXFSZ on the way out. Ignored, it is
// inherited by the program, whose write past the size limit then fails with
// EFBIG rather than ending it.
class IgnoreXfsz {
 public:
  IgnoreXfsz() { old_ = signal(SIGXFSZ, SIG_IGN); }
  ~IgnoreXfsz() { signal(SIGXFSZ, old_); }

 private:
  sighandler_t old_;
};

// Where the report's text begins in `all`, at or after `from`; the end.
std::vector<size_t> report_starts(const std::string& all, size_t from) {
  std::vector<size_t> v{from};
  for (size_t p = all.find(sjis("\n《"), from + 1); p != std::string::npos;
       p = all.find(sjis("\n《"), p + 1))
    v.push_back(p);
  v.push_back(all.size());
  return v;
}

TEST(ReportTarget, AFullDiskLeavesWholeReportsOrNone) {
  struct Case {
    const char* what;
    const char* keys;
    const char* file;
    bool old;   // an earlier report is there
    bool room;  // some reports fit before the disk is full
  } cases[] = {
      {"browser, new file", kBrowserFile, "LUMI.005", false, false},
      {"browser, replacing a file", kBrowserFile, "LUMI.005", true, false},
      {"viewer, new file", kViewerFile, "LUMI.005", false, false},
      {"viewer, replacing a file", kViewerFile, "LUMI.005", true, false},
      {"all machines, new file", kAllAppend, "LUMI.ALL", false, false},
      {"all machines, appending", kAllAppend, "LUMI.ALL", true, true},
      {"all machines afresh", kAllAfresh, "LUMI.ALL", true, true},
  };
  const std::string dat = dat_with_histories();
  const std::string old_report = "an earlier report\n";
  const bool mounts = Tmpfs("size=64m,mode=0755", MS_NOSUID | MS_NODEV).mounted;
  if (!mounts) std::printf("no tmpfs mounted: only the file size limit is tried\n");
  IgnoreXfsz ignore;
  enum Limit { disk_full, size_limit };
  for (Limit limit : {disk_full, size_limit}) {
    if (limit == disk_full && !mounts) continue;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (limit == disk_full ? ", disk full" : ", size limit"));
      // A file system of its own for each case: the space of an earlier
      // case's removed files can come back a while after its program
      // ended, and would be room for this one's reports.
      Tmpfs fs("size=64m,mode=0755", MS_NOSUID | MS_NODEV);
      ASSERT_TRUE(limit != disk_full || fs.mounted);
      // The whole run where there is room, for the reports it appends.
      const bool appends = is_all_run(c.keys);
      const bool afresh = c.keys == kAllAfresh;
      const size_t kept = c.old && !afresh ? old_report.size() : 0;
      std::string whole;
      std::vector<size_t> starts;
      if (appends) {
        Sandbox roomy;
        roomy.write("LUMI.DAT", dat);
        if (c.old) roomy.write(c.file, old_report);
        ASSERT_EQ(roomy.run(c.keys).status, 0);
        whole = roomy.read(c.file);
        starts = report_starts(whole, kept);
        ASSERT_EQ(starts.size(), 21u);
      }

      Sandbox sb(limit == disk_full ? fs.dir : "/tmp");
      sb.write("LUMI.DAT", dat);
      if (c.old) sb.write(c.file, old_report);
      if (limit == disk_full) {
        ASSERT_TRUE(fill(fs.dir));
      } else {
        // Room for two and a half reports, or for a few bytes of one.
        const size_t cap = c.room ? starts[2] + (starts[3] - starts[2]) / 2 : 10;
        sb.prefix = {"prlimit", "--fsize=" + std::to_string(cap)};
      }
      Result r = sb.run(c.keys);
      if (limit == disk_full) std::remove((fs.dir + "/filler").c_str());

      EXPECT_EQ(r.status, 0);
      EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
      const char* why = limit == disk_full ? "No space left on device" : "File too large";
      EXPECT_EQ(count(r.out, write_failed(sb, c.file, why)), 1u) << utf8(r.out);
      EXPECT_EQ(count(r.out, sjis("に失敗しました")), 1u);
      std::vector<std::string> left = {"LUMI.DAT"};
      if (!appends) {
        // Replaced: the earlier report as it was, or no file at all.
        EXPECT_EQ(sb.exists(c.file), c.old) << "an empty report file was left";
        if (c.old) {
          EXPECT_EQ(sb.read(c.file), old_report);
        }
      } else {
        EXPECT_EQ(count(r.out, kStopped), 1u);
        // No machine after the failure: no more progress marks.
        size_t fail = r.out.find(sjis("に失敗しました"));
        EXPECT_GT(r.out.find('*', fail), r.out.find(kMachinePrompt, fail));
        // Whole reports only, and not all of them.
        const std::string got = sb.read(c.file);
        const size_t n = got.size();
        EXPECT_TRUE(std::find(starts.begin(), starts.end() - 1, n) != starts.end() - 1 &&
                    whole.compare(0, n, got) == 0)
            << "a report cut off after " << n << " bytes";
        if (c.room) {
          EXPECT_GT(n, kept) << "no report got in";
        }
        EXPECT_EQ(sb.exists(c.file), n > 0) << "an empty report file was left";
      }
      if (sb.exists(c.file)) left.push_back(c.file);
      std::sort(left.begin(), left.end());
      EXPECT_EQ(folder(sb), left) << "a temporary file was left";
    }
  }
}

// On NFS a write held back fails only at the close: what the run appended
// may not all be there, so none of it stays. The close is that of the
// whole run, after the last machine: nothing is left to stop.
TEST(ReportTarget, AFailureAtTheCloseTakesTheRunsReportsOutAgain) {
  struct Case {
    const char* what;
    const char* keys;
    bool old;  // an earlier report is there
  } cases[] = {
      {"appending", kAllAppend, true},
      {"new file", kAllAppend, false},
      {"afresh", kAllAfresh, true},
  };
  const std::string dat = dat_with_histories();
  const std::string old_report = "an earlier report\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sb;
    sb.preload = CLOSE_FAILS_LIBRARY;
    sb.write("LUMI.DAT", dat);
    if (c.old) sb.write("LUMI.ALL", old_report);
    Result r = sb.run(c.keys);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
    EXPECT_EQ(count(r.out, write_failed(sb, "LUMI.ALL", "Input/output error")), 1u) << utf8(r.out);
    EXPECT_EQ(count(r.out, sjis("に失敗しました")), 1u);
    EXPECT_EQ(count(r.out, kStopped), 0u);
    const bool kept = c.old && c.keys != kAllAfresh;
    EXPECT_EQ(sb.exists("LUMI.ALL"), kept);
    if (kept) {
      EXPECT_EQ(sb.read("LUMI.ALL"), old_report);
    }
    EXPECT_TRUE(r.out.ends_with(kMenu + "6\n")) << "not back at the menu";
  }
}

}  // namespace
}  // namespace lumitest
