#include "platform/file.h"

#include <fcntl.h>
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

bool names(const std::string& path, Handle& f) {
  struct stat at, open;
  return fs().stat(path, at) && f.stat(open) && same_file(at, open);
}

namespace {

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

namespace {

// Whether the regular file `at`, as `st` found it, is a leftover: no
// running writer holds it locked, and the name still holds that file. One
// we may not open to find out counts as a leftover all the same. `held`
// keeps the writer's lock taken until the file is gone.
bool abandoned(const std::string& at, const struct stat& st, std::unique_ptr<Handle>& held) {
  Status opened = fs().open(at, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, held);
  if (!opened) return opened.err() == EACCES || opened.err() == EPERM;
  struct stat now;
  const bool busy = !held->mark_busy();
  const bool same = fs().lstat(at, now) && same_file(now, st);
  return !busy && same;
}

}  // namespace

std::vector<KeptLeftover> remove_leftovers_in(const std::string& dir,
                                              const std::function<bool(std::string_view)>& left) {
  std::vector<KeptLeftover> kept;
  std::vector<std::string> found;
  // A folder that cannot be listed holds none we can find.
  if (!fs().list(dir, found)) return kept;
  found.erase(std::remove_if(found.begin(), found.end(),
                             [&](const std::string& name) { return !left(name); }),
              found.end());
  std::sort(found.begin(), found.end());  // the ones that stay are told in a steady order
  for (const std::string& name : found) {
    const std::string at = dir + "/" + name;
    struct stat st;
    if (!fs().lstat(at, st) || !S_ISREG(st.st_mode)) continue;
    std::unique_ptr<Handle> held;
    if (!abandoned(at, st, held)) continue;
    if (Status gone = fs().unlink(at); !gone && gone.err() != ENOENT)
      kept.push_back({dir == "." ? name : at, gone});
  }
  return kept;
}

std::vector<KeptLeftover> remove_leftovers(const std::string& path) {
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

// Gives the made file the name `at` (never replacing): a link to its
// temporary name `tmp`, or, without one, to the unnamed file itself.
Status link_made(Handle& f, const std::string& tmp, const std::string& at) {
  return tmp.empty() ? fs().link_unnamed(f, at) : fs().link(tmp, at);
}

// The made file put at `path` where nothing is yet.
Status put_where_free(Handle& f, const std::string& tmp, const std::string& path) {
  Status s = link_made(f, tmp, path);
  const int err = s.err();
  // Some file systems have no hard links: a plain rename is the next best.
  if (!tmp.empty() && (err == EPERM || err == ENOTSUP || err == EOPNOTSUPP)) {
    struct stat st;
    if (fs().stat(path, st)) return sys_error(EEXIST);
    return fs().rename(tmp, path);
  }
  return s;
}

// The made file renamed over the file at `path`: named beside it first
// when it has no name yet.
Status put_over(Handle& f, const std::string& tmp, const std::string& path) {
  std::string named = tmp;
  Status s;
  for (int tries = 0; named.empty() && tries < 100; ++tries) {
    std::string t = temporary_name(path);
    s = link_made(f, tmp, t);
    if (s) named = t;
    if (s.err() != EEXIST) break;
  }
  if (named.empty()) return s;
  s = fs().rename(named, path);
  if (!s) (void)fs().unlink(named);
  return s;
}

// The made file `f`, named `tmp` (or without a name when `tmp` is empty),
// put at `path`: over the file `replacing` while the path still names
// that, or where nothing is yet. `tmp` is gone either way.
Status put_in_place(Handle& f, const std::string& tmp, const std::string& path, bool replace,
                    File* replacing) {
  if (replace && replacing && !replacing->in_place()) replace = false;  // someone else's now
  Status s = replace ? put_over(f, tmp, path) : put_where_free(f, tmp, path);
  if (!tmp.empty()) (void)fs().unlink(tmp);
  return s;
}

// A new file locked before it has a name: the flock keeps a start from
// taking it for a leftover while it is a temporary, and with `run` lumi's
// run lock (platform/lock.h) is its before anyone can open it.
Status lock_new(Handle& f, bool run) {
  if (Status s = f.mark_busy(); !s) return s;
  return run ? take_locks(f, Lock::run, 0) : Status::ok();
}

// The file is written without a name (O_TMPFILE) and named only when it is
// whole, so a start killed while writing leaves nothing behind. ENOTSUP,
// with nothing made, where the system cannot do that. The open file in
// `out` on success.
Status create_unnamed(const std::string& path, const std::string& content, bool replace,
                      File* replacing, bool run, std::unique_ptr<Handle>& out) {
  std::unique_ptr<Handle> f;
  if (Status s = fs().open_unnamed(dir_of(path), O_RDWR, 0644, f); !s) return s;
  Status s = lock_new(*f, run);
  if (s) s = fill(*f, content, 0666 & ~fs().umask());
  if (s) s = put_in_place(*f, "", path, replace, replacing);
  if (s.err() == ENOENT) return sys_error(ENOTSUP);  // no /proc to name the file through
  if (s) out = std::move(f);
  return s;
}

// The same with a named temporary file, locked at once so that a later
// start does not take it for a leftover, and removed again whatever happens
// (but left behind when the start is killed while writing).
Status create_named(const std::string& path, const std::string& content, bool replace,
                    File* replacing, bool run, std::unique_ptr<Handle>& out) {
  for (int tries = 0;; ++tries) {
    std::string tmp = path + std::string(creation_mark) + std::string(kLeftoverTail, 'X');
    std::unique_ptr<Handle> f;
    if (Status s = fs().create_temporary(tmp, f); !s) return s;
    Status s = lock_new(*f, run);
    if (s) s = fill(*f, content, 0666 & ~fs().umask());
    if (s) {
      s = put_in_place(*f, tmp, path, replace, replacing);
    } else {
      (void)fs().unlink(tmp);
    }
    if (s) {
      out = std::move(f);
      return s;
    }
    // Gone before it was locked: another start took it for a leftover.
    if (s.err() != ENOENT || tries == 2) return s;
  }
}

Status create(const std::string& path, const std::string& content, bool replace, File* replacing,
              bool run, std::unique_ptr<Handle>& out) {
  Status s = create_unnamed(path, content, replace, replacing, run, out);
  if (s.err() == ENOTSUP) s = create_named(path, content, replace, replacing, run, out);
  if (s) {
    std::unique_ptr<Handle> dir;
    if (fs().open(dir_of(path), O_RDONLY | O_DIRECTORY, 0, dir)) (void)dir->sync();
  }
  return s;
}

}  // namespace

Status create_atomically(const std::string& path, const std::string& content, bool replace) {
  std::unique_ptr<Handle> f;
  Status s = create(path, content, replace, nullptr, false, f);
  if (f) s.then(f->close());
  return s;
}

Status create_locked(const std::string& path, const std::string& content, File* replacing,
                     std::unique_ptr<LockedFile>& out) {
  out.reset();
  std::unique_ptr<Handle> f;
  Status s = create(path, content, replacing != nullptr, replacing, true, f);
  if (s) out = std::make_unique<LockedFile>(std::move(f), Lock::run, path);
  return s;
}

}  // namespace platform
