// Programs started without a shell and fed a piece of input, as the
// printer's renderer and lp are.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// How a program run went.
struct ProgramEnd {
  int spawn_err = 0;  // errno when it could not be started at all
  int io_err = 0;     // errno of feeding it or reading what it wrote
  int status = 0;     // its wait status
  bool ok() const;    // started, fed, read, and exited with status 0
};

/// Runs `file` (looked for on PATH when it holds no slash) with `argv` and
/// this process's environment, `in` on its standard input. With `out`, what
/// it writes to standard output is collected there; otherwise it shares
/// ours. Waits for it to end. SIGPIPE must be ignored by the caller.
ProgramEnd run_program(const std::string& file, const std::vector<std::string>& argv,
                       std::string_view in, std::string* out);

}  // namespace platform
