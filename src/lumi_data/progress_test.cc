/*
 * Runs Progress with standard error moved to a pseudo terminal, where only the call made after a
 * second may print, and then to a pipe, where nothing may.
 */
#include "lumi_data/progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/pseudo_terminal.h"

namespace lumi_data {
namespace {

// Standard error on `fd` while `run` runs; what came out of `read_fd`.
template <typename F>
std::string with_stderr(int fd, int read_fd, F run) {
  const int saved = dup(STDERR_FILENO);
  dup2(fd, STDERR_FILENO);
  run();
  dup2(saved, STDERR_FILENO);
  close(saved);
  // The write end is still open, so a blocking read would wait forever once the output is used up.
  fcntl(read_fd, F_SETFL, O_NONBLOCK);
  std::string got;
  char buf[512];
  for (ssize_t n; (n = read(read_fd, buf, sizeof buf)) > 0;) got.append(buf, n);
  return got;
}

TEST(Progress, OnATerminalAfterASecondOnly) {
  std::string got;
  {
    lumitest::Pty pty(0, 0);
    got = with_stderr(pty.slave(), pty.master(), [] {
      // Built inside the redirection because the constructor asks whether standard error is a
      // terminal, and destroyed there too, so that the erasing is captured.
      Progress p;
      p(1, 10);  // too soon
      usleep(1'100'000);
      p(4, 10);
    });
  }
  EXPECT_EQ(got.find("1 / 10"), std::string::npos);
  EXPECT_NE(got.find("4 / 10"), std::string::npos) << got;
  EXPECT_NE(got.find("残り 6 件"), std::string::npos) << got;
  EXPECT_EQ(got.back(), '\r');  // the line taken away at the end

  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  got = with_stderr(pipefd[1], pipefd[0], [] {
    Progress p;
    usleep(1'100'000);
    p(4, 10);
  });
  close(pipefd[0]);
  close(pipefd[1]);
  EXPECT_EQ(got, "");
}

}  // namespace
}  // namespace lumi_data
