#include "platform/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

extern char** environ;

namespace platform {

bool ProgramEnd::ok() const {
  return spawn_err == 0 && io_err == 0 && !timed_out && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

namespace {

int64_t now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

// How often a program that has ended is looked for while a child of its
// still holds its pipes open.
constexpr int kCheckMs = 100;

// The first line of standard error that is not blank, as it comes in.
class FirstLine {
 public:
  void add(const char* p, size_t n) {
    for (size_t i = 0; i < n && !done_; ++i) {
      char c = p[i];
      if (c == '\n') {
        trim();
        done_ = !line_.empty();
      } else if (line_.size() < said_limit) {
        line_ += c;
      }
    }
  }
  std::string take() {
    trim();
    return line_;
  }

 private:
  void trim() {
    while (!line_.empty() && (line_.back() == '\r' || line_.back() == ' ' || line_.back() == '\t'))
      line_.pop_back();
    size_t lead = line_.find_first_not_of(" \t");
    line_.erase(0, lead == std::string::npos ? line_.size() : lead);
  }
  std::string line_;
  bool done_ = false;
};

// The process group being waited for, 0 when none; read by signal handlers.
volatile sig_atomic_t running_group = 0;

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

ProgramEnd run_program(const std::string& file, const std::vector<std::string>& argv,
                       std::string_view in, std::string* out, int wait_ms) {
  ProgramEnd end;
  int to[2] = {-1, -1}, from[2] = {-1, -1}, err[2] = {-1, -1};
  if (pipe2(to, O_CLOEXEC) != 0 || (out && pipe2(from, O_CLOEXEC) != 0) ||
      pipe2(err, O_CLOEXEC) != 0) {
    end.spawn_err = errno;
    for (int* p : {to, from, err}) close_fd(p[0]), close_fd(p[1]);
    return end;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, to[0], STDIN_FILENO);
  if (out) posix_spawn_file_actions_adddup2(&fa, from[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&fa, err[1], STDERR_FILENO);
  // A group of its own, so that what it starts in turn is killed with it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  end.spawn_err = posix_spawnp(&pid, file.c_str(), &fa, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close_fd(to[0]);
  close_fd(from[1]);
  close_fd(err[1]);
  if (end.spawn_err != 0) {
    close_fd(to[1]);
    close_fd(from[0]);
    close_fd(err[0]);
    return end;
  }
  running_group = pid;
  const bool bounded = wait_ms >= 0;
  const int64_t deadline = now_ms() + wait_ms;
  // Feed and read at once, so that neither side waits for the other with
  // a full pipe.
  for (int fd : {to[1], from[0], err[0]})
    if (fd >= 0) fcntl(fd, F_SETFL, O_NONBLOCK);
  size_t fed = 0;
  int feeding = to[1], reading = from[0], errors = err[0];
  FirstLine said;
  bool reaped = false;
  if (in.empty()) close_fd(feeding);
  // Reads what `fd` holds now; closes it at its end or on a failure.
  auto take = [&](int& fd, bool is_out) {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        if (is_out)
          out->append(buf, n);
        else
          said.add(buf, n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      if (n < 0 && is_out && !end.io_err) end.io_err = errno;
      close_fd(fd);
      return;
    }
  };
  while (feeding >= 0 || reading >= 0 || errors >= 0) {
    int ms = -1;
    if (bounded) {
      int64_t left = deadline - now_ms();
      if (left <= 0) {
        kill(-pid, SIGKILL);
        end.timed_out = true;
        break;
      }
      ms = static_cast<int>(std::min<int64_t>(left, kCheckMs));
    }
    pollfd p[3] = {{feeding, POLLOUT, 0}, {reading, POLLIN, 0}, {errors, POLLIN, 0}};
    int r = poll(p, 3, ms);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (!end.io_err) end.io_err = errno;
      break;
    }
    if (r == 0) {
      // Ended, while something it started still holds a pipe: what it
      // wrote is all there; the rest is not waited for.
      if (waitpid(pid, &end.status, WNOHANG) == pid) {
        reaped = true;
        if (reading >= 0) take(reading, true);
        if (errors >= 0) take(errors, false);
        break;
      }
      continue;
    }
    if (feeding >= 0 && p[0].revents) {
      ssize_t n = ::write(feeding, in.data() + fed, in.size() - fed);
      if (n > 0) fed += n;
      if (n < 0 && errno != EINTR && errno != EAGAIN) {
        if (!end.io_err) end.io_err = errno;
        fed = in.size();
      }
      if (fed == in.size()) close_fd(feeding);
    }
    if (reading >= 0 && p[1].revents) take(reading, true);
    if (errors >= 0 && p[2].revents) take(errors, false);
  }
  close_fd(feeding);
  close_fd(reading);
  close_fd(errors);
  if (!reaped)
    while (waitpid(pid, &end.status, 0) < 0 && errno == EINTR) {
    }
  running_group = 0;
  end.said = said.take();
  return end;
}

void stop_running_program() {
  pid_t group = running_group;
  if (group > 0) kill(-group, SIGKILL);
}

}  // namespace platform
