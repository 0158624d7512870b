/*
 * Keeps a file system in memory: nodes reached by name from a root folder, and numbered openings
 * through which handles read, write, sync and lock. The calls a program makes pass through
 * `enter`, which records and numbers them and can make one fail, or crash the program, before it
 * has touched any node. Set-up and looks skip `enter`, so they neither shift that numbering nor
 * stop at a crash. Files and folders hold their state twice, as seen now and as last synced, and
 * `restart` picks between the two by the kind of crash. One mutex, `mu_`, guards it all, and the
 * private helpers expect it to be held.
 */
#include "platform/memory_fs.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>

namespace platform {

// One file, folder, link or FIFO, apart from its names. It lives as long as a name, a synced name
// or an opening points to it, so an unlinked file stays readable through its openings.
struct MemoryFs::Node {
  mode_t mode = 0;  // the type and the permission bits
  ino_t ino = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  nlink_t nlink = 0;
  std::time_t mtime = 0;
  std::string data;                        // a file's bytes, or a link's target
  std::string synced;                      // a file's bytes as its last sync left them
  std::map<std::string, NodePtr> entries;  // a folder's names
  std::map<std::string, NodePtr> durable;  // as its last sync left them
  struct Held {
    off_t at;
    ByteLock kind;
    int opening;
  };
  std::vector<Held> locks;    // byte locks, each of one opening
  std::map<int, bool> marks;  // flock's, by opening: exclusive or not

  bool is_dir() const { return S_ISDIR(mode); }
  bool is_reg() const { return S_ISREG(mode); }
  bool is_link() const { return S_ISLNK(mode); }
};

// An open file description: position, flags and locks belong to it, not to the handles that share
// it. `path` is the name it was opened by, used to record its calls; a later rename does not
// change it.
struct MemoryFs::Opening {
  NodePtr node;
  int flags = 0;
  uint64_t pos = 0;
  std::string path;
  int handles = 1;       // the handles that share it (duplicate)
  bool unnamed = false;  // made by open_unnamed and not named since
  bool other = false;    // another process's: outlives a kill of the program
};

// A handle: one of the handles of an opening, which closes with the last.
class MemoryFs::MemoryHandle : public Handle {
 public:
  // Holds a reference to the file system, which must therefore outlive its handles. The opening is
  // known by number alone and is looked up at each call, so a handle left over from before a
  // restart gets EBADF.
  MemoryHandle(MemoryFs& fs, int id) : fs_(fs), id_(id) {}
  ~MemoryHandle() override {
    if (!closed_) (void)close();
  }
  IoResult read_at(int64_t off, void* buf, size_t len) override {
    return fs_.read_at(id_, off, buf, len);
  }
  IoResult write_at(int64_t off, const void* buf, size_t len) override {
    return fs_.write_at(id_, off, buf, len);
  }
  Status sync() override { return of(fs_.sync(id_)); }
  Status stat(struct stat& st) override { return of(fs_.fstat(id_, st)); }
  Status truncate(uint64_t len) override { return of(fs_.truncate(id_, len)); }
  Status chmod(mode_t mode) override { return of(fs_.chmod(id_, mode)); }
  Status chown(uid_t uid, gid_t gid) override { return of(fs_.chown(id_, uid, gid)); }
  Status set_blocking() override { return of(fs_.set_blocking(id_)); }
  Status mark_busy() override { return of(fs_.mark_busy(id_)); }
  // The wait time is dropped: a lock in the way gives EWOULDBLOCK at once, whatever the caller was
  // ready to wait.
  Status lock(off_t at, ByteLock kind, int) override { return of(fs_.lock(id_, at, kind)); }
  void unlock(off_t at) override { fs_.unlock(id_, at); }
  bool locked_elsewhere(off_t at) override { return fs_.locked_elsewhere(id_, at); }
  Status duplicate(std::unique_ptr<Handle>& out) override {
    out.reset();
    // The new handle carries the same number, so both share position and locks; the opening only
    // counts one handle more.
    int e = fs_.duplicate(id_);
    if (!e) out = std::make_unique<MemoryHandle>(fs_, id_);
    return of(e);
  }
  Status close() override {
    if (closed_) return Status::ok();
    // Set before the call and whatever it returns. A second close through this handle, or its
    // destructor, would otherwise take away the share of a duplicate.
    closed_ = true;
    return of(fs_.close(id_));
  }
  int opening() const { return id_; }

 private:
  static Status of(int e) { return e ? sys_error(e) : Status::ok(); }
  MemoryFs& fs_;
  int id_;
  bool closed_ = false;
};

namespace {

constexpr int kMaxLinks = 40;  // Linux's bound before ELOOP

Status of(int e) { return e ? sys_error(e) : Status::ok(); }

// Splits a path at its slashes, dropping empty parts and ".": "/a//./b/" gives "a" and "b". A ".."
// stays, since what it leads to depends on the links before it, which only `resolve` follows.
std::vector<std::string> parts_of(std::string_view path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view p = path.substr(i, j - i);
    if (!p.empty() && p != ".") parts.emplace_back(p);
    i = j + 1;
  }
  return parts;
}

// Works on the text alone and follows no link: "/a/b" gives "/a", and both "/a" and a bare "a"
// give "/", as there is no current folder here.
std::string parent_path(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// The access mode is a small number within the flags, not a bit for each way, and O_RDONLY is 0,
// so it is masked out and compared. O_RDWR passes both tests.
bool writes(int flags) { return (flags & O_ACCMODE) != O_RDONLY; }
bool reads(int flags) { return (flags & O_ACCMODE) != O_WRONLY; }

}  // namespace

MemoryFs::MemoryFs() {
  root_ = make_node(S_IFDIR | 0755);
  root_->nlink = 2;
}

MemoryFs::~MemoryFs() = default;

// The node has no name and a link count of 0; the caller gives it both. Inode numbers come from a
// counter and the device is the same for all, so the inode number alone tells two files apart.
MemoryFs::NodePtr MemoryFs::make_node(mode_t type_and_mode) {
  auto n = std::make_shared<Node>();
  n->mode = type_and_mode;
  n->ino = next_ino_++;
  n->uid = uid_;
  n->gid = gid_;
  n->mtime = now_;
  return n;
}

// ---- Faults ---------------------------------------------------------------

void MemoryFs::fail_call(size_t n, int err) {
  // `n` counts from the calls recorded so far: with 5 recorded, 2 makes the 7th fail. 0 takes the
  // fault back.
  std::lock_guard hold(mu_);
  fail_at_ = n ? calls_.size() + n : 0;
  fail_err_ = err;
}

void MemoryFs::crash_at(size_t n, Crash how) {
  std::lock_guard hold(mu_);
  crash_at_ = n ? calls_.size() + n : 0;
  crash_how_ = how;
}

void MemoryFs::crash_now(Crash how) {
  std::lock_guard hold(mu_);
  crashed_ = true;
  crash_how_ = how;
}

bool MemoryFs::crashed() const {
  std::lock_guard hold(mu_);
  return crashed_;
}

void MemoryFs::restart() {
  std::lock_guard hold(mu_);
  // A crash that was only planned leaves its kind in `crash_how_`, so the kind counts only if the
  // crash came.
  if (crashed_ && crash_how_ != Crash::kill) {
    // Back to what the disk holds: each folder's synced names (or all of
    // them, once written), each file's synced bytes; what no name reaches
    // is gone.
    const bool names_written = crash_how_ == Crash::power_loss_names_written;
    // A file with several names is reverted once, but `links` is raised before each visit, so it
    // still counts every name that survived.
    std::set<Node*> seen;
    std::map<Node*, nlink_t> links;
    std::function<void(const NodePtr&)> revert = [&](const NodePtr& n) {
      if (!seen.insert(n.get()).second) return;
      n->locks.clear();
      n->marks.clear();
      if (n->is_dir()) {
        // With the names written, a file created and filled but never synced comes back under its
        // name with no bytes: its `synced` is still empty. Otherwise a name whose folder was not
        // synced goes, and one removed without a sync returns.
        if (names_written)
          n->durable = n->entries;
        else
          n->entries = n->durable;
        for (auto& [name, child] : n->entries) {
          ++links[child.get()];
          revert(child);
        }
      } else if (n->is_reg()) {
        n->data = n->synced;
      }
    };
    revert(root_);
    // Link counts followed the names as they stood before the crash, so they are counted again
    // from the names that are left. A folder has 2 throughout.
    for (auto& [node, count] : links) node->nlink = node->is_dir() ? 2 : count;
    // A power loss ends every process, so the openings of others go too.
    open_.clear();
  } else {
    // After a kill, or with no crash at all, the data stays as written, synced or not. Only the
    // program's own openings end, and their locks with them.
    for (auto it = open_.begin(); it != open_.end();) {
      if (it->second->other) {
        ++it;
        continue;
      }
      // The opening may hold the last reference to its node, as with an unnamed file, so the locks
      // are cleared before the opening is erased.
      Node& n = *it->second->node;
      const int id = it->first;
      std::erase_if(n.locks, [&](const Node::Held& l) { return l.opening == id; });
      n.marks.erase(id);
      it = open_.erase(it);
    }
  }
  crashed_ = false;
  // Planned faults are dropped, but the recorded calls stay and the numbering goes on from them.
  crash_at_ = fail_at_ = 0;
  fail_err_ = 0;
}

std::vector<MemoryFs::Call> MemoryFs::calls() const {
  std::lock_guard hold(mu_);
  return calls_;
}

size_t MemoryFs::call_count() const {
  std::lock_guard hold(mu_);
  return calls_.size();
}

// Records the call first, so one that fails, or comes after the crash, is counted too. The call
// that crashes has no effect and returns EIO, as do all after it until `restart`. A crash planned
// for the same call as a failure wins.
int MemoryFs::enter(const char* op, const std::string& path) {
  calls_.push_back({op, path});
  const size_t n = calls_.size();
  if (crashed_) return EIO;
  if (crash_at_ && n == crash_at_) {
    crashed_ = true;
    return EIO;
  }
  if (fail_at_ && n == fail_at_) return fail_err_;
  return 0;
}

// Looks the opening up before `enter`, to record its path; an unknown number is recorded with an
// empty one. `o` may be null on return, and a planned error comes before EBADF.
int MemoryFs::enter_opening(const char* op, int id, Opening*& o) {
  auto it = open_.find(id);
  o = it == open_.end() ? nullptr : it->second.get();
  if (int e = enter(op, o ? o->path : "")) return e;
  return o ? 0 : EBADF;
}

// ---- Lookup ---------------------------------------------------------------

int MemoryFs::resolve(const std::string& path, bool follow, NodePtr& out, std::string* real,
                      int depth) const {
  // Depth counts the links followed: the 40th is still followed, the 41st gives ELOOP, so links
  // that lead to each other end here.
  if (depth > kMaxLinks) return ELOOP;
  const std::vector<std::string> parts = parts_of(path);
  // `stack` holds the folders walked and `names` their names; the root has no name, so `stack` is
  // one longer. Both are popped together, and ".." at the root stays there.
  std::vector<NodePtr> stack = {root_};
  std::vector<std::string> names;  // the path walked so far
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] == "..") {
      if (stack.size() > 1) {
        stack.pop_back();
        names.pop_back();
      }
      continue;
    }
    const NodePtr& dir = stack.back();
    if (!dir->is_dir()) return ENOTDIR;
    auto it = dir->entries.find(parts[i]);
    if (it == dir->entries.end()) return ENOENT;
    const bool last = i + 1 == parts.size();
    // A link in the middle of a path is followed in any case; `follow` decides only about the last
    // part.
    if (it->second->is_link() && (!last || follow)) {
      std::string next = it->second->data;
      if (next.empty() || next[0] != '/') {
        std::string here;
        for (const std::string& n : names) here += "/" + n;
        next = here + "/" + next;
      }
      // The walk starts again from the root with the target put in place of the link. With "/a/l"
      // leading to "../b", the path "/a/l/x" becomes "/a/../b/x".
      for (size_t j = i + 1; j < parts.size(); ++j) next += "/" + parts[j];
      return resolve(next, follow, out, real, depth + 1);
    }
    stack.push_back(it->second);
    names.push_back(parts[i]);
  }
  if (real) {
    real->clear();
    for (const std::string& n : names) *real += "/" + n;
    if (real->empty()) real->push_back('/');  // not = "/": GCC 12 warns falsely (-Wrestrict)
  }
  out = stack.back();
  return 0;
}

// Splits off the last part, which need not exist, and resolves the folder above it: "/a/b/c" gives
// the folder "/a/b" and the leaf "c". "/" and paths ending in ".." have no leaf to make or remove,
// hence EINVAL.
int MemoryFs::parent_of(const std::string& path, NodePtr& dir, std::string& leaf) const {
  const std::vector<std::string> parts = parts_of(path);
  if (parts.empty() || parts.back() == "..") return EINVAL;
  leaf = parts.back();
  std::string above = "/";
  for (size_t i = 0; i + 1 < parts.size(); ++i) above += parts[i] + "/";
  if (int e = resolve(above, true, dir)) return e;
  return dir->is_dir() ? 0 : ENOTDIR;
}

namespace {

void fill_stat(const auto& n, struct stat& st) {
  memset(&st, 0, sizeof st);
  st.st_dev = 1;
  st.st_ino = n.ino;
  st.st_mode = n.mode;
  st.st_nlink = n.nlink;
  st.st_uid = n.uid;
  st.st_gid = n.gid;
  // A link's size is the length of its target.
  st.st_size = static_cast<off_t>(S_ISDIR(n.mode) ? 4096 : n.data.size());
  st.st_blksize = 4096;
  // Rounded up to blocks of 512 bytes: 513 bytes take 2, none take 0.
  st.st_blocks = (st.st_size + 511) / 512;
  st.st_mtim.tv_sec = st.st_ctim.tv_sec = st.st_atim.tv_sec = n.mtime;
}

}  // namespace

// ---- Set-up and looks -----------------------------------------------------

void MemoryFs::make_dirs(const std::string& path) {
  std::lock_guard hold(mu_);
  NodePtr dir = root_;
  for (const std::string& p : parts_of(path)) {
    NodePtr& child = dir->entries[p];
    if (!child) {
      child = make_node(S_IFDIR | 0755);
      child->nlink = 2;
    }
    // What is set up counts as already on the disk. This covers the whole folder, so other names
    // in it that were not yet synced become durable too.
    dir->durable = dir->entries;
    dir = child;
  }
}

void MemoryFs::put_node(const std::string& path, const NodePtr& n) {
  // `make_dirs` takes the lock itself, so it runs before the lock is taken here.
  make_dirs(parent_path(path));
  std::lock_guard hold(mu_);
  NodePtr dir;
  std::string leaf;
  if (parent_of(path, dir, leaf)) return;
  n->nlink = 1;
  // The node that had the name loses it but stays alive for openings that still hold it.
  if (auto it = dir->entries.find(leaf); it != dir->entries.end()) --it->second->nlink;
  dir->entries[leaf] = n;
  dir->durable = dir->entries;
}

void MemoryFs::put(const std::string& path, std::string_view content, mode_t mode) {
  NodePtr n = make_node(S_IFREG | (mode & 07777));
  // The bytes count as synced, so a power loss does not undo the set-up.
  n->data = n->synced = std::string(content);
  put_node(path, n);
}

void MemoryFs::put_symlink(const std::string& path, const std::string& target) {
  NodePtr n = make_node(S_IFLNK | 0777);
  n->data = n->synced = target;
  put_node(path, n);
}

void MemoryFs::put_fifo(const std::string& path) { put_node(path, make_node(S_IFIFO | 0644)); }

// Follows links. False, with `content` empty, when nothing is there or it is no regular file;
// `content()` returns an empty string for that as for an empty file.
bool MemoryFs::get(const std::string& path, std::string& content) const {
  std::lock_guard hold(mu_);
  content.clear();
  NodePtr n;
  if (resolve(path, true, n) || !n->is_reg()) return false;
  content = n->data;
  return true;
}

std::string MemoryFs::content(const std::string& path) const {
  std::string s;
  get(path, s);
  return s;
}

bool MemoryFs::exists(const std::string& path) const {
  std::lock_guard hold(mu_);
  NodePtr n;
  // The last link is not followed, so a link that leads nowhere exists.
  return resolve(path, false, n) == 0;
}

std::vector<std::string> MemoryFs::names(const std::string& path) const {
  std::lock_guard hold(mu_);
  std::vector<std::string> v;
  NodePtr n;
  if (resolve(path, true, n) || !n->is_dir()) return v;
  for (const auto& [name, child] : n->entries) v.push_back(name);
  return v;
}

bool MemoryFs::look(const std::string& path, struct stat& st) const {
  std::lock_guard hold(mu_);
  NodePtr n;
  if (resolve(path, false, n)) return false;
  fill_stat(*n, st);
  return true;
}

int MemoryFs::open_as_other(const std::string& path) {
  std::lock_guard hold(mu_);
  NodePtr n;
  if (resolve(path, true, n)) return -1;
  // Marked as another process's: it survives a kill of the program, and its locks with it.
  return add_opening(n, O_RDWR, path, false, true);
}

bool MemoryFs::lock_as_other(int other, ByteLock kind, off_t at) {
  std::lock_guard hold(mu_);
  auto it = open_.find(other);
  if (it == open_.end()) return false;
  Node& n = *it->second->node;
  // A negative offset asks for the mark on the whole file, the one `mark_busy` takes. Marks and
  // byte locks never get in each other's way.
  if (at < 0) {
    if (mark_conflicts(n, other, kind == ByteLock::exclusive)) return false;
    n.marks[other] = kind == ByteLock::exclusive;
    return true;
  }
  if (lock_conflicts(n, other, kind, at)) return false;
  // A second lock by the same opening on the same byte replaces the first, so it can change
  // between shared and exclusive. The conflict is checked before, so a refusal leaves the old lock
  // in place.
  std::erase_if(n.locks, [&](const Node::Held& l) { return l.opening == other && l.at == at; });
  n.locks.push_back({at, kind, other});
  return true;
}

void MemoryFs::close_as_other(int other) {
  std::lock_guard hold(mu_);
  if (open_.count(other)) release(other);
}

void MemoryFs::set_now(std::time_t t) {
  std::lock_guard hold(mu_);
  now_ = t;
}

void MemoryFs::set_umask(mode_t m) {
  std::lock_guard hold(mu_);
  umask_ = m & 0777;
}

void MemoryFs::set_unnamed_files(bool can) {
  std::lock_guard hold(mu_);
  unnamed_files_ = can;
}

void MemoryFs::set_user(uid_t uid, gid_t gid) {
  std::lock_guard hold(mu_);
  uid_ = uid;
  gid_ = gid;
}

// ---- Openings and locks ---------------------------------------------------

int MemoryFs::add_opening(const NodePtr& n, int flags, const std::string& path, bool unnamed,
                          bool other) {
  auto o = std::make_unique<Opening>();
  o->node = n;
  o->flags = flags;
  o->path = path;
  o->unnamed = unnamed;
  o->other = other;
  // Numbers are not used again, so a stale handle cannot reach a later opening.
  const int id = next_opening_++;
  open_[id] = std::move(o);
  return id;
}

void MemoryFs::release(int id) {
  auto it = open_.find(id);
  // Only the last handle ends the opening and drops its locks; until then this just counts down.
  if (it == open_.end() || --it->second->handles > 0) return;
  Node& n = *it->second->node;
  std::erase_if(n.locks, [&](const Node::Held& l) { return l.opening == id; });
  n.marks.erase(id);
  open_.erase(it);
}

// An opening is never in its own way, and two shared locks go together; a conflict needs another
// opening, the same byte and at least one exclusive side.
bool MemoryFs::lock_conflicts(const Node& n, int id, ByteLock kind, off_t at) const {
  for (const Node::Held& l : n.locks)
    if (l.opening != id && l.at == at &&
        (kind == ByteLock::exclusive || l.kind == ByteLock::exclusive))
      return true;
  return false;
}

bool MemoryFs::mark_conflicts(const Node& n, int id, bool exclusive) const {
  for (const auto& [holder, held_exclusive] : n.marks)
    if (holder != id && (exclusive || held_exclusive)) return true;
  return false;
}

// ---- Fs -------------------------------------------------------------------

Status MemoryFs::open(const std::string& path, int flags, mode_t mode,
                      std::unique_ptr<Handle>& out) {
  out.reset();  // outside the lock: closing the handle held takes it
  std::lock_guard hold(mu_);
  if (int e = enter("open", path)) return of(e);
  // O_TMPFILE contains the bit of O_DIRECTORY, so all its bits are compared; testing for any of
  // them would refuse a plain opening of a folder.
  if ((flags & O_TMPFILE) == O_TMPFILE) return of(EINVAL);  // open_unnamed's
  int id = -1;
  if (int e = open_at(path, flags, mode, id, 0)) return of(e);
  out = std::make_unique<MemoryHandle>(*this, id);
  return Status::ok();
}

int MemoryFs::open_at(const std::string& path, int flags, mode_t mode, int& id, int depth) {
  if (depth > kMaxLinks) return ELOOP;
  NodePtr dir;
  std::string leaf;
  if (int e = parent_of(path, dir, leaf)) return e;
  NodePtr n;
  auto it = dir->entries.find(leaf);
  if (it != dir->entries.end()) {
    // Checked before links are followed: O_EXCL refuses a link too, even one that leads nowhere.
    if ((flags & O_CREAT) && (flags & O_EXCL)) return EEXIST;
    n = it->second;
    if (n->is_link()) {
      if (flags & O_NOFOLLOW) return ELOOP;
      // Where the link leads: the file is made there when it leads nowhere yet.
      const std::string to = n->data[0] == '/' ? n->data : parent_path(path) + "/" + n->data;
      // The opening made at the end of the chain records the target's path, not the link's name.
      return open_at(to, flags, mode, id, depth + 1);
    }
    if (n->is_dir() && writes(flags)) return EISDIR;
  } else {
    if (!(flags & O_CREAT)) return ENOENT;
    n = make_node(S_IFREG | (mode & 07777 & ~umask_));
    n->nlink = 1;
    // The name goes into `entries` only; until the folder is synced, a power loss can take it
    // away.
    dir->entries[leaf] = n;
    dir->mtime = now_;
  }
  if ((flags & O_DIRECTORY) && !n->is_dir()) return ENOTDIR;
  // `synced` keeps the old bytes, so a power loss before the next sync brings them back.
  if ((flags & O_TRUNC) && n->is_reg() && writes(flags)) n->data.clear();
  id = add_opening(n, flags, path, false, false);
  return 0;
}

Status MemoryFs::open_unnamed(const std::string& dir, int flags, mode_t mode,
                              std::unique_ptr<Handle>& out) {
  out.reset();  // outside the lock: closing the handle held takes it
  std::lock_guard hold(mu_);
  if (int e = enter("open_unnamed", dir)) return of(e);
  if (!unnamed_files_) return of(ENOTSUP);
  NodePtr d;
  if (int e = resolve(dir, true, d)) return of(e);
  if (!d->is_dir()) return of(ENOTDIR);
  // No folder names this node, so it goes with its opening unless `link_unnamed` names it first.
  NodePtr n = make_node(S_IFREG | (mode & 07777 & ~umask_));
  out = std::make_unique<MemoryHandle>(*this, add_opening(n, flags, dir, true, false));
  return Status::ok();
}

Status MemoryFs::link_unnamed(Handle& file, const std::string& at) {
  std::lock_guard hold(mu_);
  // A handle of another kind gives null here and ends in EBADF, as does one already closed.
  auto* h = dynamic_cast<MemoryHandle*>(&file);
  // Recorded by the name it gives.
  if (int e = enter("link_unnamed", at)) return of(e);
  auto it = open_.find(h ? h->opening() : -1);
  if (it == open_.end()) return of(EBADF);
  Opening* o = it->second.get();
  if (o->node->nlink == 0 && !o->unnamed) return of(ENOENT);  // removed, not made unnamed
  NodePtr dir;
  std::string leaf;
  if (int e = parent_of(at, dir, leaf)) return of(e);
  if (dir->entries.count(leaf)) return of(EEXIST);
  dir->entries[leaf] = o->node;
  ++o->node->nlink;
  // From here it is an ordinary file: once its names are removed it cannot be linked again, and
  // its calls are recorded under the new name.
  o->unnamed = false;
  o->path = at;
  return Status::ok();
}

Status MemoryFs::create_temporary(std::string& path, std::unique_ptr<Handle>& out) {
  out.reset();  // outside the lock: closing the handle held takes it
  std::lock_guard hold(mu_);
  if (int e = enter("create_temporary", path)) return of(e);
  if (path.size() < 6 || !path.ends_with("XXXXXX")) return of(EINVAL);
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::string base = path.substr(0, path.size() - 6);
  for (int tries = 0; tries < 1000; ++tries) {
    // Steady names, so that a run repeats exactly.
    unsigned k = next_temporary_++ * 2654435761u;
    std::string name = base;
    for (int i = 0; i < 6; ++i, k /= 62) name += letters[k % 62];
    int id = -1;
    int e = open_at(name, O_RDWR | O_CREAT | O_EXCL, 0600 | umask_, id, 0);
    // The name is taken, by a link perhaps; the next count gives another. `path` keeps its
    // template until a file is made.
    if (e == EEXIST) continue;
    if (e) return of(e);
    open_[id]->node->mode = S_IFREG | 0600;  // mkostemp's, whatever the umask
    path = name;
    out = std::make_unique<MemoryHandle>(*this, id);
    return Status::ok();
  }
  return of(EEXIST);
}

Status MemoryFs::rename(const std::string& from, const std::string& to) {
  std::lock_guard hold(mu_);
  if (int e = enter("rename", from + " -> " + to)) return of(e);
  NodePtr fdir, tdir;
  std::string fleaf, tleaf;
  if (int e = parent_of(from, fdir, fleaf)) return of(e);
  if (int e = parent_of(to, tdir, tleaf)) return of(e);
  auto fit = fdir->entries.find(fleaf);
  if (fit == fdir->entries.end()) return of(ENOENT);
  NodePtr moved = fit->second;
  if (auto tit = tdir->entries.find(tleaf); tit != tdir->entries.end()) {
    NodePtr old = tit->second;
    // Two names of one file: nothing is done and both stay, as POSIX has it.
    if (old == moved) return Status::ok();
    if (moved->is_dir() && !old->is_dir()) return of(ENOTDIR);
    if (!moved->is_dir() && old->is_dir()) return of(EISDIR);
    if (old->is_dir() && !old->entries.empty()) return of(ENOTEMPTY);
    if (!old->is_dir()) --old->nlink;
  }
  // Both changes are to `entries` alone. With two folders, each needs its own sync before its side
  // of the move is durable.
  fdir->entries.erase(fleaf);
  tdir->entries[tleaf] = moved;
  return Status::ok();
}

Status MemoryFs::link(const std::string& from, const std::string& to) {
  std::lock_guard hold(mu_);
  if (int e = enter("link", from + " -> " + to)) return of(e);
  NodePtr n;
  // A link is not followed: the link itself gets the second name.
  if (int e = resolve(from, false, n)) return of(e);
  if (n->is_dir()) return of(EPERM);
  NodePtr dir;
  std::string leaf;
  if (int e = parent_of(to, dir, leaf)) return of(e);
  if (dir->entries.count(leaf)) return of(EEXIST);
  dir->entries[leaf] = n;
  ++n->nlink;
  return Status::ok();
}

Status MemoryFs::unlink(const std::string& path) {
  std::lock_guard hold(mu_);
  if (int e = enter("unlink", path)) return of(e);
  NodePtr dir;
  std::string leaf;
  if (int e = parent_of(path, dir, leaf)) return of(e);
  auto it = dir->entries.find(leaf);
  if (it == dir->entries.end()) return of(ENOENT);
  if (it->second->is_dir()) return of(EISDIR);
  // The bytes stay for those who have the file open, and the synced name stays until the folder is
  // synced.
  --it->second->nlink;
  dir->entries.erase(it);
  return Status::ok();
}

Status MemoryFs::mkdir(const std::string& path, mode_t mode) {
  std::lock_guard hold(mu_);
  if (int e = enter("mkdir", path)) return of(e);
  NodePtr dir;
  std::string leaf;
  if (int e = parent_of(path, dir, leaf)) return of(e);
  if (dir->entries.count(leaf)) return of(EEXIST);
  NodePtr n = make_node(S_IFDIR | (mode & 07777 & ~umask_));
  n->nlink = 2;
  dir->entries[leaf] = n;
  return Status::ok();
}

Status MemoryFs::list(const std::string& dir, std::vector<std::string>& names) {
  std::lock_guard hold(mu_);
  names.clear();
  if (int e = enter("list", dir)) return of(e);
  NodePtr n;
  if (int e = resolve(dir, true, n)) return of(e);
  if (!n->is_dir()) return of(ENOTDIR);
  // In the map's order, sorted by bytes, without "." and "..".
  for (const auto& [name, child] : n->entries) names.push_back(name);
  return Status::ok();
}

Status MemoryFs::stat(const std::string& path, struct stat& st) {
  std::lock_guard hold(mu_);
  if (int e = enter("stat", path)) return of(e);
  NodePtr n;
  if (int e = resolve(path, true, n)) return of(e);
  fill_stat(*n, st);
  return Status::ok();
}

Status MemoryFs::lstat(const std::string& path, struct stat& st) {
  std::lock_guard hold(mu_);
  if (int e = enter("lstat", path)) return of(e);
  NodePtr n;
  if (int e = resolve(path, false, n)) return of(e);
  fill_stat(*n, st);
  return Status::ok();
}

Status MemoryFs::readlink(const std::string& path, std::string& target) {
  std::lock_guard hold(mu_);
  if (int e = enter("readlink", path)) return of(e);
  NodePtr n;
  if (int e = resolve(path, false, n)) return of(e);
  if (!n->is_link()) return of(EINVAL);
  target = n->data;
  return Status::ok();
}

Status MemoryFs::realpath(const std::string& path, std::string& out) {
  std::lock_guard hold(mu_);
  if (int e = enter("realpath", path)) return of(e);
  NodePtr n;
  // Every part must exist; `out` is written only on success.
  return of(resolve(path, true, n, &out));
}

mode_t MemoryFs::umask() {
  std::lock_guard hold(mu_);
  return umask_;
}

std::time_t MemoryFs::now() {
  std::lock_guard hold(mu_);
  return now_;
}

// ---- An opening's calls ---------------------------------------------------

IoResult MemoryFs::read_at(int id, int64_t off, void* buf, size_t len) {
  std::lock_guard hold(mu_);
  IoResult r;
  Opening* o;
  if ((r.err = enter_opening("read", id, o))) return r;
  if (!reads(o->flags)) {
    r.err = EBADF;
    return r;
  }
  if (o->node->is_dir()) {
    r.err = EISDIR;
    return r;
  }
  const std::string& d = o->node->data;
  // A negative offset reads at the opening's own position and moves it; any other leaves the
  // position alone.
  const uint64_t at = off < 0 ? o->pos : static_cast<uint64_t>(off);
  // At or past the end this is skipped, giving 0 bytes and no error, and the subtraction below
  // cannot wrap. Of 10 bytes, 4 asked for at 8 give 2.
  if (at < d.size()) {
    r.n = std::min<size_t>(len, d.size() - at);
    memcpy(buf, d.data() + at, r.n);
  }
  if (off < 0) o->pos += r.n;
  return r;
}

IoResult MemoryFs::write_at(int id, int64_t off, const void* buf, size_t len) {
  std::lock_guard hold(mu_);
  IoResult r;
  Opening* o;
  if ((r.err = enter_opening("write", id, o))) return r;
  if (!writes(o->flags)) {
    r.err = EBADF;
    return r;
  }
  if (!o->node->is_reg()) {
    // A FIFO or a device takes it all; a folder cannot be opened to write.
    r.n = len;
    return r;
  }
  std::string& d = o->node->data;
  uint64_t at = static_cast<uint64_t>(off);
  if (off < 0) at = (o->flags & O_APPEND) ? d.size() : o->pos;
  // A gap before the write fills with zeros: 2 bytes written at 6 into a file of 4 make it 8 long,
  // with bytes 4 and 5 zero.
  if (d.size() < at + len) d.resize(at + len, '\0');
  if (len) memcpy(d.data() + at, buf, len);
  if (off < 0) o->pos = at + len;
  o->node->mtime = now_;
  r.n = len;
  return r;
}

int MemoryFs::sync(int id) {
  std::lock_guard hold(mu_);
  Opening* o;
  if (int e = enter_opening("sync", id, o)) return e;
  // A file's sync keeps its bytes but not its name, and a folder's keeps its names but not the
  // bytes behind them. A new file needs both to survive a power loss.
  Node& n = *o->node;
  if (n.is_dir())
    n.durable = n.entries;
  else
    n.synced = n.data;
  return 0;
}

int MemoryFs::fstat(int id, struct stat& st) {
  std::lock_guard hold(mu_);
  Opening* o;
  if (int e = enter_opening("fstat", id, o)) return e;
  fill_stat(*o->node, st);
  return 0;
}

int MemoryFs::truncate(int id, uint64_t len) {
  std::lock_guard hold(mu_);
  Opening* o;
  if (int e = enter_opening("truncate", id, o)) return e;
  if (!writes(o->flags) || !o->node->is_reg()) return EINVAL;
  o->node->data.resize(len, '\0');
  return 0;
}

int MemoryFs::chmod(int id, mode_t mode) {
  std::lock_guard hold(mu_);
  Opening* o;
  if (int e = enter_opening("chmod", id, o)) return e;
  // The type bits stay; only the permission bits change.
  o->node->mode = (o->node->mode & ~07777) | (mode & 07777);
  return 0;
}

int MemoryFs::chown(int id, uid_t uid, gid_t gid) {
  std::lock_guard hold(mu_);
  Opening* o;
  if (int e = enter_opening("chown", id, o)) return e;
  const uid_t keep_uid = static_cast<uid_t>(-1);
  const gid_t keep_gid = static_cast<gid_t>(-1);
  // Root may set anything. Others may name only the owner the file already has and their own
  // group; -1 leaves that side as it is.
  if (uid_ != 0 && ((uid != keep_uid && uid != o->node->uid) || (gid != keep_gid && gid != gid_)))
    return EPERM;
  if (uid != keep_uid) o->node->uid = uid;
  if (gid != keep_gid) o->node->gid = gid;
  return 0;
}

int MemoryFs::set_blocking(int id) {
  std::lock_guard hold(mu_);
  Opening* o;
  // There is no blocking state to change; the call is recorded and can be made to fail.
  return enter_opening("set_blocking", id, o);
}

int MemoryFs::mark_busy(int id) {
  std::lock_guard hold(mu_);
  Opening* o;
  if (int e = enter_opening("mark_busy", id, o)) return e;
  // Its own mark is not in the way, so marking twice succeeds.
  if (mark_conflicts(*o->node, id, true)) return EWOULDBLOCK;
  o->node->marks[id] = true;
  return 0;
}

int MemoryFs::lock(int id, off_t at, ByteLock kind) {
  std::lock_guard hold(mu_);
  Opening* o;
  if (int e = enter_opening("lock", id, o)) return e;
  Node& n = *o->node;
  if (lock_conflicts(n, id, kind, at)) return EWOULDBLOCK;
  std::erase_if(n.locks, [&](const Node::Held& l) { return l.opening == id && l.at == at; });
  n.locks.push_back({at, kind, id});
  return 0;
}

void MemoryFs::unlock(int id, off_t at) {
  std::lock_guard hold(mu_);
  Opening* o;
  if (enter_opening("unlock", id, o)) return;
  std::erase_if(o->node->locks, [&](const Node::Held& l) { return l.opening == id && l.at == at; });
}

bool MemoryFs::locked_elsewhere(int id, off_t at) {
  std::lock_guard hold(mu_);
  Opening* o;
  if (enter_opening("locked_elsewhere", id, o)) return false;
  for (const Node::Held& l : o->node->locks)
    if (l.opening != id && l.at == at) return true;
  return false;
}

int MemoryFs::duplicate(int id) {
  std::lock_guard hold(mu_);
  Opening* o;
  if (int e = enter_opening("duplicate", id, o)) return e;
  ++o->handles;
  return 0;
}

int MemoryFs::close(int id) {
  std::lock_guard hold(mu_);
  Opening* o;
  const int e = enter_opening("close", id, o);
  if (crashed_) return e;  // a dead program's files stay open until it is gone
  // Nothing to release, as after a restart that dropped the opening.
  if (!o) return EBADF;
  release(id);
  return e;  // a close that fails has closed all the same
}

}  // namespace platform
