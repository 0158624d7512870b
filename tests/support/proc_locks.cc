/*
 * Answers from the kernel's own table, read afresh at each call, so the locked file need not be
 * opened. wait_until_listed polls lock_listed until it agrees or the deadline passes.
 */
#include "proc_locks.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace lumitest {

bool lock_listed(const std::string& path, off_t at, const std::string& access, bool waiting) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  char file[64];
  // The table names a file by device numbers in hex, at least two digits each, and inode in
  // decimal: device 8, 17 with inode 42 is 08:11:42.
  snprintf(file, sizeof file, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
           static_cast<unsigned long long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream in(line);
    std::string number, kind, mode, how, owner, on, start, end;
    in >> number >> kind;
    // A request not yet granted is listed as "->" under the lock in its way.
    bool queued = kind == "->";
    if (queued) in >> kind;
    in >> mode >> how >> owner >> on >> start >> end;
    if (queued != waiting || kind != "OFDLCK" || how != access || on != file) continue;
    // One opening's locks on neighbouring bytes are listed as one range.
    const long long from = std::stoll(start), to = end == "EOF" ? -1 : std::stoll(end);
    // Both ends are inclusive, and -1 stands for a range without end: 100 to 101 covers byte 101
    // but not 102.
    if (from <= at && (to < 0 || at <= to)) return true;
  }
  return false;
}

bool wait_until_listed(const std::string& path, off_t at, const std::string& access, bool waiting,
                       int timeout_ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // Looks before it checks the clock, so a timeout of 0 still gets one answer.
  while (!lock_listed(path, at, access, waiting)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace lumitest
