// The program started in a hostile process environment: standard
// descriptors closed, no /proc, too little memory. The data file comes
// through unharmed and the program says what went wrong.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "support/harness.h"

namespace lumitest {
namespace {

// How the program is started, beyond what Sandbox::start offers.
struct Launch {
  std::string argv0;             // empty: the program's full path
  std::string cwd;               // empty: the program's folder
  std::vector<std::string> env;  // NAME=VALUE, added
  int closed = -1;               // a standard descriptor left closed
  std::string hide;              // a folder seen empty, in a mount namespace of its own
  // libfaketime opens a shared-memory file before main, which would take a
  // closed descriptor's place: off where one is closed.
  bool fake_time = true;
};

// In a child about to exec: an empty file system over `dir`, seen by this
// process alone.
bool hide(const std::string& dir) {
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("none", dir.c_str(), "tmpfs", 0, "size=16k") == 0;
}

// Whether this test process may hide a folder from a child (root, and not
// in a container that forbids new mount namespaces).
bool can_hide(const std::string& dir) {
  return child_succeeds([&] { return hide(dir); });
}

std::unique_ptr<Proc> launch(Sandbox& sb, const Launch& l) {
  std::unique_ptr<Proc> p = start_child([&] {
    if (l.closed >= 0) close(l.closed);
    default_signals();
    if (!l.hide.empty() && !hide(l.hide)) _exit(125);
    if (chdir(l.cwd.empty() ? sb.dir.c_str() : l.cwd.c_str()) != 0) _exit(126);
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("LANG");
    if (l.fake_time) fake_time_env(kToday);
    for (const std::string& e : l.env) putenv(strdup(e.c_str()));
    std::string argv0 = l.argv0.empty() ? sb.exe : l.argv0;
    char* argv[] = {argv0.data(), nullptr};
    execv(sb.exe.c_str(), argv);
  });
  if (l.closed == 0) p->close_input();
  return p;
}

// Where descriptor `fd` of process `pid` leads.
std::string fd_target(pid_t pid, int fd) {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd),
                                       ec)
      .string();
}

// Waits until process `pid` holds the file `path` open; false on timeout.
bool wait_until_open(pid_t pid, const std::string& path) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    std::error_code ec;
    for (const auto& e :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
      std::error_code ec2;
      if (std::filesystem::read_symlink(e.path(), ec2) == path) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The memory the process `pid` has mapped now, from /proc.
rlim_t mapped_bytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (in >> key) {
    if (key == "VmSize:") {
      rlim_t kb = 0;
      in >> kb;
      return kb * 1024;
    }
  }
  return 0;
}

// Leaves process `pid` no room for another allocation of a megabyte.
void starve(pid_t pid) {
  rlim_t now = mapped_bytes(pid);
  ASSERT_GT(now, 0u);
  struct rlimit lim = {now + (512 << 10), now + (512 << 10)};
  ASSERT_EQ(prlimit(pid, RLIMIT_AS, &lim, nullptr), 0) << strerror(errno);
}

// The keys that name machine 3 "XYZ": the data file starts with them, so a
// run that reads its own data file as keys renames the machine.
const std::string kKeysInFile = "2\n3\nXYZ\n\n6\n";

std::string dat_starting_with_keys() {
  std::string dat = fresh_dat();
  dat.replace(0, kKeysInFile.size(), kKeysInFile);
  return dat;
}

TEST(ClosedDescriptors, DataFileNeverStandsInForOne) {
  struct Case {
    int fd;
    const char* keys;
    int status;
    bool named;  // machine 3 named "ABC" by the keys
  } cases[] = {
      // No keys at all: end of input at the menu, as from an empty pipe.
      {0, "", 1, false},
      {1, "2\n3\nABC\n\n6\n", 0, true},
      {2, "2\n3\nABC\n\n6\n", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("descriptor " + std::to_string(c.fd) + " closed");
    Sandbox sb;
    sb.write("LUMI.DAT", dat_starting_with_keys());
    Launch l;
    l.closed = c.fd;
    l.fake_time = false;  // the keys do nothing that depends on the date
    std::unique_ptr<Proc> p = launch(sb, l);
    if (c.fd != 0) {
      // Waiting for keys: the closed descriptor leads to /dev/null.
      ASSERT_TRUE(wait_until_open(p->pid(), sb.dat));
      EXPECT_EQ(fd_target(p->pid(), c.fd), "/dev/null");
    }
    p->send(c.keys);
    Result r = p->finish();
    EXPECT_EQ(r.status, c.status);
    if (c.fd != 1) {
      EXPECT_EQ(count(r.out, kMenu), c.named ? 2u : 1u) << utf8(r.out);
    }
    std::string want = dat_starting_with_keys();
    if (c.named) set_name(want, 3, "ABC");
    EXPECT_TRUE(sb.read("LUMI.DAT") == want);
  }
}

// Nothing to fill a closed one with: the program refuses to start.
TEST(ClosedDescriptors, NoDevNullNoStart) {
  if (geteuid() != 0 || !can_hide("/dev")) {
    GTEST_SKIP() << "needs root and a mount namespace of its own to hide /dev";
  }
  Sandbox sb;
  sb.write("LUMI.DAT", dat_starting_with_keys());
  Launch l;
  l.closed = 1;
  l.fake_time = false;
  l.hide = "/dev";
  std::unique_ptr<Proc> p = launch(sb, l);
  Result r = p->finish();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\n/dev/null を開けないため終了します。\n");
  EXPECT_TRUE(sb.read("LUMI.DAT") == dat_starting_with_keys());
}

// Too little memory for the forecast's history: the run ends with a word
// and status 1, and the data file is untouched, even with standard error
// closed.
TEST(OutOfMemory, MessageAndStatusOneDataFileUntouched) {
  if (kSanitized) {
    GTEST_SKIP() << "the sanitizer's allocator reports and aborts instead of throwing";
  }
  for (int closed : {-1, 2}) {
    SCOPED_TRACE(closed < 0 ? "standard error open" : "standard error closed");
    Sandbox sb;
    sb.write("LUMI.DAT", fresh_dat());
    Launch l;
    l.closed = closed;
    l.fake_time = closed < 0;
    std::unique_ptr<Proc> p = launch(sb, l);
    ASSERT_TRUE(p->wait_for(kMenu)) << utf8(p->out());
    starve(p->pid());
    p->send("5\n0\n\n\n");  // one machine, tomorrow, a week ahead
    Result r = p->finish();
    EXPECT_EQ(r.status, 1);
    if (closed < 0) {
      EXPECT_EQ(r.err, "\nメモリが足りないため終了します。\n");
    }
    EXPECT_TRUE(sb.read("LUMI.DAT") == fresh_dat());
  }
}

// The program's folder found without /proc, from argv[0] and PATH as a
// shell finds a command, or nothing made anywhere when it cannot be found.
TEST(NoProc, DataFileBesideTheProgramOrNone) {
  if (geteuid() != 0 || !can_hide("/proc")) {
    GTEST_SKIP() << "needs root and a mount namespace of its own to hide /proc";
  }
  if (kSanitized) {
    // Its leak check at exit reads /proc/PID/task, and it cannot find the
    // stack's bounds without /proc/self/maps.
    GTEST_SKIP() << "the sanitizer's runtime needs /proc";
  }
  namespace fs = std::filesystem;
  Sandbox sb;
  std::string dat = fresh_dat();
  set_name(dat, 7, "MINE");
  Sandbox other;  // a working folder of the user's, elsewhere
  fs::remove(other.exe);
  const std::string bin = other.dir + "/bin", not_exec = other.dir + "/noexec",
                    dir_named = other.dir + "/dirs";
  fs::create_directories(bin);
  fs::create_directories(not_exec);
  fs::create_directories(dir_named + "/lumi");
  fs::create_symlink(sb.exe, bin + "/lumi");
  other.write(not_exec + "/lumi", "#!/bin/sh\n");  // not executable
  const std::string parent = fs::path(sb.dir).parent_path().string();
  const std::string here = fs::path(sb.dir).filename().string();

  const std::string not_found = sjis(
      "\nプログラムファイル'lumi'の場所が分かりません（/proc/self/exe が読めず、PATH "
      "にも見つかりません）。\nデータファイルを探せないため終了します。\n");
  struct Case {
    const char* what;
    std::string argv0, path, cwd;
    bool found;
  } cases[] = {
      {"on PATH past a plain file and a folder of that name", "lumi",
       not_exec + ":" + dir_named + ":" + sb.dir + ":/usr/bin", other.dir, true},
      {"a link on PATH to the program file", "lumi", "/usr/bin:" + bin, other.dir, true},
      {"an empty PATH entry is the current folder", "lumi", "/usr/bin::/bin", sb.dir, true},
      {"a relative path", here + "/lumi", "/usr/bin", parent, true},
      {"not on PATH", "lumi", "/usr/bin:/bin", other.dir, false},
      {"a file of that name here, but not on PATH", "lumi", "/usr/bin", sb.dir, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sb.write("LUMI.DAT", dat);
    for (const std::string& d : {other.dir, bin}) fs::remove(d + "/LUMI.DAT");
    Launch l;
    l.argv0 = c.argv0;
    l.cwd = c.cwd;
    l.env = {"PATH=" + c.path};
    l.hide = "/proc";
    l.fake_time = false;  // "6" is the same on any day
    std::unique_ptr<Proc> p = launch(sb, l);
    p->send("6\n");
    Result r = p->finish();
    if (c.found) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, kBanner + kMenu + "6\n");
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, not_found);
    }
    EXPECT_TRUE(sb.read("LUMI.DAT") == dat);
    for (const std::string& d : {other.dir, bin, parent})
      EXPECT_FALSE(fs::exists(d + "/LUMI.DAT")) << d;
  }
}

}  // namespace
}  // namespace lumitest
