#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include "platform/lock.h"
#include "platform/modes.h"
#include "platform/newfile.h"

namespace platform {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool names(const std::string& path, int fd) {
  struct stat at, open;
  return ::stat(path.c_str(), &at) == 0 && fstat(fd, &open) == 0 && same_file(at, open);
}

namespace {

// The data file as the store holds it: a locked file that knows its path.
class PosixFile : public LockedFile {
 public:
  PosixFile(int fd, std::string path) : LockedFile(fd, Lock::run), path_(std::move(path)) {}
  bool in_place() override { return names(path_, fd()); }

  std::unique_ptr<Mapped> map(size_t len) override { return Mapped::map(fd(), len); }

 private:
  std::string path_;
};

std::string base_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr size_t kLeftoverTail = 6;

}  // namespace

bool is_temporary_name(std::string_view name, std::string_view base, std::string_view mark) {
  if (name.size() != base.size() + mark.size() + kLeftoverTail) return false;
  if (name.substr(0, base.size()) != base) return false;
  if (name.substr(base.size(), mark.size()) != mark) return false;
  for (char c : name.substr(base.size() + mark.size()))
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

IoResult read_full(int fd, int64_t off, void* buf, size_t len) {
  IoResult r;
  char* p = static_cast<char*>(buf);
  while (r.n < len) {
    ssize_t n = off < 0 ? ::read(fd, p + r.n, len - r.n)
                        : ::pread(fd, p + r.n, len - r.n, static_cast<off_t>(off + r.n));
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

IoResult write_full(int fd, uint64_t off, const void* buf, size_t len) {
  IoResult r;
  const char* p = static_cast<const char*>(buf);
  while (r.n < len) {
    ssize_t n = ::pwrite(fd, p + r.n, len - r.n, static_cast<off_t>(off + r.n));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      r.err = n < 0 ? errno : EIO;
      break;
    }
    r.n += n;
  }
  return r;
}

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

std::unique_ptr<File> open_locked(const std::string& path, bool writable, int& err, Holder* who) {
  int fd = -1;
  Status s = open_locked_fd(path, Lock::run, writable, fd, who);
  // The store speaks errno; a file another process holds is EWOULDBLOCK.
  err = s.fault() == Fault::in_use ? EWOULDBLOCK : s.err();
  if (!s) return nullptr;
  return std::make_unique<PosixFile>(fd, path);
}

std::vector<std::pair<std::string, int>> remove_leftovers_in(
    const std::string& dir, const std::function<bool(std::string_view)>& left) {
  std::vector<std::pair<std::string, int>> kept;
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return kept;  // a folder that cannot be listed holds none we can find
  DIR* d = fdopendir(dfd);
  if (!d) {
    ::close(dfd);
    return kept;
  }
  std::vector<std::string> found;
  while (struct dirent* e = readdir(d))
    if (left(e->d_name)) found.push_back(e->d_name);
  std::sort(found.begin(), found.end());  // the ones that stay are told in a steady order
  for (const std::string& name : found) {
    struct stat st;
    if (fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    // A writer still running may hold its file locked: that one is not a
    // leftover. One we may not open to find out is removed all the same.
    int fd = openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno != EACCES && errno != EPERM) continue;
    if (fd >= 0) {
      struct stat now;
      bool busy = flock(fd, LOCK_EX | LOCK_NB) != 0;
      bool same = fstatat(dfd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(now, st);
      if (busy || !same) {
        ::close(fd);
        continue;
      }
    }
    if (unlinkat(dfd, name.c_str(), 0) != 0 && errno != ENOENT)
      kept.emplace_back(dir == "." ? name : dir + "/" + name, errno);
    if (fd >= 0) ::close(fd);
  }
  closedir(d);
  return kept;
}

std::vector<std::pair<std::string, int>> remove_leftovers(const std::string& path) {
  const std::string base = base_of(path);
  return remove_leftovers_in(dir_of(path), [&](std::string_view name) {
    return is_temporary_name(name, base, creation_mark);
  });
}

namespace {

// A temporary name beside `path` of the form mkstemp makes.
std::string temporary_name(const std::string& path) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::minstd_rand rng(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  std::string s = path + std::string(creation_mark);
  for (size_t i = 0; i < kLeftoverTail; ++i) s += letters[rng() % (sizeof letters - 1)];
  return s;
}

// The made file, open as `fd`, named `tmp` (or without a name when `tmp`
// is empty), put at `path`: over the file `replacing` while the path still
// names that, or where nothing is yet. Returns errno, 0 on success; `tmp`
// is gone either way.
int put_in_place(int fd, const std::string& tmp, const std::string& path, bool replace,
                 File* replacing) {
  auto link_to = [&](const std::string& at) {
    if (tmp.empty()) return name_unnamed(fd, at);
    return ::link(tmp.c_str(), at.c_str()) == 0 ? 0 : errno;
  };
  if (replace && replacing && !replacing->in_place()) replace = false;  // someone else's now
  int err = 0;
  if (!replace) {
    err = link_to(path);
    // Some file systems have no hard links: a plain rename is the next best.
    if (!tmp.empty() && (err == EPERM || err == ENOTSUP || err == EOPNOTSUPP)) {
      struct stat st;
      if (::stat(path.c_str(), &st) == 0)
        err = EEXIST;
      else
        err = ::rename(tmp.c_str(), path.c_str()) == 0 ? 0 : errno;
    }
  } else {
    // Over the old file: named beside it first when it has no name yet.
    std::string named = tmp;
    for (int tries = 0; named.empty() && tries < 100; ++tries) {
      std::string t = temporary_name(path);
      err = link_to(t);
      if (!err) named = t;
      if (err != EEXIST) break;
    }
    if (!named.empty()) {
      err = ::rename(named.c_str(), path.c_str()) == 0 ? 0 : errno;
      if (err) ::unlink(named.c_str());
    }
  }
  if (!tmp.empty()) ::unlink(tmp.c_str());
  return err;
}

// A new file locked before it has a name: the flock keeps a start from
// taking it for a leftover while it is a temporary, and with `run` lumi's
// run lock (platform/lock.h) is its before anyone can open it.
int lock_new(int fd, bool run) {
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return errno;
  return run ? take_locks(fd, Lock::run, 0) : 0;
}

// The file is written without a name (O_TMPFILE) and named only when it is
// whole, so a start killed while writing leaves nothing behind. ENOTSUP,
// with nothing made, where the system cannot do that. The open file in
// `fd` on success.
int create_unnamed(const std::string& path, const std::string& content, bool replace,
                   File* replacing, bool run, int& fd) {
  fd = open_unnamed(dir_of(path));
  if (fd < 0) return errno;
  // It is named through /proc: without that, no use writing it.
  struct stat st;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  int err = ::lstat(self.c_str(), &st) == 0 ? 0 : ENOENT;
  if (!err) err = lock_new(fd, run);
  if (!err) err = fill(fd, content, 0666 & ~current_umask());
  if (!err) err = put_in_place(fd, "", path, replace, replacing);
  if (err == ENOENT) err = ENOTSUP;  // no /proc to name the file through
  if (err) {
    ::close(fd);
    fd = -1;
  }
  return err;
}

// The same with a named temporary file, locked at once so that a later
// start does not take it for a leftover, and removed again whatever happens
// (but left behind when the start is killed while writing).
int create_named(const std::string& path, const std::string& content, bool replace, File* replacing,
                 bool run, int& fd) {
  for (int tries = 0;; ++tries) {
    std::string tmp = path + std::string(creation_mark) + std::string(kLeftoverTail, 'X');
    fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    int err = lock_new(fd, run);
    if (!err) err = fill(fd, content, 0666 & ~current_umask());
    if (!err) {
      err = put_in_place(fd, tmp, path, replace, replacing);
    } else {
      ::unlink(tmp.c_str());
    }
    if (!err) return 0;
    ::close(fd);
    fd = -1;
    // Gone before it was locked: another start took it for a leftover.
    if (err != ENOENT || tries == 2) return err;
  }
}

int create(const std::string& path, const std::string& content, bool replace, File* replacing,
           bool run, int& fd) {
  int err = create_unnamed(path, content, replace, replacing, run, fd);
  if (err == ENOTSUP) err = create_named(path, content, replace, replacing, run, fd);
  if (!err) {
    int dfd = ::open(dir_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      fsync(dfd);
      ::close(dfd);
    }
  }
  return err;
}

}  // namespace

int create_atomically(const std::string& path, const std::string& content, bool replace) {
  int fd = -1;
  int err = create(path, content, replace, nullptr, false, fd);
  if (fd >= 0 && ::close(fd) != 0 && !err) err = errno;
  return err;
}

std::unique_ptr<File> create_locked(const std::string& path, const std::string& content,
                                    File* replacing, int& err) {
  int fd = -1;
  err = create(path, content, replacing != nullptr, replacing, true, fd);
  if (err) return nullptr;
  return std::make_unique<PosixFile>(fd, path);
}

}  // namespace platform
