// The process runner the tests and the benchmarks start programs with.
#include "process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace lumitest {
namespace {

// Each row is a run of its own through run_command. Its wanted output is compared whole, except
// with a faked clock, where it is a prefix.
TEST(RunCommand, StatusOutputsInputEnvironmentAndClock) {
  // cat writes this back while it is still being sent: unless send read in between, both sides
  // would wait on full pipes.
  const std::string big(1 << 20, 'x');  // past any pipe's buffer both ways
  struct Case {
    const char* what;
    Command command;
    Outcome want;
  } cases[] = {
      {"exit status and both outputs",
       {.exe = "sh", .args = {"-c", "echo out; echo err >&2; exit 3"}},
       {3, "out\n", "err\n"}},
      {"ended by a signal",
       {.exe = "sh", .args = {"-c", "kill -TERM $$"}},
       {128 + SIGTERM, "", ""}},
      {"every signal at its default, as a shell leaves them",
       {.exe = "sh", .args = {"-c", "kill -PIPE $$"}},
       {128 + SIGPIPE, "", ""}},
      {"a program that is not there", {.exe = "/nonexistent/program"}, {-1, "", ""}},
      {"input read while output is written", {.exe = "cat", .input = big}, {0, big, ""}},
      {"no input: an empty pipe", {.exe = "cat"}, {0, "", ""}},
      {"environment over the test's own",
       {.exe = "sh", .args = {"-c", "echo $LC_ALL"}, .env = {"LC_ALL=C.UTF-8"}},
       {0, "C.UTF-8\n", ""}},
      {"working directory", {.exe = "pwd", .cwd = "/tmp"}, {0, "/tmp\n", ""}},
      {"a faked clock",
       {.exe = "date", .args = {"+%F %T"}, .fake_time = "2026-12-20 12:00:00"},
       {0, "2026-12-20 12:00", ""}},
      {"output thrown away",
       {.exe = "sh", .args = {"-c", "echo out; echo err >&2"}, .keep_output = false},
       {0, "", "err\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without the library fake_time_vars throws, which would end the test before the rows that
    // follow.
    if (c.command.fake_time && faketime_library().empty()) continue;
    Outcome got = run_command(c.command);
    EXPECT_EQ(got.status, c.want.status);
    // 12:00:00 and 12:00:07 both begin with the wanted 12:00. A mismatch in the other rows prints
    // only the size, since one output is a mebibyte long.
    if (c.command.fake_time)  // the seconds run on
      EXPECT_TRUE(got.out.starts_with(c.want.out)) << got.out;
    else
      EXPECT_TRUE(got.out == c.want.out) << got.out.size();
    EXPECT_EQ(got.err, c.want.err);
  }
}

TEST(RunCommand, KilledWhenItTakesTooLong) {
  Command c{.exe = "sleep", .args = {"30"}};
  c.timeout_ms = 200;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run_command(c).status, -1);
  // The bound lies between the 200 ms limit and the 30 s sleep, so it tells a child that was
  // killed from one that was waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(WaitChild, EndedRunningOrReapedElsewhere) {
  Child sleeper = Child::start({.exe = "sleep", .args = {"30"}});
  EXPECT_EQ(wait_child(sleeper.pid(), 0), -1);  // still running
  kill(sleeper.pid(), SIGKILL);
  // Reaps the child (128 + 9 = 137) without its handle knowing.
  EXPECT_EQ(wait_child(sleeper.pid(), 30000), 128 + SIGKILL);
  EXPECT_EQ(wait_child(sleeper.pid(), 0), -1);  // nothing left to tell
  // finish reads to the end of the output, then gets -1 from wait_child. It also marks the handle
  // reaped, so the destructor sends no SIGKILL to a pid that may be in use again.
  EXPECT_EQ(sleeper.finish().status, -1);
  EXPECT_TRUE(child_succeeds([] { return true; }));
  EXPECT_FALSE(child_succeeds([] { return false; }));
}

}  // namespace
}  // namespace lumitest
