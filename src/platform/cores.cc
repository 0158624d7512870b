#include "platform/cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace platform {

unsigned cores() {
  // The machine's count alone would start threads that only wait for the
  // few processors a restricted process is given.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace platform
