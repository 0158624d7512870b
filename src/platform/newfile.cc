#include "platform/newfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/encoding.h"
#include "platform/file.h"
#include "platform/modes.h"

namespace platform {

namespace {

std::string shown(const std::string& path) { return "'" + console_to_cp932_lossy(path) + "'"; }

// A file open for writing in `dir`: without a name where the system can do
// that, otherwise under a fresh temporary name in `tmp` (removed again by
// the caller).
Status open_new(const std::string& dir, const std::string& tmp_base, std::string& tmp,
                std::unique_ptr<Handle>& out) {
  tmp.clear();
  Status s = fs().open_unnamed(dir, O_RDWR, 0644, out);
  if (s || s.err() != ENOTSUP) return s;
  tmp = tmp_base + ".new-XXXXXX";
  return fs().create_temporary(tmp, out);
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
  std::vector<std::string> found;
  if (!fs().list(dir, found)) return;
  for (const std::string& n : found)
    if (n.starts_with(prefix) && n.size() > prefix.size()) (void)fs().unlink(dir + "/" + n);
}

}  // namespace

Status fill(Handle& f, std::string_view content, mode_t mode) {
  if (IoResult r = f.write_at(-1, content.data(), content.size()); r.err) return sys_error(r.err);
  if (Status s = f.chmod(mode); !s) return s;
  return f.sync();
}

namespace {

// Where a replacement of `path` must land: `path` itself, or the file a
// symbolic link there leads to, which must be the open file `held`.
Status resolve_link(const std::string& path, Handle& held, std::string& real) {
  real = path;
  struct stat lst;
  if (Status s = fs().lstat(path, lst); !s)
    return Status::sys(s.err(), "ファイル" + shown(path) + "を調べられません");
  if (!S_ISLNK(lst.st_mode)) return Status::ok();
  if (Status s = fs().realpath(path, real); !s)
    return Status::sys(s.err(), "リンク" + shown(path) + "の先が分かりません");
  // The link must still lead to the file the caller holds: one changed
  // meanwhile would have us replace a file nobody locked.
  if (!names(real, held))
    return Status::in_use("ファイル" + shown(path) + "は他のプログラムが書き換え中です");
  return Status::ok();
}

// Gives the unnamed file `f` a free name beside `path`, in `tmp`.
Status name_beside(Handle& f, const std::string& path, std::string& tmp) {
  Status s = sys_error(EEXIST);
  for (int n = 0; s.err() == EEXIST && n < 100; ++n) {
    tmp = beside(path, n);
    s = fs().link_unnamed(f, tmp);
  }
  if (!s) tmp.clear();
  return s;
}

}  // namespace

Status replace_locked(const std::string& link_path, LockedFile& old, std::string_view content,
                      std::unique_ptr<LockedFile>& held) {
  held.reset();
  // A symbolic link stays a link: the file it leads to is the one
  // replaced, from beside itself, so the data never forks into two files.
  std::string path;
  if (Status s = resolve_link(link_path, old.handle(), path); !s) return s;
  const std::string dir = dir_of(path);
  struct stat ost;
  if (Status s = old.handle().stat(ost); !s)
    return Status::sys(s.err(), "ファイル" + shown(path) + "を調べられません");
  clear_leftovers(path);
  std::string tmp;
  std::unique_ptr<Handle> fd;
  if (Status s = open_new(dir, path, tmp, fd); !s)
    return Status::sys(s.err(), "フォルダ" + shown(dir) + "に新しいファイルを作れません");
  Handle& f = *fd;
  auto fresh = std::make_unique<LockedFile>(std::move(fd), old.role());
  auto fail = [&](const Status& s, const std::string& what) {
    if (!tmp.empty()) (void)fs().unlink(tmp);
    return Status::sys(s.err(), what);
  };
  // Locked as the old one is before it has a name: a start that finds it
  // under `path` is refused until the caller is done. The mark keeps a
  // start from taking it for a leftover while it has a temporary name.
  if (Status s = f.mark_busy(); !s) return fail(s, "新しいファイルをロックできません");
  if (Status s = take_locks(f, old.role(), 0); !s)
    return fail(s, "新しいファイルをロックできません");
  // Its owner's file still, when root replaces it; before the mode, which
  // a change of owner may clear.
  take_owner(f, ost);
  if (Status s = fill(f, content, ost.st_mode & 07777); !s)
    return fail(s, "新しいファイルを書き出せません");
  if (tmp.empty())
    if (Status s = name_beside(f, path, tmp); !s)
      return fail(s, "新しいファイルに名前を付けられません");
  if (Status s = fs().rename(tmp, path); !s)
    return fail(s, "ファイル" + shown(path) + "を置き換えられません");
  tmp.clear();
  held = std::move(fresh);
  if (Status s = sync_dir(dir); !s) return s;
  // Only once the new name is on disk may the old copy go.
  struct stat now;
  if (old.handle().stat(now) && now.st_nlink == 0) (void)old.handle().truncate(1);
  return Status::ok();
}

Status create_new(const std::string& dir, const std::function<std::string(int)>& name_for,
                  std::string_view content, mode_t mode, const struct stat* owner,
                  std::string& made) {
  made.clear();
  std::string tmp;
  std::unique_ptr<Handle> f;
  if (Status s = open_new(dir, dir + "/", tmp, f); !s)
    return Status::sys(s.err(), "フォルダ" + shown(dir) + "に新しいファイルを作れません");
  auto fail = [&](const Status& s, const std::string& what) {
    f.reset();
    if (!tmp.empty()) (void)fs().unlink(tmp);
    return Status::sys(s.err(), what);
  };
  if (owner) take_owner(*f, *owner);
  if (Status s = fill(*f, content, mode); !s) return fail(s, "新しいファイルを書き出せません");
  Status s = sys_error(EEXIST);
  std::string at;
  for (int n = 0; s.err() == EEXIST && n < 1000; ++n) {
    at = dir + "/" + name_for(n);
    // Neither way of naming ever replaces an existing file, as rename() would.
    s = tmp.empty() ? fs().link_unnamed(*f, at) : fs().link(tmp, at);
  }
  if (!s) return fail(s, "ファイル" + shown(at) + "を作れません");
  f.reset();
  if (!tmp.empty()) (void)fs().unlink(tmp);
  made = at;
  return sync_dir(dir);
}

}  // namespace platform
