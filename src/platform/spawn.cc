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

// The three pipes of a run, as this side holds them: -1 where closed or
// never opened.
struct Pipes {
  int to[2] = {-1, -1}, from[2] = {-1, -1}, err[2] = {-1, -1};
  void close_all() {
    for (int* p : {to, from, err}) close_fd(p[0]), close_fd(p[1]);
  }
};

// Opens the pipes and starts the program in a process group of its own,
// with its ends of them; this side keeps only its own ends. The errno of
// what failed, 0 when it runs.
int start(const std::string& file, const std::vector<std::string>& argv, bool collect, Pipes& pipes,
          pid_t& pid) {
  if (pipe2(pipes.to, O_CLOEXEC) != 0 || (collect && pipe2(pipes.from, O_CLOEXEC) != 0) ||
      pipe2(pipes.err, O_CLOEXEC) != 0) {
    int e = errno;
    pipes.close_all();
    return e;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipes.to[0], STDIN_FILENO);
  if (collect) posix_spawn_file_actions_adddup2(&fa, pipes.from[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&fa, pipes.err[1], STDERR_FILENO);
  // A group of its own, so that what it starts in turn is killed with it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int e = posix_spawnp(&pid, file.c_str(), &fa, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close_fd(pipes.to[0]);
  close_fd(pipes.from[1]);
  close_fd(pipes.err[1]);
  if (e != 0) pipes.close_all();
  return e;
}

// Feeds a started program its input and reads what it writes, both at
// once, so that neither side waits for the other with a full pipe; until
// both its pipes end, it ends, or the wait is up.
class Exchange {
 public:
  Exchange(pid_t pid, Pipes& pipes, std::string_view in, std::string* out, ProgramEnd& end)
      : pid_(pid),
        feeding_(pipes.to[1]),
        reading_(pipes.from[0]),
        errors_(pipes.err[0]),
        in_(in),
        out_(out),
        end_(end) {
    for (int fd : {feeding_, reading_, errors_})
      if (fd >= 0) fcntl(fd, F_SETFL, O_NONBLOCK);
    if (in_.empty()) close_fd(feeding_);
  }
  ~Exchange() {
    close_fd(feeding_);
    close_fd(reading_);
    close_fd(errors_);
  }

  // Whether the program has been waited for already.
  bool run(int wait_ms) {
    const bool bounded = wait_ms >= 0;
    const int64_t deadline = now_ms() + wait_ms;
    while (feeding_ >= 0 || reading_ >= 0 || errors_ >= 0) {
      int ms = -1;
      if (bounded) {
        int64_t left = deadline - now_ms();
        if (left <= 0) {
          kill(-pid_, SIGKILL);
          end_.timed_out = true;
          return false;
        }
        ms = static_cast<int>(std::min<int64_t>(left, kCheckMs));
      }
      pollfd p[3] = {{feeding_, POLLOUT, 0}, {reading_, POLLIN, 0}, {errors_, POLLIN, 0}};
      int r = poll(p, 3, ms);
      if (r < 0) {
        if (errno == EINTR) continue;
        if (!end_.io_err) end_.io_err = errno;
        return false;
      }
      if (r == 0) {
        if (ended()) return true;
        continue;
      }
      if (feeding_ >= 0 && p[0].revents) feed();
      if (reading_ >= 0 && p[1].revents) take(reading_, true);
      if (errors_ >= 0 && p[2].revents) take(errors_, false);
    }
    return false;
  }

  std::string said() { return said_.take(); }

 private:
  // Ended, while something it started still holds a pipe: what it wrote
  // is all there; the rest is not waited for.
  bool ended() {
    if (waitpid(pid_, &end_.status, WNOHANG) != pid_) return false;
    if (reading_ >= 0) take(reading_, true);
    if (errors_ >= 0) take(errors_, false);
    return true;
  }

  void feed() {
    ssize_t n = ::write(feeding_, in_.data() + fed_, in_.size() - fed_);
    if (n > 0) fed_ += n;
    if (n < 0 && errno != EINTR && errno != EAGAIN) {
      if (!end_.io_err) end_.io_err = errno;
      fed_ = in_.size();
    }
    if (fed_ == in_.size()) close_fd(feeding_);
  }

  // Reads what `fd` holds now; closes it at its end or on a failure.
  void take(int& fd, bool is_out) {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        if (is_out)
          out_->append(buf, n);
        else
          said_.add(buf, n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      if (n < 0 && is_out && !end_.io_err) end_.io_err = errno;
      close_fd(fd);
      return;
    }
  }

  const pid_t pid_;
  int feeding_, reading_, errors_;
  const std::string_view in_;
  size_t fed_ = 0;
  std::string* const out_;
  ProgramEnd& end_;
  FirstLine said_;
};

}  // namespace

ProgramEnd run_program(const std::string& file, const std::vector<std::string>& argv,
                       std::string_view in, std::string* out, int wait_ms) {
  ProgramEnd end;
  Pipes pipes;
  pid_t pid;
  end.spawn_err = start(file, argv, out != nullptr, pipes, pid);
  if (end.spawn_err != 0) return end;
  running_group = pid;
  bool reaped;
  {
    Exchange exchange(pid, pipes, in, out, end);
    reaped = exchange.run(wait_ms);
    end.said = exchange.said();
  }
  if (!reaped)
    while (waitpid(pid, &end.status, 0) < 0 && errno == EINTR) {
    }
  running_group = 0;
  return end;
}

void stop_running_program() {
  pid_t group = running_group;
  if (group > 0) kill(-group, SIGKILL);
}

}  // namespace platform
