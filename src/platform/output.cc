#include "platform/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/file.h"
#include "platform/lock.h"
#include "platform/modes.h"
#include "platform/newfile.h"

namespace platform {

namespace {

// The standard descriptor (1 or 2) a path names by its spelling alone,
// or 0. Opening such a path would open the file anew at its start (and a
// rename would replace the file the shell set up); writing into the
// descriptor keeps what the shell's redirection asked for.
int standard_descriptor(const std::string& path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  const std::string own = "/proc/" + std::to_string(getpid()) + "/fd/";
  for (const std::string& prefix : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
                                    std::string("/proc/thread-self/fd/"), own}) {
    if (path == prefix + "1") return 1;
    if (path == prefix + "2") return 2;
  }
  return 0;
}

OutputKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return OutputKind::regular;
  if (S_ISCHR(mode) || S_ISFIFO(mode)) return OutputKind::stream;
  if (S_ISDIR(mode)) return OutputKind::folder;
  if (S_ISSOCK(mode)) return OutputKind::socket;
  if (S_ISBLK(mode)) return OutputKind::block_device;
  return OutputKind::other;
}

int close_checked(int fd) {
  // Linux frees the descriptor even when close reports an error: no retry.
  return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

// A name beside `path` that no file has yet, for the moment between
// naming the unnamed new file and renaming it over `path`.
std::string temporary_beside(const std::string& path) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::minstd_rand rng(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  std::string s = path + std::string(replacement_mark);
  for (int i = 0; i < 6; ++i) s += letters[rng() % (sizeof letters - 1)];
  return s;
}

// The new file: without a name when the system can make one and name it
// through /proc (`tmp` empty), else under a fresh temporary name beside
// `path`. -1 with errno set.
int open_new(const std::string& path, std::string& tmp) {
  tmp.clear();
  int fd = ::open(dir_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    struct stat st;
    if (::lstat(("/proc/self/fd/" + std::to_string(fd)).c_str(), &st) == 0) return fd;
    ::close(fd);
  } else if (errno != EISDIR && errno != EOPNOTSUPP && errno != EINVAL && errno != ENOTSUP) {
    return -1;
  }
  tmp = path + std::string(replacement_mark) + "XXXXXX";
  return mkostemp(tmp.data(), O_CLOEXEC);
}

}  // namespace

mode_t new_file_mode() { return 0666 & ~current_umask(); }

int write_replacing(const std::string& path, std::string_view content) {
  struct stat old;
  const bool replacing = ::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  std::string tmp;
  int fd = open_new(path, tmp);
  if (fd < 0) return errno;
  auto fail = [&](int err) {
    ::close(fd);
    if (!tmp.empty()) ::unlink(tmp.c_str());
    return err;
  };
  if (int err = write_all(fd, content)) return fail(err);
  mode_t mode = new_file_mode();
  if (replacing) {
    mode = old.st_mode & 07777;
    // Only root may give a file away; a member of its group may keep that.
    if (fchown(fd, old.st_uid, old.st_gid) != 0)
      (void)!fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  // After the owner: a change of owner clears the set-id bits.
  if (fchmod(fd, mode) != 0) return fail(errno);
  while (fsync(fd) != 0)
    if (errno != EINTR) return fail(errno);
  if (tmp.empty()) {
    int err = EEXIST;
    for (int tries = 0; err == EEXIST && tries < 100; ++tries) {
      tmp = temporary_beside(path);
      err = name_unnamed(fd, tmp);
    }
    if (err) {
      tmp.clear();
      return fail(err);
    }
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno);
  tmp.clear();
  if (int err = close_checked(fd)) return err;
  Status synced = sync_dir(dir_of(path));
  return synced ? 0 : synced.err();
}

int examine_output(const std::string& path, OutputTarget& t) {
  t = OutputTarget{};
  std::string at = path;
  if (path == "-") at = "/dev/stdout";
  for (int hops = 0; hops < 40; ++hops) {
    if (int fd = standard_descriptor(at)) {
      t.kind = OutputKind::descriptor;
      t.fd = fd;
      t.path = path;
      return fstat(fd, &t.st) == 0 ? 0 : errno;
    }
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT) return errno;
      t.kind = OutputKind::absent;  // a link that leads nowhere makes its target
      t.path = at;
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) {
      t.kind = kind_of(st.st_mode);
      t.path = at;
      t.st = st;
      return 0;
    }
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n = readlink(at.c_str(), target.data(), target.size());
    if (n < 0) return errno;
    if (static_cast<size_t>(n) >= target.size()) return ENAMETOOLONG;  // changed as it was read
    target.resize(static_cast<size_t>(n));
    at = target.starts_with('/') ? target : dir_of(at) + "/" + target;
  }
  return ELOOP;
}

int write_output(const OutputTarget& t, std::string_view content) {
  switch (t.kind) {
    case OutputKind::absent:
    case OutputKind::regular:
      return write_replacing(t.path, content);
    case OutputKind::descriptor:
      return write_all(t.fd, content);
    case OutputKind::stream: {
      // A FIFO waits here for its reader, as a shell's redirection does.
      int fd = ::open(t.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) return errno;
      struct stat st = {};
      if (fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        // Replaced by a file since it was looked at: that is replaced whole.
        ::close(fd);
        return S_ISREG(st.st_mode) ? write_replacing(t.path, content) : EINVAL;
      }
      int err = write_all(fd, content);
      int closed = close_checked(fd);
      return err ? err : closed;
    }
    default:
      return EINVAL;
  }
}

}  // namespace platform
