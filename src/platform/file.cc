#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

class PosixFile : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }

  IoResult read_at(uint64_t off, void* buf, size_t len) override {
    IoResult r;
    char* p = static_cast<char*>(buf);
    while (r.n < len) {
      ssize_t n = ::pread(fd_, p + r.n, len - r.n, static_cast<off_t>(off + r.n));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        r.err = errno;
        break;
      }
      if (n == 0) break;
      r.n += n;
    }
    return r;
  }

  IoResult write_at(uint64_t off, const void* buf, size_t len) override {
    IoResult r;
    const char* p = static_cast<const char*>(buf);
    while (r.n < len) {
      ssize_t n = ::pwrite(fd_, p + r.n, len - r.n, static_cast<off_t>(off + r.n));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        r.err = n < 0 ? errno : EIO;
        break;
      }
      r.n += n;
    }
    return r;
  }

  int sync() override {
    while (::fsync(fd_) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }

  int64_t size() override {
    struct stat st;
    if (fstat(fd_, &st) != 0) return -1;
    return st.st_size;
  }

 private:
  int fd_;
};

std::string dir_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

int write_all(int fd, std::string_view s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::write(fd, s.data() + off, s.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    off += n;
  }
  return 0;
}

std::unique_ptr<File> open_locked(const std::string& path, bool writable, int& err) {
  int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    ::close(fd);
    err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return nullptr;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    err = errno;
    ::close(fd);
    return nullptr;
  }
  err = 0;
  return std::make_unique<PosixFile>(fd);
}

namespace {

// `content` into `fd`, made durable. Returns errno, 0 on success.
int fill(int fd, const std::string& content) {
  int err = write_all(fd, content);
  if (!err && fchmod(fd, 0644) != 0) err = errno;
  if (!err && fsync(fd) != 0) err = errno;
  return err;
}

// The file is written without a name (O_TMPFILE) and named only when it is
// whole, so a start killed while writing leaves nothing behind. ENOTSUP,
// with nothing made, where the system cannot do that.
int create_unnamed(const std::string& path, const std::string& content, bool replace) {
  int fd = ::open(dir_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL ? ENOTSUP : errno;
  int err = fill(fd, content);
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  auto name = [&](const std::string& at) {
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, at.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
  };
  if (!err) {
    err = name(path);
    if (err == EEXIST && replace) {
      // Over the empty file: named beside it, then renamed into its place.
      std::string tmp = path + ".new-" + std::to_string(getpid());
      ::unlink(tmp.c_str());
      err = name(tmp);
      if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) {
        err = errno;
        ::unlink(tmp.c_str());
      }
    }
    if (err == ENOENT) err = ENOTSUP;  // no /proc to name the file through
  }
  ::close(fd);
  return err;
}

// The same with a named temporary file, removed again whatever happens
// (but left behind when the start is killed while writing).
int create_named(const std::string& path, const std::string& content, bool replace) {
  std::string tmp = path + ".new-XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int err = fill(fd, content);
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && replace) {
    if (::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  } else if (!err && ::link(tmp.c_str(), path.c_str()) != 0) {
    err = errno;
    // Some file systems have no hard links: a plain rename is the next best.
    if (err == EPERM || err == ENOTSUP || err == EOPNOTSUPP) {
      struct stat st;
      if (::stat(path.c_str(), &st) == 0)
        err = EEXIST;
      else
        err = ::rename(tmp.c_str(), path.c_str()) == 0 ? 0 : errno;
    }
  }
  ::unlink(tmp.c_str());
  return err;
}

}  // namespace

int create_atomically(const std::string& path, const std::string& content, bool replace) {
  int err = create_unnamed(path, content, replace);
  if (err == ENOTSUP) err = create_named(path, content, replace);
  if (!err) {
    int dfd = ::open(dir_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      fsync(dfd);
      ::close(dfd);
    }
  }
  return err;
}

}  // namespace platform
