// Starting a built program as a child and collecting how it ended: one
// way for the tests and the benchmarks alike. Needs no test framework, so
// that the benchmarks link it too.
#pragma once
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumitest {

/// libfaketime's library as the faketime package installs it; empty when
/// it is not installed.
const std::string& faketime_library();

/// NAME=VALUE entries that make a child's clock read `when` ('YYYY-MM-DD
/// hh:mm:ss') through libfaketime preloaded straight into it; throws when
/// libfaketime is not installed.
std::vector<std::string> fake_time_vars(const char* when);
/// The same as words of a shell command line, each after a blank:
/// NAME='value', fit for `env`, `export` or a command's own assignments.
std::string fake_time_words(const char* when);
/// The same, put into this process's environment (in a child about to exec).
void fake_time_env(const char* when);

/// Removes the shared-memory files libfaketime leaves behind when the
/// process `pid` was killed before its exit handlers ran.
void forget_faketime(pid_t pid);

/// In a child about to exec: every signal at its default and none
/// blocked, as a shell leaves them.
void default_signals();

/// A wait status as a number: the exit status, or 128 + the signal.
int exit_code(int wait_status);

/// Waits up to `timeout_ms` (negative: without end) for the child `pid`;
/// its exit_code, or -1 when it has not ended by then or was reaped
/// elsewhere. A child ended by a signal has its libfaketime files removed.
int wait_child(pid_t pid, int timeout_ms = -1);

/// Kills the child `pid` and reaps it.
void kill_child(pid_t pid);

/// Whether the child `pid` has ended, left unreaped for wait_child.
bool child_ended(pid_t pid);

/// Stops the child `pid` (SIGSTOP) and waits until it has stopped; false
/// when it ended first. Either way it is left unreaped for wait_child.
bool stop_child(pid_t pid);

/// Runs `body` in a forked child that ends with its answer; whether the
/// child said yes (a probe of what a child may do, such as unshare).
bool child_succeeds(const std::function<bool()>& body);

/// A program to run and how.
struct Command {
  std::string exe = {};                   // a path, or a name looked up in PATH
  std::vector<std::string> args = {};     // after argv[0], which is `exe`
  std::vector<std::string> env = {};      // NAME=VALUE, over the test's own environment
  const char* fake_time = nullptr;        // the clock, 'YYYY-MM-DD hh:mm:ss', or real
  std::string cwd = {};                   // empty: the test's own
  std::optional<std::string> input = {};  // standard input; none: an empty pipe
  bool keep_output = true;                // false: standard output to /dev/null
  int timeout_ms = 120000;                // killed when it runs longer
};

/// How a program ended.
struct Outcome {
  int status = -1;  // exit_code, or -1 when it was killed for taking too long
  std::string out;  // standard output, as written
  std::string err;  // standard error, as written
};

/// A running child with standard input and output on pipes and standard
/// error in a file of its own; killed and reaped with its handle.
class Child {
 public:
  /// Forks and runs `exec` in the child, which execs the program (or
  /// _exits); standard input, output and error are already in place.
  static Child fork_exec(const std::function<void()>& exec);
  /// Starts `c` (its input is not sent: see send); a program that cannot
  /// be started ends at once with status -1.
  static Child start(const Command& c);

  Child(Child&& o) noexcept;
  Child& operator=(Child&&) = delete;
  ~Child();

  /// Writes `bytes` to standard input, reading output meanwhile so that a
  /// program that answers as it reads never blocks; stops when it is gone.
  void send(std::string_view bytes);
  void close_input();
  /// Reads what the program writes, waiting up to `timeout_ms` for it;
  /// whether anything came.
  bool pump(int timeout_ms);
  /// Whether standard output has been closed by the program.
  bool output_ended() const { return eof_; }
  /// Standard output so far, as written.
  const std::string& output() const { return out_; }
  /// Closes input, reads the rest of the output and reaps the child; after
  /// `timeout_ms` (negative: without end) it is killed and status is -1.
  Outcome finish(int timeout_ms = -1);
  pid_t pid() const { return pid_; }

 private:
  struct Ends;
  Child(pid_t pid, int in_fd, int out_fd, std::string err_path);
  pid_t pid_;
  int in_fd_, out_fd_;
  std::string err_path_;
  std::string out_;
  bool eof_ = false;
  bool reaped_ = false;
};

/// Runs `c` to its end.
Outcome run_command(const Command& c);
/// Runs a shell command line to its end, however long it takes.
Outcome run_shell(const std::string& command_line);

}  // namespace lumitest
