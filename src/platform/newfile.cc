#include "platform/newfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/encoding.h"
#include "platform/file.h"
#include "platform/modes.h"

namespace platform {

namespace {

std::string shown(const std::string& path) { return "'" + console_to_cp932_lossy(path) + "'"; }

// A file open for writing in `dir`: without a name where the system can do
// that, otherwise under a fresh temporary name in `tmp` (removed again by
// the caller). -1 with errno set on failure.
int open_new(const std::string& dir, const std::string& tmp_base, std::string& tmp) {
  tmp.clear();
  int fd = open_unnamed(dir);
  if (fd >= 0 || errno != ENOTSUP) return fd;
  tmp = tmp_base + ".new-XXXXXX";
  return mkostemp(tmp.data(), O_CLOEXEC);
}

// A name beside `path` that is not taken, for the moment between naming
// an unnamed file and renaming it over `path`.
std::string beside(const std::string& path, int n) {
  return path + ".new-" + std::to_string(getpid()) + "-" + std::to_string(n);
}

// Removes the new files of earlier writers of `path` that were killed
// between naming theirs and renaming it into place. Only the holder of
// the exclusive lock on `path` writes such files, and that is the caller.
void clear_leftovers(const std::string& path) {
  const std::string dir = dir_of(path);
  const std::string prefix = path.substr(path.rfind('/') + 1) + ".new-";
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n.starts_with(prefix) && n.size() > prefix.size())
      ::unlink((dir + "/" + e->d_name).c_str());
  }
  closedir(d);
}

}  // namespace

int open_unnamed(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
  if (fd < 0 && (errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL)) errno = ENOTSUP;
  return fd;
}

int name_unnamed(int fd, const std::string& at) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, at.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

int fill(int fd, std::string_view content, mode_t mode) {
  if (int err = write_all(fd, content)) return err;
  if (fchmod(fd, mode) != 0) return errno;
  while (fsync(fd) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

namespace {

// Where a replacement of `path` must land: `path` itself, or the file a
// symbolic link there leads to, which must be the file open as `held_fd`.
Status resolve_link(const std::string& path, int held_fd, std::string& real) {
  real = path;
  struct stat lst;
  if (::lstat(path.c_str(), &lst) != 0)
    return Status::sys(errno, "ファイル" + shown(path) + "を調べられません");
  if (!S_ISLNK(lst.st_mode)) return Status::ok();
  char buf[PATH_MAX];
  if (!::realpath(path.c_str(), buf))
    return Status::sys(errno, "リンク" + shown(path) + "の先が分かりません");
  real = buf;
  // The link must still lead to the file the caller holds: one changed
  // meanwhile would have us replace a file nobody locked.
  if (!names(real, held_fd))
    return Status::in_use("ファイル" + shown(path) + "は他のプログラムが書き換え中です");
  return Status::ok();
}

}  // namespace

Status replace_locked(const std::string& link_path, LockedFile& old, std::string_view content,
                      std::unique_ptr<LockedFile>& held) {
  held.reset();
  // A symbolic link stays a link: the file it leads to is the one
  // replaced, from beside itself, so the data never forks into two files.
  std::string path;
  if (Status s = resolve_link(link_path, old.fd(), path); !s) return s;
  const std::string dir = dir_of(path);
  struct stat ost;
  if (fstat(old.fd(), &ost) != 0)
    return Status::sys(errno, "ファイル" + shown(path) + "を調べられません");
  clear_leftovers(path);
  std::string tmp;
  int fd = open_new(dir, path, tmp);
  if (fd < 0) return Status::sys(errno, "フォルダ" + shown(dir) + "に新しいファイルを作れません");
  auto fresh = std::make_unique<LockedFile>(fd, old.role());
  auto fail = [&](int err, const std::string& what) {
    if (!tmp.empty()) ::unlink(tmp.c_str());
    return Status::sys(err, what);
  };
  // Locked as the old one is before it has a name: a start that finds it
  // under `path` is refused until the caller is done. The flock keeps a
  // start from taking it for a leftover while it has a temporary name.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno, "新しいファイルをロックできません");
  if (int err = take_locks(fd, old.role(), 0)) return fail(err, "新しいファイルをロックできません");
  // Its owner's file still, when root replaces it; before the mode, which
  // a change of owner may clear.
  take_owner(fd, ost);
  if (int err = fill(fd, content, ost.st_mode & 07777))
    return fail(err, "新しいファイルを書き出せません");
  if (tmp.empty()) {
    int err = EEXIST;
    for (int n = 0; err == EEXIST && n < 100; ++n) {
      tmp = beside(path, n);
      err = name_unnamed(fd, tmp);
    }
    if (err) {
      tmp.clear();
      return fail(err, "新しいファイルに名前を付けられません");
    }
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0)
    return fail(errno, "ファイル" + shown(path) + "を置き換えられません");
  tmp.clear();
  held = std::move(fresh);
  if (Status s = sync_dir(dir); !s) return s;
  // Only once the new name is on disk may the old copy go.
  struct stat now;
  if (fstat(old.fd(), &now) == 0 && now.st_nlink == 0)
    while (ftruncate(old.fd(), 1) != 0 && errno == EINTR) {
    }
  return Status::ok();
}

Status create_new(const std::string& dir, const std::function<std::string(int)>& name_for,
                  std::string_view content, mode_t mode, const struct stat* owner,
                  std::string& made) {
  made.clear();
  std::string tmp;
  int fd = open_new(dir, dir + "/", tmp);
  if (fd < 0) return Status::sys(errno, "フォルダ" + shown(dir) + "に新しいファイルを作れません");
  auto fail = [&](int err, const std::string& what) {
    ::close(fd);
    if (!tmp.empty()) ::unlink(tmp.c_str());
    return Status::sys(err, what);
  };
  if (owner) take_owner(fd, *owner);
  if (int err = fill(fd, content, mode)) return fail(err, "新しいファイルを書き出せません");
  int err = EEXIST;
  std::string at;
  for (int n = 0; err == EEXIST && n < 1000; ++n) {
    at = dir + "/" + name_for(n);
    if (tmp.empty()) {
      err = name_unnamed(fd, at);
    } else {
      // link() never replaces an existing file, as rename() would.
      err = ::link(tmp.c_str(), at.c_str()) == 0 ? 0 : errno;
    }
  }
  if (err) return fail(err, "ファイル" + shown(at) + "を作れません");
  ::close(fd);
  if (!tmp.empty()) ::unlink(tmp.c_str());
  made = at;
  return sync_dir(dir);
}

}  // namespace platform
