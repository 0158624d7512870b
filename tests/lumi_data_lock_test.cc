// lumi-data and lumi share the data file's lock: while lumi runs, no
// command changes anything; while an import writes, lumi is refused; and
// an import killed at any moment leaves the old file or the new one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "lumi_data_harness.h"

namespace lumitest {
namespace {

std::string some_data() {
  std::string dat = fresh_dat();
  set_value(dat, kTodayNo - 1, 3, 250);
  set_name(dat, 3, "THREE");
  return dat;
}

// An import of many rows, and the data file it makes of `dat`: every
// machine from 1995 on, on the days a test does not use otherwise.
std::string big_csv(const std::string& dat, uint32_t days, std::string& after) {
  std::string csv = "date,machine,odds\n";
  after = dat;
  for (uint32_t d = 0; d < days; ++d) {
    std::string date = [&] {
      time_t t = (static_cast<time_t>(d) + 9131) * 86400;  // 9131: days from 1970 to 1995
      char buf[16];
      strftime(buf, sizeof buf, "%Y-%m-%d", gmtime(&t));
      return std::string(buf);
    }();
    for (int m = 10; m < 66; ++m) {
      int v = 100 + (d * 7 + m) % 900;
      csv += date + "," + std::to_string(m) + "," + std::to_string(v) + "\n";
      set_value(after, d, m, static_cast<int16_t>(v));
    }
  }
  return csv;
}

// True while the process `pid` holds an exclusive flock on the file that
// `path` names now, as the kernel lists its locks. Looking takes no lock of
// its own, which would refuse the import the lock it is about to take.
bool holds_lock(pid_t pid, const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  char file[64];
  snprintf(file, sizeof file, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
           static_cast<unsigned long long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream in(line);
    std::string number, kind, mode, access, owner, at;
    in >> number >> kind >> mode >> access >> owner >> at;
    // Waiters are listed as "->" under the lock they wait for.
    if (kind == "FLOCK" && access == "WRITE" && owner == std::to_string(pid) && at == file)
      return true;
  }
  return false;
}

// True once the child `pid` has ended; left unreaped for Proc::finish.
bool ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Stops the child `p` and waits until it has stopped; false when it ended
// first. Either way it is left for Proc::finish to reap.
bool stop(Proc& p) {
  p.signal(SIGSTOP);
  siginfo_t info{};
  while (waitid(P_PID, p.pid(), &info, WSTOPPED | WEXITED | WNOWAIT) != 0)
    if (errno != EINTR) return false;
  return info.si_code == CLD_STOPPED;
}

TEST(LumiDataLock, EveryCommandIsRefusedWhileLumiRuns) {
  Sandbox sb;
  const std::string dat = some_data();
  sb.write("LUMI.DAT", dat);
  sb.write("in.csv", "date,machine,odds\n2026-12-18,1,200\n");
  mkdir(sb.path("saved").c_str(), 0755);
  std::string copy = fresh_dat();
  sb.write("saved/LUMI-20261201-000000.DAT", copy);
  std::unique_ptr<Proc> lumi(sb.start());
  ASSERT_TRUE(lumi->wait_for(kMenu));
  const std::vector<std::vector<std::string>> commands = {
      {"machines"},
      {"export", "-o", sb.path("out.csv")},
      {"export", "--wide"},
      {"import", sb.path("in.csv")},
      {"import", sb.path("in.csv"), "--dry-run"},
      {"backup"},
      {"backup", sb.path("elsewhere")},
      {"restore", sb.path("saved/LUMI-20261201-000000.DAT")},
      {"check"},
      {"spec", "3"},
      {"spec", "3", "319.7"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    Result r = run_data(sb, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "使用中です")) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
  EXPECT_EQ(entries(sb.dir),
            (std::vector<std::string>{"LUMI.DAT", "in.csv", "lumi", "lumi-data", "saved"}));
  // The list of copies reads no data file.
  EXPECT_EQ(run_data(sb, {"backups"}).status, 0);
  lumi->send("6\n");
  EXPECT_EQ(lumi->finish().status, 0);
  EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
}

TEST(LumiDataLock, LumiIsRefusedWhileAnImportHoldsTheFile) {
  Sandbox sb;
  const std::string dat = some_data();
  std::string after;
  sb.write("in.csv", big_csv(dat, 2000, after));
  bool caught = false;
  for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
    sb.write("LUMI.DAT", dat);
    std::filesystem::remove_all(sb.path("backup"));
    std::unique_ptr<Proc> import = start_data(sb, {"import", sb.path("in.csv")});
    // Stopped while it holds the lock.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!holds_lock(import->pid(), sb.dat) && !ended(import->pid()) &&
           std::chrono::steady_clock::now() < until) {
    }
    caught = stop(*import) && holds_lock(import->pid(), sb.dat);
    if (caught) {
      Result lumi = sb.run("6\n");
      EXPECT_EQ(lumi.status, 1);
      EXPECT_TRUE(has(utf8(lumi.out), "使用中です")) << utf8(lumi.out);
      EXPECT_FALSE(has(lumi.out, kMenu));
      std::string now = sb.read("LUMI.DAT");
      EXPECT_TRUE(now == dat || now == after);
    }
    import->signal(SIGCONT);
    Result r = import->finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(sb.read("LUMI.DAT") == after);
  }
  ASSERT_TRUE(caught) << "never caught the import holding the lock";
  Result lumi = sb.run("6\n");
  EXPECT_EQ(lumi.status, 0);
  EXPECT_TRUE(sb.read("LUMI.DAT") == after);
}

TEST(LumiDataLock, AnImportKilledAtAnyMomentLeavesTheOldFileOrTheNew) {
  Sandbox sb;
  const std::string dat = some_data();
  std::string after;
  sb.write("in.csv", big_csv(dat, 2000, after));
  // How long a whole import takes here.
  sb.write("LUMI.DAT", dat);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(run_data(sb, {"import", sb.path("in.csv")}).status, 0);
  auto whole = std::chrono::steady_clock::now() - t0;
  const int kills = 30;
  int old_seen = 0, new_seen = 0;
  // The kills run from the start to a little past the time measured; on a
  // machine that has slowed down since, on past that until a kill comes
  // after an import has finished (up to two and a half times that time).
  for (int k = 0; k < kills || (new_seen == 0 && k < 2 * kills); ++k) {
    SCOPED_TRACE("kill " + std::to_string(k));
    sb.write("LUMI.DAT", dat);
    std::filesystem::remove_all(sb.path("backup"));
    std::unique_ptr<Proc> import = start_data(sb, {"import", sb.path("in.csv")});
    std::this_thread::sleep_for(whole * k * 5 / (kills * 4));
    import->signal(SIGKILL);
    import->finish();
    std::string now = sb.read("LUMI.DAT");
    bool is_old = now == dat, is_new = now == after;
    ASSERT_TRUE(is_old || is_new) << "a data file of " << now.size() << " bytes";
    old_seen += is_old;
    new_seen += is_new;
    // Nothing else beside it, except, when killed between naming the new
    // file and renaming it into place, that new file under its own name.
    std::vector<std::string> there = entries(sb.dir);
    for (const std::string& e : there) {
      if (e == "LUMI.DAT" || e == "in.csv" || e == "lumi" || e == "lumi-data" || e == "backup")
        continue;
      EXPECT_TRUE(is_old && e.starts_with("LUMI.DAT.new-") && sb.read(e) == after) << e;
    }
    // Each safety copy is whole: the file as it was.
    for (const std::string& c : entries(sb.path("backup")))
      EXPECT_TRUE(sb.read("backup/" + c) == dat) << c;
    // The next import finishes the work and leaves nothing behind.
    if (is_old) {
      Result again = run_data(sb, {"import", sb.path("in.csv")});
      EXPECT_EQ(again.status, 0) << again.err;
      EXPECT_TRUE(sb.read("LUMI.DAT") == after);
      for (const std::string& e : entries(sb.dir))
        EXPECT_FALSE(e.starts_with("LUMI.DAT.new-")) << e;
    }
  }
  EXPECT_GT(old_seen, 0);
  EXPECT_GT(new_seen, 0);
}

}  // namespace
}  // namespace lumitest
