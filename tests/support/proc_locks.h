// The locks the kernel lists in /proc/locks, for tests that wait until a
// process holds a lock or is queued for one, instead of sleeping.
#pragma once
#include <sys/types.h>

#include <string>

namespace lumitest {

/// Whether /proc/locks lists, on the file `path` names now, an
/// open-file-description lock of `access` ("READ" or "WRITE") that covers
/// the byte `at`: held, or with `waiting` asked for and not yet granted.
bool lock_listed(const std::string& path, off_t at, const std::string& access, bool waiting);

/// Waits until lock_listed is true, for up to `timeout_ms`; false when it
/// never was.
bool wait_until_listed(const std::string& path, off_t at, const std::string& access, bool waiting,
                       int timeout_ms = 30000);

}  // namespace lumitest
