#include "platform/lock.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/encoding.h"
#include "platform/file.h"

namespace platform {

namespace {

std::string shown(const std::string& path) { return "'" + console_to_cp932_lossy(path) + "'"; }

}  // namespace

IoResult LockedFile::read_at(uint64_t off, void* buf, size_t len) {
  return handle_->read_at(static_cast<int64_t>(off), buf, len);
}

IoResult LockedFile::write_at(uint64_t off, const void* buf, size_t len) {
  return handle_->write_at(static_cast<int64_t>(off), buf, len);
}

Status LockedFile::sync() { return handle_->sync(); }

Status LockedFile::size(uint64_t& len) {
  struct stat st;
  if (Status s = handle_->stat(st); !s) return s;
  len = static_cast<uint64_t>(st.st_size);
  return Status::ok();
}

bool LockedFile::in_place() { return path_.empty() || names(path_, *handle_); }

Status LockedFile::begin_change() {
  // A rewrite holds the content lock already; a reader does not write.
  if (role_ != Lock::run) return Status::ok();
  // Only readers can hold it while lumi runs, each for one reading of
  // the file: lumi waits for them, as long as it takes.
  return handle_->lock(kContentLockAt, ByteLock::exclusive, -1);
}

void LockedFile::end_change() {
  if (role_ == Lock::run) handle_->unlock(kContentLockAt);
}

void LockedFile::let_go() {
  for (off_t at : {kRunLockAt, kContentLockAt, kLumiLockAt, kLumiDataLockAt}) handle_->unlock(at);
}

Holder run_holder(Handle& f) {
  if (f.locked_elsewhere(kLumiLockAt)) return Holder::lumi;
  if (f.locked_elsewhere(kLumiDataLockAt)) return Holder::lumi_data;
  if (f.locked_elsewhere(kRunLockAt)) return Holder::unknown;
  return Holder::none;
}

namespace {

struct LockStep {
  ByteLock kind;
  off_t at;
  bool wait;
};

// The bytes `role` locks, in order. The byte that says who we are comes
// before the run lock: whoever finds the run lock taken then also finds
// its holder's name, even at the moment the holder is taking it (two
// first starts at once).
int lock_steps(Lock role, LockStep (&steps)[3]) {
  int n = 0;
  switch (role) {
    case Lock::shared:
      steps[n++] = {ByteLock::shared, kContentLockAt, true};
      break;
    case Lock::apart:
      steps[n++] = {ByteLock::shared, kLumiDataLockAt, false};
      steps[n++] = {ByteLock::shared, kRunLockAt, false};
      break;
    case Lock::exclusive:
      steps[n++] = {ByteLock::shared, kLumiDataLockAt, false};
      steps[n++] = {ByteLock::exclusive, kRunLockAt, false};
      steps[n++] = {ByteLock::exclusive, kContentLockAt, true};
      break;
    case Lock::run:
      steps[n++] = {ByteLock::shared, kLumiLockAt, false};
      steps[n++] = {ByteLock::exclusive, kRunLockAt, false};
      break;
  }
  return n;
}

}  // namespace

Status take_locks(Handle& f, Lock role, int wait_ms, Holder* who) {
  LockStep steps[3];
  const int n = lock_steps(role, steps);
  for (int i = 0; i < n; ++i) {
    Status s = f.lock(steps[i].at, steps[i].kind, steps[i].wait ? std::max(wait_ms, 0) : 0);
    if (s) continue;
    if (who) {
      // In the way at the content byte is a writer (who holds the run
      // lock too) or, for a rewrite, a reader, who does not say.
      Holder h = run_holder(f);
      *who = h == Holder::none ? Holder::unknown : h;
    }
    for (int j = 0; j < i; ++j) f.unlock(steps[j].at);
    return s;
  }
  if (who) *who = run_holder(f);
  return Status::ok();
}

namespace {

// One try of open_locked: the open file, locked, in `out`; ok with `out`
// empty when the path names another file by the time the lock is held.
Status open_and_lock_once(const std::string& path, Lock role, std::unique_ptr<LockedFile>& out,
                          Holder* who, int wait_ms) {
  // Without blocking, so that a FIFO by that name cannot hang the start.
  // An exclusive lock needs an opening for writing.
  const bool rw = role == Lock::run || role == Lock::exclusive;
  std::unique_ptr<Handle> f;
  if (Status s = fs().open(path, (rw ? O_RDWR : O_RDONLY) | O_NONBLOCK, 0, f); !s)
    return Status::sys(s.err(), "ファイル" + shown(path) + "を開けません");
  struct stat st;
  if (Status s = f->stat(st); !s)
    return Status::sys(s.err(), "ファイル" + shown(path) + "を調べられません");
  if (!S_ISREG(st.st_mode))
    return Status::sys(S_ISDIR(st.st_mode) ? EISDIR : EINVAL,
                       "ファイル" + shown(path) + "は普通のファイルではありません");
  if (Status s = take_locks(*f, role, wait_ms, who); !s) {
    if (s.err() == EWOULDBLOCK)
      return Status::in_use("ファイル" + shown(path) + "は他のプログラムが使用中です");
    return Status::sys(s.err(), "ファイル" + shown(path) + "をロックできません");
  }
  struct stat now;
  if (!fs().stat(path, now) || !same_file(now, st)) return Status::ok();
  // Back to blocking transfers for the regular file it is.
  (void)f->set_blocking();
  out = std::make_unique<LockedFile>(std::move(f), role, path);
  return Status::ok();
}

}  // namespace

Status open_locked(const std::string& path, Lock role, std::unique_ptr<LockedFile>& out,
                   Holder* who, int wait_ms) {
  out.reset();
  if (who) *who = Holder::none;
  // A writer renames its new file over the old one while it holds the
  // lock; a few tries are plenty to reach the file that holds the name.
  for (int attempt = 0; attempt < 8; ++attempt) {
    Status s = open_and_lock_once(path, role, out, who, wait_ms);
    if (!s || out) return s;
  }
  if (who) *who = Holder::unknown;
  return Status::in_use("ファイル" + shown(path) + "は他のプログラムが書き換え中です");
}

std::string dir_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Status sync_dir(const std::string& dir) {
  std::unique_ptr<Handle> d;
  if (Status s = fs().open(dir, O_RDONLY | O_DIRECTORY, 0, d); !s)
    return Status::sys(s.err(), "フォルダ" + shown(dir) + "を開けません");
  // Some file systems cannot sync a folder; their names are as durable
  // as they get.
  Status s = d->sync();
  if (!s && s.err() != EINVAL && s.err() != ENOTSUP)
    return Status::sys(s.err(), "フォルダ" + shown(dir) + "をディスクに書き出せません");
  return Status::ok();
}

}  // namespace platform
