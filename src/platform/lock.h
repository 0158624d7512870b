// The data file's locks: open-file-description locks (fcntl F_OFD_*) on
// single bytes far past the file's end, where nothing is ever written.
// Each is taken and dropped alone, with no conversion between shared and
// exclusive (flock's drops the lock on the way), and they belong to the
// opening, not to the process, so closing some other descriptor of the
// file (a safety copy read through one of its own) never drops them.
//
//   run byte      exclusive: lumi for its whole run, and lumi-data for a
//                 command that rewrites the file; shared: lumi-data while
//                 it makes a safety copy. So two lumis exclude each other,
//                 and nothing rewrites the file under a running lumi.
//   content byte  exclusive while the content changes: each of lumi's
//                 writes (a value, a name, an initialisation as a whole),
//                 and a rewrite for its whole command; shared while a
//                 reader reads the file, which it does at once, whole.
//   lumi byte, lumi-data byte
//                 shared, by whoever holds the run byte, to say who it is
//                 to those it keeps out.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/file.h"
#include "platform/fs.h"
#include "platform/status.h"

namespace platform {

/// What an opening of the data file is for, and so which locks it takes.
enum class Lock {
  shared,     // reading it once, whole; beside a running lumi too
  apart,      // reading it while neither lumi nor a rewrite runs (a safety copy)
  exclusive,  // rewriting it: alone
  run,        // lumi's run: no other lumi, no rewrite; each write takes the content lock
};

/// Who holds the data file's run lock, as far as can be known.
enum class Holder {
  none,       // nobody
  lumi,       // a running lumi
  lumi_data,  // lumi-data, rewriting the file or copying it
  unknown,    // someone who has not said (yet), or a reader in the way
};

/// Where the locks lie: far past the data file's 5 MB, so none ever
/// covers a byte of it (a lock past the end changes nothing in the file).
inline constexpr off_t kRunLockAt = off_t{1} << 30;
inline constexpr off_t kContentLockAt = kRunLockAt + 1;
inline constexpr off_t kLumiLockAt = kRunLockAt + 2;
inline constexpr off_t kLumiDataLockAt = kRunLockAt + 3;

/// How long an opening waits, at most, for the content lock: a reader
/// behind one of lumi's writes, a rewrite behind a reader. Both are short.
inline constexpr int kContentWaitMs = 10000;

/// An open regular file with the locks of `role`. Closing it (the
/// destructor) drops them.
class LockedFile : public File {
 public:
  /// `path`, when given, is the name it was opened by (see in_place).
  LockedFile(std::unique_ptr<Handle> handle, Lock role, std::string path = {})
      : handle_(std::move(handle)), role_(role), path_(std::move(path)) {}
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  IoResult read_at(uint64_t off, void* buf, size_t len) override;
  IoResult write_at(uint64_t off, const void* buf, size_t len) override;
  Status sync() override;
  Status size(uint64_t& len) override;
  bool in_place() override;
  std::unique_ptr<Mapped> map(size_t len) override { return handle_->map(len); }
  Status begin_change() override;
  void end_change() override;
  Handle& handle() const { return *handle_; }
  /// The descriptor, -1 where the file system has none.
  int fd() const { return handle_->fd(); }
  Lock role() const { return role_; }
  /// Drops the locks and keeps the file open: a reader that has read it.
  void let_go();

 private:
  std::unique_ptr<Handle> handle_;
  Lock role_;
  std::string path_;
};

/// Takes the locks of `role` on the open file `f`, waiting up to
/// `wait_ms` for the content lock and not at all for the others.
/// Fault::sys with EWOULDBLOCK when someone's lock is in the way (`who`
/// then says whose, when not null), or with another errno. On failure the
/// locks taken are dropped again.
Status take_locks(Handle& f, Lock role, int wait_ms = kContentWaitMs, Holder* who = nullptr);

/// Who holds the run lock of the open file `f`.
Holder run_holder(Handle& f);

/// Opens the regular file `path` close-on-exec (for reading and writing
/// when `role` writes: run and exclusive) and takes the locks of `role`
/// on it. Once locked, `path` must still name the file that was opened:
/// one renamed over it in the meantime (by a writer that has just
/// finished) is opened afresh, so the caller never holds the lock of a
/// file that no longer has that name. Fault::in_use when another process
/// holds a lock that excludes ours, or keeps putting other files there;
/// `who` says whose. On success `who` says who holds the run lock (a
/// shared reader learns so that lumi runs). Every opening of the data
/// file goes here: lumi's for its run, lumi-data's readers and rewrites.
Status open_locked(const std::string& path, Lock role, std::unique_ptr<LockedFile>& out,
                   Holder* who = nullptr, int wait_ms = kContentWaitMs);

/// The folder part of a path ("." for a bare name).
std::string dir_of(const std::string& path);

/// fsync of a folder, so the names made or changed in it are durable.
Status sync_dir(const std::string& dir);

}  // namespace platform
