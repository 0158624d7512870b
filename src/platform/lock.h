// A file opened with a shared or an exclusive flock, taken without waiting.
// Readers of the data file share; a writer holds it alone; lumi holds it
// exclusively for its whole run.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>

#include "platform/file.h"
#include "platform/status.h"

namespace platform {

enum class Lock { shared, exclusive };

/// An open, locked, regular file. Closing it (the destructor) drops the lock.
class LockedFile : public File {
 public:
  explicit LockedFile(int fd) : fd_(fd) {}
  ~LockedFile() override;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  IoResult read_at(uint64_t off, void* buf, size_t len) override;
  IoResult write_at(uint64_t off, const void* buf, size_t len) override;
  int sync() override;
  int64_t size() override;
  int fd() const { return fd_; }

 private:
  int fd_;
};

/// Opens the regular file `path` close-on-exec (for writing too when
/// `writable`) and takes `lock` on it without waiting. Once locked, `path`
/// must still name the file that was opened: one renamed over it in the
/// meantime (by a writer that has just finished) is opened afresh, so the
/// caller never holds the lock of a file that no longer has that name.
/// Fault::in_use when another process holds a lock that excludes ours, or
/// keeps putting other files there. The descriptor, in blocking mode, in
/// `fd`; -1 on failure. Every locked opening of the data file goes here.
Status open_locked_fd(const std::string& path, Lock lock, bool writable, int& fd);

/// The same, the descriptor held by a LockedFile.
Status open_locked_file(const std::string& path, Lock lock, bool writable,
                        std::unique_ptr<LockedFile>& out);

/// The folder part of a path ("." for a bare name).
std::string dir_of(const std::string& path);

/// fsync of a folder, so the names made or changed in it are durable.
Status sync_dir(const std::string& dir);

}  // namespace platform
