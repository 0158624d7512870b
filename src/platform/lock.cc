#include "platform/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/encoding.h"
#include "platform/file.h"

namespace platform {

LockedFile::~LockedFile() { ::close(fd_); }

IoResult LockedFile::read_at(uint64_t off, void* buf, size_t len) {
  return read_full(fd_, static_cast<int64_t>(off), buf, len);
}

IoResult LockedFile::write_at(uint64_t off, const void* buf, size_t len) {
  return write_full(fd_, off, buf, len);
}

int LockedFile::sync() {
  while (::fsync(fd_) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int64_t LockedFile::size() {
  struct stat st;
  if (fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

namespace {

std::string shown(const std::string& path) { return "'" + console_to_cp932_lossy(path) + "'"; }

}  // namespace

Status open_locked_fd(const std::string& path, Lock lock, bool writable, int& fd) {
  fd = -1;
  // A writer renames its new file over the old one while it holds the
  // lock; a few tries are plenty to reach the file that holds the name.
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Without blocking, so that a FIFO by that name cannot hang the start.
    int f = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
    if (f < 0) return Status::sys(errno, "ファイル" + shown(path) + "を開けません");
    auto fail = [f](Status s) {
      ::close(f);
      return s;
    };
    struct stat st;
    if (fstat(f, &st) != 0)
      return fail(Status::sys(errno, "ファイル" + shown(path) + "を調べられません"));
    if (!S_ISREG(st.st_mode))
      return fail(Status::sys(S_ISDIR(st.st_mode) ? EISDIR : EINVAL,
                              "ファイル" + shown(path) + "は普通のファイルではありません"));
    int how = (lock == Lock::shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    while (flock(f, how) != 0) {
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK)
        return fail(Status::in_use("ファイル" + shown(path) + "は他のプログラムが使用中です"));
      return fail(Status::sys(errno, "ファイル" + shown(path) + "をロックできません"));
    }
    struct stat now;
    if (::stat(path.c_str(), &now) == 0 && same_file(now, st)) {
      // Back to blocking transfers for the regular file it is.
      int flags = fcntl(f, F_GETFL);
      if (flags >= 0) fcntl(f, F_SETFL, flags & ~O_NONBLOCK);
      fd = f;
      return Status::ok();
    }
    ::close(f);
  }
  return Status::in_use("ファイル" + shown(path) + "は他のプログラムが書き換え中です");
}

Status open_locked_file(const std::string& path, Lock lock, bool writable,
                        std::unique_ptr<LockedFile>& out) {
  out.reset();
  int fd = -1;
  Status s = open_locked_fd(path, lock, writable, fd);
  if (s) out = std::make_unique<LockedFile>(fd);
  return s;
}

std::string dir_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Status sync_dir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::sys(errno, "フォルダ" + shown(dir) + "を開けません");
  int err = 0;
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    // Some file systems cannot sync a folder; their names are as durable
    // as they get.
    if (errno != EINVAL && errno != ENOTSUP) err = errno;
    break;
  }
  ::close(fd);
  if (err) return Status::sys(err, "フォルダ" + shown(dir) + "をディスクに書き出せません");
  return Status::ok();
}

}  // namespace platform
