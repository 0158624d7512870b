// The disk behind one small interface, so the store can run on an
// in-memory file with injected faults in tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

/// Outcome of one transfer: the bytes moved, and errno when it failed.
/// A short read (end of file) is `n` < asked with `err` 0.
struct IoResult {
  size_t n = 0;
  int err = 0;
  bool ok(size_t want) const { return err == 0 && n == want; }
};

/// A file held open for the whole run.
class File {
 public:
  virtual ~File() = default;
  /// Reads up to `len` bytes at `off`, looping over partial reads and EINTR.
  virtual IoResult read_at(uint64_t off, void* buf, size_t len) = 0;
  /// Writes `len` bytes at `off`, looping over partial writes and EINTR.
  virtual IoResult write_at(uint64_t off, const void* buf, size_t len) = 0;
  /// Makes what was written durable (fsync). Returns errno, 0 on success.
  virtual int sync() = 0;
  /// The file's length in bytes, or -1.
  virtual int64_t size() = 0;
};

/// Writes all of `s` to the descriptor, looping over partial writes and
/// EINTR. Returns errno, 0 on success.
int write_all(int fd, std::string_view s);

/// Opens an existing file for reading and writing, close-on-exec, and takes
/// an exclusive flock on it. On failure returns nullptr with `err` set
/// (EWOULDBLOCK: another process holds the lock).
std::unique_ptr<File> open_locked(const std::string& path, bool writable, int& err);

/// Creates `path` with `content` atomically: written as a file without a
/// name in the same folder (a temporary name beside it where the system
/// has no such files), synced, then linked into place, so an interrupted
/// start leaves either no file or the whole file, and no half-made one. A file that appeared there in
/// the meantime is left alone (EEXIST) unless `replace` is set (an empty
/// file, say, that holds nothing). Returns errno, 0 on success.
int create_atomically(const std::string& path, const std::string& content, bool replace = false);

}  // namespace platform
