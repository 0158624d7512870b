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

int create_atomically(const std::string& path, const std::string& content, bool replace) {
  std::string tmp = path + ".new-XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int err = write_all(fd, content);
  if (!err && fchmod(fd, 0644) != 0) err = errno;
  if (!err && fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && replace) {
    if (::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  } else if (!err && ::link(tmp.c_str(), path.c_str()) != 0) {
    err = errno;
    // Some file systems have no hard links: a plain rename is the next best.
    if (err == EPERM || err == ENOTSUP || err == EOPNOTSUPP) {
      struct stat st;
      if (::stat(path.c_str(), &st) == 0) err = EEXIST;
      else err = ::rename(tmp.c_str(), path.c_str()) == 0 ? 0 : errno;
    }
  }
  ::unlink(tmp.c_str());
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
