// Programs started without a shell and fed a piece of input, as the
// printer's renderer and lp are.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// How a program run went.
struct ProgramEnd {
  int spawn_err = 0;       // errno when it could not be started at all
  int io_err = 0;          // errno of feeding it or reading what it wrote
  int status = 0;          // its wait status
  bool timed_out = false;  // still running when the wait was up: killed
  std::string said;        // the first line it wrote to standard error
  bool ok() const;         // started, fed, read, and exited with status 0 in time
};

/// No bound on the wait.
inline constexpr int unbounded = -1;

/// Runs `file` (looked for on PATH when it holds no slash) with `argv` and
/// this process's environment, `in` on its standard input, in a process
/// group of its own. With `out`, what it writes to standard output is
/// collected there; otherwise it shares ours. What it writes to standard
/// error never reaches ours: its first line that is not blank is kept in
/// `said` (at most `said_limit` bytes), the rest dropped. Waits for it to
/// end, at most `wait_ms` milliseconds: then its whole process group is killed (a script's
/// children with it), so a program that hangs never holds the caller up.
/// SIGPIPE must be ignored by the caller.
ProgramEnd run_program(const std::string& file, const std::vector<std::string>& argv,
                       std::string_view in, std::string* out, int wait_ms = unbounded);

inline constexpr size_t said_limit = 200;

/// Kills the process group of the program `run_program` is waiting for, if
/// any: for a handler of a signal that ends this process, since a group of
/// its own gets no Ctrl-C from the terminal. Async-signal-safe.
void stop_running_program();

}  // namespace platform
