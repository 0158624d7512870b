// What the benchmarks share: the day they are timed on, and the running
// of a built program at a faked date. The histories they time come from
// the tests' generator (tests/support/history.h).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/datafile.h"
#include "support/history.h"
#include "support/process.h"

namespace bench {

inline constexpr uint32_t k2026 = 11676;  // day number of 2026-12-20

/// Runs the program `exe` with `args`, the clock at `when` ('YYYY-MM-DD
/// hh:mm:ss') through libfaketime found as the tests find it, `keys` on
/// standard input when given, and its output thrown away; its exit
/// status, or -1 when a signal ended it.
inline int run_program(const std::string& exe, const std::vector<std::string>& args,
                       const char* when, std::optional<std::string_view> keys = std::nullopt) {
  lumitest::Command c;
  c.exe = exe;
  c.args = args;
  c.env = {"LC_ALL=C.UTF-8"};
  c.fake_time = when;
  if (keys) c.input = std::string(*keys);
  c.keep_output = false;
  const int status = lumitest::run_command(c).status;
  return status > 128 ? -1 : status;
}

}  // namespace bench
