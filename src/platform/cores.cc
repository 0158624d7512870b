#include "platform/cores.h"

#include <malloc.h>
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

void roomy_thread_heaps() {
  // The pad is only room marked as usable: memory that is never written
  // costs nothing. Set once, for the life of the process.
  static const bool set = mallopt(M_TOP_PAD, 2 << 20) == 1;
  (void)set;
}

}  // namespace platform
