// Everything the programs do to files and to the wall clock, behind one
// small interface: the POSIX one for the programs, and in tests one that
// keeps the files in memory, records each call and can fail or lose power
// at any of them. Reached as the console is: fs() is the one in use.
//
// Each call is one system call of the POSIX implementation, or a loop of
// one (over EINTR and partial transfers), so a caller decides the order of
// what reaches the disk exactly as with the system calls themselves.
// Failures are a Status of Fault::sys with the errno and no message: the
// caller, which knows what it was doing, says so to the player.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/mapped.h"
#include "platform/status.h"

namespace platform {

/// Outcome of one transfer: the bytes moved, and errno when it failed.
/// A short read (end of file) is `n` < asked with `err` 0.
struct IoResult {
  size_t n = 0;
  int err = 0;
  bool ok(size_t want) const { return err == 0 && n == want; }
};

/// The failure of a system call as a Status: errno `err`, no message.
inline Status sys_error(int err) { return Status::of(Fault::sys, err, {}); }

/// The kind of a lock on one byte of a file (an open-file-description
/// lock: it belongs to the opening, not to the process).
enum class ByteLock { shared, exclusive };

/// One opening of a file or a folder; the destructor closes it.
class Handle {
 public:
  virtual ~Handle() = default;
  /// Reads up to `len` bytes at `off` (pread), or at the opening's own
  /// position when `off` is negative (read); loops over partial reads and
  /// EINTR. A short count with no error is the end of the file.
  virtual IoResult read_at(int64_t off, void* buf, size_t len) = 0;
  /// Writes `len` bytes at `off` (pwrite), or at the opening's position
  /// (the end, with O_APPEND) when `off` is negative (write); loops over
  /// partial writes and EINTR. A write that moves nothing counts as EIO.
  virtual IoResult write_at(int64_t off, const void* buf, size_t len) = 0;
  /// fsync, over EINTR: the file's bytes, or for a folder the names in
  /// it, are on disk when it returns ok.
  virtual Status sync() = 0;
  /// fstat.
  virtual Status stat(struct stat& st) = 0;
  /// ftruncate to `len` bytes.
  virtual Status truncate(uint64_t len) = 0;
  /// fchmod.
  virtual Status chmod(mode_t mode) = 0;
  /// fchown; -1 (cast) leaves that one as it is.
  virtual Status chown(uid_t uid, gid_t gid) = 0;
  /// Clears O_NONBLOCK: an opening made without blocking (so that a FIFO
  /// could not hold it up) transfers in blocking mode from now on.
  virtual Status set_blocking() = 0;
  /// flock(LOCK_EX | LOCK_NB): the mark a writer keeps on a file it is
  /// still making, so that nobody takes it for a leftover. EWOULDBLOCK
  /// when someone else holds it.
  virtual Status mark_busy() = 0;
  /// Locks the byte `at` (far past the end, where nothing is written):
  /// without waiting when `wait_ms` is 0, waiting up to `wait_ms`
  /// milliseconds, or as long as it takes when it is negative.
  /// EWOULDBLOCK when another opening's lock is still in the way.
  virtual Status lock(off_t at, ByteLock kind, int wait_ms) = 0;
  /// Drops this opening's lock on the byte `at`, if it holds one.
  virtual void unlock(off_t at) = 0;
  /// Whether another opening holds a lock on the byte `at`.
  virtual bool locked_elsewhere(off_t at) = 0;
  /// A second opening of the same open file (dup), close-on-exec.
  virtual Status duplicate(std::unique_ptr<Handle>& out) = 0;
  /// Closes it now, for the close's own error (a file system that tells
  /// of a failed write only then); a closed handle does nothing more.
  virtual Status close() = 0;
  /// The first `len` bytes mapped read-only, or nullptr where the file
  /// cannot be mapped: they must then be read.
  virtual std::unique_ptr<Mapped> map(size_t) { return nullptr; }
  /// The descriptor, where there is one (-1 in memory): for what only a
  /// descriptor can do, such as handing it to another process.
  virtual int fd() const { return -1; }
};

/// The file system and the clock.
class Fs {
 public:
  virtual ~Fs() = default;

  /// open(2) with O_* `flags` (close-on-exec is always added) and, where
  /// a file is made, `mode` under the umask.
  virtual Status open(const std::string& path, int flags, mode_t mode,
                      std::unique_ptr<Handle>& out) = 0;
  /// A new file without a name in the folder `dir` (O_TMPFILE), open
  /// with `flags` (O_RDWR or O_WRONLY), that link_unnamed can name later.
  /// ENOTSUP, with nothing made, where the system can make or name no
  /// such file.
  virtual Status open_unnamed(const std::string& dir, int flags, mode_t mode,
                              std::unique_ptr<Handle>& out) = 0;
  /// Gives the file made by open_unnamed the name `at` (linkat); an
  /// existing file is never replaced (EEXIST).
  virtual Status link_unnamed(Handle& file, const std::string& at) = 0;
  /// A new file under a fresh name (mkostemp): `path` ends in "XXXXXX",
  /// which the letters or digits of the name made replace.
  virtual Status create_temporary(std::string& path, std::unique_ptr<Handle>& out) = 0;
  /// rename(2): `to` is replaced, at once, if it exists.
  virtual Status rename(const std::string& from, const std::string& to) = 0;
  /// link(2): never replaces (EEXIST).
  virtual Status link(const std::string& from, const std::string& to) = 0;
  virtual Status unlink(const std::string& path) = 0;
  /// mkdir(2), `mode` under the umask.
  virtual Status mkdir(const std::string& path, mode_t mode) = 0;
  /// The names in the folder `dir`, without "." and "..", in the order the
  /// system gives them.
  virtual Status list(const std::string& dir, std::vector<std::string>& names) = 0;
  /// stat(2), links followed.
  virtual Status stat(const std::string& path, struct stat& st) = 0;
  /// lstat(2): a final symbolic link is itself looked at.
  virtual Status lstat(const std::string& path, struct stat& st) = 0;
  /// What the symbolic link `path` holds.
  virtual Status readlink(const std::string& path, std::string& target) = 0;
  /// realpath(3): the absolute path with every link followed.
  virtual Status realpath(const std::string& path, std::string& out) = 0;
  /// The process's umask, read without changing it.
  virtual mode_t umask() = 0;
  /// The wall clock, in seconds since 1970 (faketime sets it).
  virtual std::time_t now() = 0;
};

/// The file system in use: the POSIX one unless a test installed another.
Fs& fs();
/// Installs `f` (nullptr: the POSIX one again). Not while other threads
/// use files.
void set_fs(Fs* f);
/// The POSIX implementation, whatever is installed.
Fs& posix_fs();

}  // namespace platform
