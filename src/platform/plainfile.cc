#include "platform/plainfile.h"

#include <fcntl.h>

#include <cerrno>

namespace platform {

namespace {

Found kind(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return Found::file;
  if (S_ISLNK(st.st_mode)) return Found::link;
  if (S_ISDIR(st.st_mode)) return Found::directory;
  return Found::other;
}

}  // namespace

Status PlainFile::close() {
  if (!file_) return Status::ok();
  Status s = file_->close();
  file_.reset();
  return s;
}

PlainFile open_plain(const std::string& path, int flags, bool follow) {
  PlainFile f;
  // A look first, so that a device or a FIFO is never opened at all.
  struct stat st;
  if (Status s = follow ? fs().stat(path, st) : fs().lstat(path, st); !s) {
    f.failure = s;
    f.found = s.err() == ENOENT ? Found::missing : Found::failed;
    return f;
  }
  f.found = kind(st);
  if (f.found != Found::file) return f;
  // The name may have changed since the look: the open neither blocks nor
  // follows a link, and what it opened is looked at again.
  if (Status s =
          fs().open(path, flags | O_NONBLOCK | O_NOCTTY | (follow ? 0 : O_NOFOLLOW), 0, f.file_);
      !s) {
    f.failure = s;
    const int err = s.err();
    f.found = err == ENOENT             ? Found::missing
              : err == ELOOP && !follow ? Found::link
              : err == ENXIO            ? Found::other  // a FIFO without a reader
              : err == EISDIR           ? Found::directory
                                        : Found::failed;
    return f;
  }
  if (Status s = f.file_->stat(f.st); !s) {
    f.failure = s;
    f.found = Found::failed;
    (void)f.close();
    return f;
  }
  f.found = kind(f.st);
  if (f.found != Found::file) {
    (void)f.close();
    return f;
  }
  if (Status s = f.file_->set_blocking(); !s) {
    f.failure = s;
    f.found = Found::failed;
    (void)f.close();
  }
  return f;
}

}  // namespace platform
