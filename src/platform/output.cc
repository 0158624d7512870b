#include "platform/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/file.h"
#include "platform/fs.h"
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
// `path`.
Status open_new(const std::string& path, std::string& tmp, std::unique_ptr<Handle>& out) {
  tmp.clear();
  Status s = fs().open_unnamed(dir_of(path), O_WRONLY, 0600, out);
  if (s || s.err() != ENOTSUP) return s;
  tmp = path + std::string(replacement_mark) + "XXXXXX";
  return fs().create_temporary(tmp, out);
}

// Gives the unnamed file `f` a free temporary name beside `path`, in `tmp`.
Status name_beside(Handle& f, const std::string& path, std::string& tmp) {
  Status s = sys_error(EEXIST);
  for (int tries = 0; s.err() == EEXIST && tries < 100; ++tries) {
    tmp = temporary_beside(path);
    s = fs().link_unnamed(f, tmp);
  }
  if (!s) tmp.clear();
  return s;
}

// The new file `f` made whole: `content`, the old file's `mode` and, where
// this process may, its owner and group, on disk.
Status fill_like(Handle& f, std::string_view content, const struct stat* old) {
  if (IoResult w = f.write_at(-1, content.data(), content.size()); w.err) return sys_error(w.err);
  mode_t mode = new_file_mode();
  if (old) {
    mode = old->st_mode & 07777;
    // Only root may give a file away; a member of its group may keep that.
    if (!f.chown(old->st_uid, old->st_gid)) (void)f.chown(static_cast<uid_t>(-1), old->st_gid);
  }
  // After the owner: a change of owner clears the set-id bits.
  if (Status s = f.chmod(mode); !s) return s;
  return f.sync();
}

}  // namespace

mode_t new_file_mode() { return 0666 & ~current_umask(); }

Status write_replacing(const std::string& path, std::string_view content) {
  struct stat old;
  const bool replacing = fs().lstat(path, old) && S_ISREG(old.st_mode);
  std::string tmp;
  std::unique_ptr<Handle> f;
  if (Status s = open_new(path, tmp, f); !s) return s;
  auto fail = [&](const Status& s) {
    f.reset();
    if (!tmp.empty()) (void)fs().unlink(tmp);
    return s;
  };
  if (Status s = fill_like(*f, content, replacing ? &old : nullptr); !s) return fail(s);
  if (tmp.empty())
    if (Status s = name_beside(*f, path, tmp); !s) return fail(s);
  if (Status s = fs().rename(tmp, path); !s) return fail(s);
  tmp.clear();
  if (Status s = f->close(); !s) return s;
  Status synced = sync_dir(dir_of(path));
  return synced ? Status::ok() : sys_error(synced.err());
}

Status examine_output(const std::string& path, OutputTarget& t) {
  t = OutputTarget{};
  std::string at = path;
  if (path == "-") at = "/dev/stdout";
  for (int hops = 0; hops < 40; ++hops) {
    if (int fd = standard_descriptor(at)) {
      t.kind = OutputKind::descriptor;
      t.fd = fd;
      t.path = path;
      return fstat(fd, &t.st) == 0 ? Status::ok() : sys_error(errno);
    }
    struct stat st;
    if (Status s = fs().lstat(at, st); !s) {
      if (s.err() != ENOENT) return s;
      t.kind = OutputKind::absent;  // a link that leads nowhere makes its target
      t.path = at;
      return Status::ok();
    }
    if (!S_ISLNK(st.st_mode)) {
      t.kind = kind_of(st.st_mode);
      t.path = at;
      t.st = st;
      return Status::ok();
    }
    std::string target;
    if (Status s = fs().readlink(at, target); !s) return s;
    at = target.starts_with('/') ? target : dir_of(at) + "/" + target;
  }
  return sys_error(ELOOP);
}

Status write_output(const OutputTarget& t, std::string_view content) {
  switch (t.kind) {
    case OutputKind::absent:
    case OutputKind::regular:
      return write_replacing(t.path, content);
    case OutputKind::descriptor:
      if (int err = write_all(t.fd, content)) return sys_error(err);
      return Status::ok();
    case OutputKind::stream: {
      // A FIFO waits here for its reader, as a shell's redirection does.
      std::unique_ptr<Handle> f;
      if (Status s = fs().open(t.path, O_WRONLY | O_NOCTTY, 0, f); !s) return s;
      struct stat st = {};
      if (!f->stat(st) || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        // Replaced by a file since it was looked at: that is replaced whole.
        f.reset();
        return S_ISREG(st.st_mode) ? write_replacing(t.path, content) : sys_error(EINVAL);
      }
      IoResult w = f->write_at(-1, content.data(), content.size());
      Status closed = f->close();
      return w.err ? sys_error(w.err) : closed;
    }
    default:
      return sys_error(EINVAL);
  }
}

}  // namespace platform
