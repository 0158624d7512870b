#include "process.h"

#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace lumitest {

namespace {

using Clock = std::chrono::steady_clock;

// Copies kept alive for the child's environment: putenv keeps the pointer.
void put_env(const std::string& kv) { putenv(strdup(kv.c_str())); }

}  // namespace

const std::string& faketime_library() {
  static const std::string path = [] {
    glob_t g;
    std::string found;
    if (glob("/usr/lib/*/faketime/libfaketime.so.1", 0, nullptr, &g) == 0 && g.gl_pathc > 0)
      found = g.gl_pathv[0];
    globfree(&g);
    return found;
  }();
  return path;
}

std::vector<std::string> fake_time_vars(const char* when) {
  // libfaketime preloaded straight into the program, as the faketime
  // command does, but without its extra process in between: signals reach
  // the program itself, and no semaphore of an earlier killed run is met.
  if (faketime_library().empty())
    throw std::runtime_error("libfaketime not found: apt-get install faketime");
  std::vector<std::string> v = {"LD_PRELOAD=" + faketime_library(),
                                std::string("FAKETIME=@") + when,
                                // Real time for the program's own timing; only the date is faked.
                                "FAKETIME_DONT_FAKE_MONOTONIC=1"};
  // AddressSanitizer wants to be first in the library list; libfaketime is.
  if (!getenv("ASAN_OPTIONS")) v.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  return v;
}

std::string fake_time_words(const char* when) {
  std::string words;
  for (const std::string& kv : fake_time_vars(when)) {
    const size_t eq = kv.find('=');
    words += " " + kv.substr(0, eq + 1) + "'" + kv.substr(eq + 1) + "'";
  }
  return words;
}

void fake_time_env(const char* when) {
  for (const std::string& kv : fake_time_vars(when)) put_env(kv);
}

void forget_faketime(pid_t pid) {
  std::remove(("/dev/shm/faketime_shm_" + std::to_string(pid)).c_str());
  std::remove(("/dev/shm/sem.faketime_sem_" + std::to_string(pid)).c_str());
}

void default_signals() {
  for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

int exit_code(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

int wait_child(pid_t pid, int timeout_ms) {
  const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int st = 0;
    pid_t r = waitpid(pid, &st, timeout_ms < 0 ? 0 : WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;  // reaped elsewhere: no status left to tell
    if (r == pid) {
      if (WIFSIGNALED(st)) forget_faketime(pid);
      return exit_code(st);
    }
    if (Clock::now() >= until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void kill_child(pid_t pid) {
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  forget_faketime(pid);
}

bool child_ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

bool stop_child(pid_t pid) {
  kill(pid, SIGSTOP);
  siginfo_t info{};
  while (waitid(P_PID, pid, &info, WSTOPPED | WEXITED | WNOWAIT) != 0)
    if (errno != EINTR) return false;
  return info.si_code == CLD_STOPPED;
}

bool child_succeeds(const std::function<bool()>& body) {
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) _exit(body() ? 0 : 1);
  return wait_child(pid) == 0;
}

Child::Child(pid_t pid, int in_fd, int out_fd, std::string err_path)
    : pid_(pid), in_fd_(in_fd), out_fd_(out_fd), err_path_(std::move(err_path)) {}

Child::Child(Child&& o) noexcept
    : pid_(o.pid_),
      in_fd_(o.in_fd_),
      out_fd_(o.out_fd_),
      err_path_(std::move(o.err_path_)),
      out_(std::move(o.out_)),
      eof_(o.eof_),
      reaped_(o.reaped_) {
  o.pid_ = -1;
  o.in_fd_ = o.out_fd_ = -1;
  o.err_path_.clear();
}

Child::~Child() {
  close_input();
  if (pid_ > 0 && !reaped_) kill_child(pid_);
  if (out_fd_ >= 0) close(out_fd_);
  if (!err_path_.empty()) std::remove(err_path_.c_str());
}

// The pipes to a child's standard input and from its output, and the file
// its standard error goes to (outside the program's folder).
struct Child::Ends {
  int in[2], out[2];
  int err;
  char err_path[28] = "/tmp/lumitest-stderr-XXXXXX";

  Ends() {
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    err = mkostemp(err_path, O_CLOEXEC);
    if (err < 0) throw std::runtime_error("mkostemp");
  }
  // The parent's side, once the child `pid` has its own.
  Child parent_side(pid_t pid) {
    close(in[0]);
    close(out[1]);
    close(err);
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    // A program that ends before it has read all its input is no failure of the test.
    signal(SIGPIPE, SIG_IGN);
    return Child(pid, in[1], out[0], err_path);
  }
};

Child Child::fork_exec(const std::function<void()>& exec) {
  Ends ends;
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(ends.in[0], 0);
    dup2(ends.out[1], 1);
    dup2(ends.err, 2);
    exec();
    _exit(127);
  }
  return ends.parent_side(pid);
}

Child Child::start(const Command& c) {
  std::vector<std::string> env;
  auto overrides = [&](const char* kv) {
    const char* eq = strchr(kv, '=');
    std::string_view name(kv, eq ? eq - kv + 1 : strlen(kv));
    for (const std::string& e : c.env)
      if (e.starts_with(name)) return true;
    return c.fake_time && (name == "LD_PRELOAD=" || name.starts_with("FAKETIME"));
  };
  for (char** e = environ; *e; ++e)
    if (!overrides(*e)) env.push_back(*e);
  if (c.fake_time)
    for (const std::string& kv : fake_time_vars(c.fake_time)) env.push_back(kv);
  env.insert(env.end(), c.env.begin(), c.env.end());
  std::vector<std::string> argv_s = {c.exe};
  argv_s.insert(argv_s.end(), c.args.begin(), c.args.end());
  std::vector<char*> argv, envp;
  for (std::string& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  Ends ends;
  // posix_spawn, not fork: the benchmarks time programs started this way,
  // and copying a large parent's page tables would add to every figure.
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, ends.in[0], 0);
  if (c.keep_output)
    posix_spawn_file_actions_adddup2(&fa, ends.out[1], 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, ends.err, 2);
  if (!c.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, c.cwd.c_str());
  // Every signal at its default and none blocked, as a shell leaves them.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  if (posix_spawnp(&pid, c.exe.c_str(), &fa, &attr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  return ends.parent_side(pid);
}

void Child::send(std::string_view bytes) {
  size_t off = 0;
  while (off < bytes.size() && in_fd_ >= 0) {
    ssize_t n = write(in_fd_, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pump(10);
      continue;
    }
    if (n <= 0) return;  // the program is gone
    off += n;
  }
}

void Child::close_input() {
  if (in_fd_ >= 0) close(in_fd_);
  in_fd_ = -1;
}

bool Child::pump(int timeout_ms) {
  if (eof_ || out_fd_ < 0) return false;
  struct pollfd p = {out_fd_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return false;
  char buf[65536];
  ssize_t n = read(out_fd_, buf, sizeof buf);
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  out_.append(buf, n);
  return true;
}

Outcome Child::finish(int timeout_ms) {
  close_input();
  const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  bool late = false;
  while (!eof_ && !late) {
    pump(timeout_ms < 0 ? 1000 : 50);
    late = timeout_ms >= 0 && Clock::now() >= until;
  }
  Outcome o;
  if (pid_ <= 0) {
    // Never started: no child to wait for.
  } else if (late) {
    kill_child(pid_);
  } else {
    o.status = wait_child(pid_);
  }
  reaped_ = true;
  o.out = out_;
  std::ifstream in(err_path_, std::ios::binary);
  std::stringstream err;
  err << in.rdbuf();
  o.err = err.str();
  return o;
}

Outcome run_command(const Command& c) {
  Child child = Child::start(c);
  if (c.input) child.send(*c.input);
  return child.finish(c.timeout_ms);
}

Outcome run_shell(const std::string& command_line) {
  return run_command({.exe = "/bin/sh", .args = {"-c", command_line}, .timeout_ms = -1});
}

}  // namespace lumitest
