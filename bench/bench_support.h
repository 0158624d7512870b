// What the benchmarks share: the generated history they time, and the
// running of a built program at a faked date.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "store/datafile.h"

extern char** environ;

namespace bench {

inline constexpr uint32_t k2026 = 11676;  // day number of 2026-12-20
inline constexpr const char* kLibfaketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

/// How a history is drawn: a weekly holiday, about one day in 25 without an
/// entry, values around 1/300 held between `low` and `high`.
struct HistoryDraw {
  unsigned seed;
  double low, high;
  int constant = -1;  // a machine holding 300 every day (every window ties), or none
};

/// The values of days 0 .. `days` - 1, day by day and machine by machine,
/// handed to `put(day, machine, value)`: the same ones at every run.
template <typename Put>
void draw_history(const HistoryDraw& h, uint32_t days, Put put) {
  std::mt19937 rng(h.seed);
  std::normal_distribution<double> odds(300, 60);
  std::uniform_int_distribution<int> pct(0, 99);
  for (uint32_t d = 0; d < days; ++d)
    for (int m = 0; m < store::machines; ++m) {
      int16_t v;
      if (m == h.constant)
        v = 300;
      else if (d % 7 == 3)
        v = 0;
      else if (pct(rng) < 4)
        v = -1;
      else
        v = static_cast<int16_t>(std::clamp(odds(rng), h.low, h.high));
      put(d, m, v);
    }
}

/// Runs the program `exe` with `args`, the clock at `when` ('YYYY-MM-DD
/// hh:mm:ss'), `keys` on standard input when given, and its output thrown
/// away; its exit status, or -1. libfaketime is preloaded directly: the
/// faketime wrapper adds a process of its own and fails now and then on a
/// semaphore left behind by an earlier, killed run.
inline int run_program(const std::string& exe, const std::vector<std::string>& args,
                       const char* when, std::optional<std::string_view> keys = std::nullopt) {
  int in[2] = {-1, -1};
  if (keys && pipe(in) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (keys) {
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_addclose(&fa, in[1]);
  }
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> argv_s = {exe};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = {"LC_ALL=C.UTF-8", "FAKETIME_DONT_FAKE_MONOTONIC=1",
                                  "LD_PRELOAD=" + std::string(kLibfaketime),
                                  "FAKETIME=@" + std::string(when)};
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, "LC_ALL=", 7) && strncmp(*e, "LD_PRELOAD=", 11) && strncmp(*e, "FAKETIME", 8))
      env.push_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid;
  const bool spawned = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&fa);
  bool fed = true;
  if (keys) {
    close(in[0]);
    fed =
        !spawned || write(in[1], keys->data(), keys->size()) == static_cast<ssize_t>(keys->size());
    close(in[1]);
  }
  int st = 0;
  if (!spawned || waitpid(pid, &st, 0) != pid || !fed) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace bench
