#include "platform/spawn.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform {
namespace {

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
  for (size_t i = 0; i < in.size(); i += 4096) in[i] = char('a' + i / 4096 % 26);
  std::string out;
  ProgramEnd e = run_program("cat", {"cat"}, in, &out);
  EXPECT_TRUE(e.ok());
  EXPECT_EQ(out, in);
}

TEST_F(Spawn, HowARunCanGoWrong) {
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
    EXPECT_EQ(e.ok(), c.spawn_err == 0 && c.io_err == 0 && c.exit_status == 0);
  }
}

TEST_F(Spawn, WithoutAnOutputTheProgramSharesOurs) {
  char path[] = "/tmp/lumi-spawn-XXXXXX";
  int file = mkstemp(path);
  ASSERT_GE(file, 0);
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  dup2(file, STDOUT_FILENO);
  ProgramEnd e = run_program("sh", {"sh", "-c", "cat; echo ' and more'"}, "fed", nullptr);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_TRUE(e.ok());
  char buf[64] = {};
  EXPECT_EQ(pread(file, buf, sizeof buf - 1, 0), 13);
  EXPECT_STREQ(buf, "fed and more\n");
  close(file);
  unlink(path);
}

}  // namespace
}  // namespace platform
