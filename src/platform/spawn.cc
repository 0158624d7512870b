#include "platform/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace platform {

bool ProgramEnd::ok() const {
  return spawn_err == 0 && io_err == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

ProgramEnd run_program(const std::string& file, const std::vector<std::string>& argv,
                       std::string_view in, std::string* out) {
  ProgramEnd end;
  int to[2] = {-1, -1}, from[2] = {-1, -1};
  if (pipe2(to, O_CLOEXEC) != 0 || (out && pipe2(from, O_CLOEXEC) != 0)) {
    end.spawn_err = errno;
    ::close(to[0]), ::close(to[1]);
    return end;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, to[0], STDIN_FILENO);
  if (out) posix_spawn_file_actions_adddup2(&fa, from[1], STDOUT_FILENO);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  end.spawn_err = posix_spawnp(&pid, file.c_str(), &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(to[0]);
  if (out) ::close(from[1]);
  if (end.spawn_err != 0) {
    ::close(to[1]);
    if (out) ::close(from[0]);
    return end;
  }
  // Feed and read at once, so that neither side waits for the other with
  // a full pipe.
  fcntl(to[1], F_SETFL, O_NONBLOCK);
  size_t fed = 0;
  int feeding = to[1], reading = out ? from[0] : -1;
  if (in.empty()) ::close(feeding), feeding = -1;
  while (feeding >= 0 || reading >= 0) {
    pollfd p[2] = {{feeding, POLLOUT, 0}, {reading, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      if (!end.io_err) end.io_err = errno;
      break;
    }
    if (feeding >= 0 && p[0].revents) {
      ssize_t n = ::write(feeding, in.data() + fed, in.size() - fed);
      if (n > 0) fed += n;
      if (n < 0 && errno != EINTR && errno != EAGAIN) {
        if (!end.io_err) end.io_err = errno;
        fed = in.size();
      }
      if (fed == in.size()) ::close(feeding), feeding = -1;
    }
    if (reading >= 0 && p[1].revents) {
      char buf[65536];
      ssize_t n = ::read(reading, buf, sizeof buf);
      if (n > 0) out->append(buf, n);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        if (n < 0 && !end.io_err) end.io_err = errno;
        ::close(reading), reading = -1;
      }
    }
  }
  if (feeding >= 0) ::close(feeding);
  if (reading >= 0) ::close(reading);
  while (waitpid(pid, &end.status, 0) < 0 && errno == EINTR) {
  }
  return end;
}

}  // namespace platform
