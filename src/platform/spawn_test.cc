/*
 * Runs real shell commands through run_program and checks the returned ProgramEnd together with
 * the collected output. The cases cover full pipes, failed starts, bad exits, time limits,
 * inherited output and error text. Those about process groups also follow a background child by
 * its pid, since ProgramEnd tells only of the program itself.
 */
#include "platform/spawn.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {
namespace {

// run_program needs SIGPIPE ignored: writing to a program that has closed its input then fails
// with EPIPE instead of ending the test process. The previous action is put back after each test.
struct IgnoreSigpipe : ::testing::Test {
  void SetUp() override { old = signal(SIGPIPE, SIG_IGN); }
  void TearDown() override { signal(SIGPIPE, old); }
  sighandler_t old;
};

using Spawn = IgnoreSigpipe;

TEST_F(Spawn, FeedsAndCollectsMoreThanAPipeHolds) {
  // cat writes back while it is still being fed: with a full pipe each way
  // neither side may wait for the other.
  std::string in(3 << 20, 'x');
  // Marks the start of each 4096-byte block, 768 in all, with a letter cycling through 26, so a
  // lost or swapped block shows up in the comparison.
  for (size_t i = 0; i < in.size(); i += 4096) in[i] = char('a' + i / 4096 % 26);
  std::string out;
  ProgramEnd e = run_program("cat", {"cat"}, in, &out);
  EXPECT_TRUE(e.ok());
  EXPECT_EQ(out, in);
}

TEST_F(Spawn, HowARunCanGoWrong) {
  // An exit_status of -1 or a signal of 0 means that part of the wait status is not checked.
  struct {
    const char* what;
    std::vector<std::string> argv;
    std::string in;
    int spawn_err, io_err, exit_status, signal;
  } cases[] = {
      {"not there", {"/nonexistent/lumi-print"}, "x", ENOENT, 0, -1, 0},
      {"not on PATH", {"no-such-program-for-lumi"}, "x", ENOENT, 0, -1, 0},
      {"fails", {"sh", "-c", "cat >/dev/null; exit 3"}, "x", 0, 0, 3, 0},
      {"killed", {"sh", "-c", "kill -TERM $$"}, "", 0, 0, -1, SIGTERM},
      {"reads nothing",
       {"sh", "-c", "exec 0<&-; sleep 0.2"},
       std::string(1 << 20, 'x'),
       0,
       EPIPE,
       0,
       0},
      {"no input at all", {"sh", "-c", "test \"$(cat)\" = ''"}, "", 0, 0, 0, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    ProgramEnd e = run_program(c.argv[0], c.argv, c.in, &out);
    EXPECT_EQ(e.spawn_err, c.spawn_err);
    EXPECT_EQ(e.io_err, c.io_err);
    if (c.exit_status >= 0) {
      EXPECT_TRUE(WIFEXITED(e.status));
      EXPECT_EQ(WEXITSTATUS(e.status), c.exit_status);
    }
    if (c.signal) {
      EXPECT_TRUE(WIFSIGNALED(e.status));
      EXPECT_EQ(WTERMSIG(e.status), c.signal);
    }
    // A clean exit is not enough: "reads nothing" exits with 0, yet its EPIPE makes ok() false.
    EXPECT_EQ(e.ok(), c.spawn_err == 0 && c.io_err == 0 && c.exit_status == 0);
  }
}

TEST_F(Spawn, WithoutAnOutputTheProgramSharesOurs) {
  char path[] = "/tmp/lumi-spawn-XXXXXX";
  int file = mkstemp(path);
  ASSERT_GE(file, 0);
  // Text still buffered here could otherwise be flushed into the file while descriptor 1 points at
  // it.
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  dup2(file, STDOUT_FILENO);
  ProgramEnd e = run_program("sh", {"sh", "-c", "cat; echo ' and more'"}, "fed", nullptr);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_TRUE(e.ok());
  char buf[64] = {};
  // The program's writes moved the shared file offset, so this reads from 0: 3 bytes fed plus 10
  // echoed make 13.
  EXPECT_EQ(pread(file, buf, sizeof buf - 1, 0), 13);
  EXPECT_STREQ(buf, "fed and more\n");
  close(file);
  unlink(path);
}

// Whether the process `pid` is gone: not there, or a zombie left to init.
bool gone(pid_t pid) {
  FILE* f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return true;
  char state = 0;
  // Starred fields are not counted, so a successful read of the state returns 1.
  int r = fscanf(f, "%*d %*s %c", &state);
  fclose(f);
  return r == 1 && state == 'Z';
}

TEST_F(Spawn, AProgramThatDoesNotEndInTimeIsKilledWithItsChildren) {
  char dir[] = "/tmp/lumi-spawn-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string pidfile = std::string(dir) + "/child";
  std::string out;
  ProgramEnd e =
      run_program("sh", {"sh", "-c", "cat >/dev/null; sleep 100 & echo $! >" + pidfile + "; wait"},
                  "x", &out, 300);
  EXPECT_TRUE(e.timed_out);
  EXPECT_FALSE(e.ok());
  FILE* f = fopen(pidfile.c_str(), "r");
  ASSERT_NE(f, nullptr);
  int child = 0;
  ASSERT_EQ(fscanf(f, "%d", &child), 1);
  // At most 100 waits of 10 ms, about a second.
  fclose(f);
  // Killed with the group; give the kernel a moment to take it down.
  for (int i = 0; i < 100 && !gone(child); ++i) usleep(10000);
  EXPECT_TRUE(gone(child));
  std::remove(pidfile.c_str());
  rmdir(dir);
}

TEST_F(Spawn, AProgramThatEndsIsNotWaitedForPastItsEnd) {
  // A child of its own keeps the pipes open; the program itself is done.
  std::string out;
  // The sleep holds the pipes for 30 s, past the 20 s limit, so waiting for them to close would
  // set timed_out.
  ProgramEnd e = run_program("sh", {"sh", "-c", "sleep 30 & echo $!"}, "", &out, 20000);
  EXPECT_TRUE(e.ok());
  EXPECT_FALSE(e.timed_out);
  const int child = atoi(out.c_str());
  EXPECT_GT(child, 0);
  // The guard matters: kill with 0 would signal the test's own group.
  if (child > 0) kill(child, SIGKILL);
}

TEST_F(Spawn, TheFirstLineOfErrorTextIsKeptNotShown) {
  struct {
    const char* script;
    std::string said;
  } cases[] = {
      {"echo 'lp: No default destination' >&2; echo more >&2; exit 1",
       "lp: No default destination"},
      {"printf '\\n  \\r\\n  first \\r\\nsecond\\n' >&2; exit 1", "first"},
      {"head -c 100000 /dev/zero | tr '\\0' x >&2; exit 1", std::string(said_limit, 'x')},
      {"exit 1", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.script);
    std::string out;
    ProgramEnd e = run_program("sh", {"sh", "-c", c.script}, "", &out, 20000);
    EXPECT_EQ(e.said, c.said);
    EXPECT_EQ(out, "");
  }
}

}  // namespace
}  // namespace platform
