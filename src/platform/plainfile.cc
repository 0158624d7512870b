#include "platform/plainfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

namespace {

Found kind(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return Found::file;
  if (S_ISLNK(st.st_mode)) return Found::link;
  if (S_ISDIR(st.st_mode)) return Found::directory;
  return Found::other;
}

}  // namespace

PlainFile::PlainFile(PlainFile&& o) noexcept
    : found(o.found), err(o.err), st(o.st), fd_(std::exchange(o.fd_, -1)) {}

PlainFile& PlainFile::operator=(PlainFile&& o) noexcept {
  if (this != &o) {
    close();
    found = o.found;
    err = o.err;
    st = o.st;
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

PlainFile::~PlainFile() { close(); }

IoResult PlainFile::read(void* buf, size_t len) { return read_full(fd_, -1, buf, len); }

int PlainFile::close() {
  if (fd_ < 0) return 0;
  int e = ::close(fd_) == 0 ? 0 : errno;
  fd_ = -1;
  return e == EINTR ? 0 : e;  // the descriptor is gone either way
}

PlainFile open_plain(const std::string& path, int flags, bool follow) {
  PlainFile f;
  // A look first, so that a device or a FIFO is never opened at all.
  struct stat st;
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
    f.err = errno;
    f.found = f.err == ENOENT ? Found::missing : Found::failed;
    return f;
  }
  f.found = kind(st);
  if (f.found != Found::file) return f;
  // The name may have changed since the look: the open neither blocks nor
  // follows a link, and what it opened is looked at again.
  int fd =
      ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    f.err = errno;
    f.found = f.err == ENOENT             ? Found::missing
              : f.err == ELOOP && !follow ? Found::link
              : f.err == ENXIO            ? Found::other  // a FIFO without a reader
              : f.err == EISDIR           ? Found::directory
                                          : Found::failed;
    return f;
  }
  f.fd_ = fd;
  if (fstat(fd, &f.st) != 0) {
    f.err = errno;
    f.found = Found::failed;
    f.close();
    return f;
  }
  f.found = kind(f.st);
  if (f.found != Found::file) {
    f.close();
    return f;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    f.err = errno;
    f.found = Found::failed;
    f.close();
  }
  return f;
}

}  // namespace platform
