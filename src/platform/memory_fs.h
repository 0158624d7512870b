// The file system of platform/fs.h held in memory, for tests: folders,
// files, symbolic links, FIFOs, modes and owners, the byte locks and
// flock's mark, the umask and the clock, answering (errno values included)
// as Linux does. It records every call, can fail the Nth call with a
// chosen errno, and can stop dead at the Nth call, leaving what a crash at
// that moment would leave on disk:
//
//   killed      the program dies: everything it wrote stays, its
//               openings close and their locks go.
//   power loss  the machine stops: of each file only the bytes it held
//               when it was last synced stay, and of each folder only the
//               names it held when it was last synced; every opening goes.
//   power loss, names written
//               the same, but the file system had written every change of
//               names (as a journal may at any moment): the names stay as
//               they were, and still only the synced bytes.
//
// Paths are taken from the root ("/t/LUMI.DAT"; a bare name lies in "/").
// Calls run one at a time, so threads of the program may share it.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"
#include "platform/mapped.h"  // for Handle::map

namespace platform {

class MemoryFs : public Fs {
 public:
  /// How a crash at the chosen call ends the run.
  enum class Crash { kill, power_loss, power_loss_names_written };

  /// One call, as recorded: its name ("open", "write", "sync", ...) and
  /// the path it was about; for an opening's calls, the path it was opened
  /// by (a folder's, for a file without a name).
  struct Call {
    std::string op;
    std::string path;
  };

  MemoryFs();
  ~MemoryFs() override;
  MemoryFs(const MemoryFs&) = delete;
  MemoryFs& operator=(const MemoryFs&) = delete;

  // ---- Faults --------------------------------------------------------

  /// The `n`th call from now on (1: the next) fails with `err` and does
  /// nothing, but for a close, which closes all the same; 0: none.
  void fail_call(size_t n, int err);
  /// At the `n`th call from now on the program crashes: that call and all
  /// later ones do nothing and fail with EIO, until restart(); 0: never.
  void crash_at(size_t n, Crash how);
  /// The crash, now: after the last call a run made.
  void crash_now(Crash how);
  /// Whether the crash set by crash_at has come.
  bool crashed() const;
  /// What the next start finds: the program's openings closed and their
  /// locks gone; after a power loss only what was synced, and nobody's
  /// openings. The faults set are cleared; the calls recorded stay.
  void restart();

  /// The calls made so far, oldest first.
  std::vector<Call> calls() const;
  size_t call_count() const;

  // ---- What a test sets up and looks at ------------------------------
  // None of these is a call: they are not counted and never fail.

  /// Makes the folder `path` and those above it (0755), durable.
  void make_dirs(const std::string& path);
  /// Puts a file holding `content` at `path`, durable, its folders made.
  void put(const std::string& path, std::string_view content, mode_t mode = 0644);
  void put_symlink(const std::string& path, const std::string& target);
  void put_fifo(const std::string& path);
  /// The content of the regular file `path`, links followed; false (and
  /// "") when there is none.
  bool get(const std::string& path, std::string& content) const;
  std::string content(const std::string& path) const;
  /// Whether anything has the name `path` (a final link not followed).
  bool exists(const std::string& path) const;
  /// The names in the folder `path`, sorted; none when it is no folder.
  std::vector<std::string> names(const std::string& path) const;
  /// lstat of `path`; false when nothing is there.
  bool look(const std::string& path, struct stat& st) const;

  /// Opens the file `path` as another process would, to hold a lock on
  /// it: that opening outlives a kill of the program. A number for the
  /// calls below, or -1.
  int open_as_other(const std::string& path);
  /// Takes a lock for that other opening: on the byte `at`, or flock's
  /// mark when `at` is negative. False when something is in the way.
  bool lock_as_other(int other, ByteLock kind, off_t at);
  void close_as_other(int other);

  /// The wall clock's reading (seconds since 1970); it moves only when set.
  void set_now(std::time_t t);
  /// The umask new files and folders are made under (022 to begin with).
  void set_umask(mode_t m);
  /// Whether files can be made without a name (O_TMPFILE; yes to begin
  /// with): without, open_unnamed says ENOTSUP, as where /proc is missing.
  void set_unnamed_files(bool can);
  /// Who the program runs as: owner of what it makes, and only root (0)
  /// may give a file away.
  void set_user(uid_t uid, gid_t gid);

  // ---- Fs ---------------------------------------------------------------
  // O_RDONLY/O_WRONLY/O_RDWR, O_CREAT, O_EXCL, O_TRUNC, O_APPEND,
  // O_DIRECTORY and O_NOFOLLOW are honoured; other flags change nothing.
  // Lock waits never wait: no other process runs, so a lock in the way
  // stays there (EWOULDBLOCK at once).

  Status open(const std::string& path, int flags, mode_t mode,
              std::unique_ptr<Handle>& out) override;
  Status open_unnamed(const std::string& dir, int flags, mode_t mode,
                      std::unique_ptr<Handle>& out) override;
  Status link_unnamed(Handle& file, const std::string& at) override;
  Status create_temporary(std::string& path, std::unique_ptr<Handle>& out) override;
  Status rename(const std::string& from, const std::string& to) override;
  Status link(const std::string& from, const std::string& to) override;
  Status unlink(const std::string& path) override;
  Status mkdir(const std::string& path, mode_t mode) override;
  /// Sorted by name.
  Status list(const std::string& dir, std::vector<std::string>& names) override;
  Status stat(const std::string& path, struct stat& st) override;
  Status lstat(const std::string& path, struct stat& st) override;
  Status readlink(const std::string& path, std::string& target) override;
  Status realpath(const std::string& path, std::string& out) override;
  /// Not a call: it cannot fail.
  mode_t umask() override;
  /// Not a call: it cannot fail.
  std::time_t now() override;

 private:
  struct Node;
  struct Opening;
  class MemoryHandle;
  using NodePtr = std::shared_ptr<Node>;

  // Records the call and says whether it may go ahead: 0, or the errno it
  // fails with (the one injected, or EIO once crashed).
  int enter(const char* op, const std::string& path);
  // The same for a call on the opening `id`; EBADF once it is closed.
  int enter_opening(const char* op, int id, Opening*& o);

  int resolve(const std::string& path, bool follow, NodePtr& out, std::string* real = nullptr,
              int depth = 0) const;
  int parent_of(const std::string& path, NodePtr& dir, std::string& leaf) const;
  int open_at(const std::string& path, int flags, mode_t mode, int& id, int depth);
  NodePtr make_node(mode_t type_and_mode);
  void put_node(const std::string& path, const NodePtr& n);
  int add_opening(const NodePtr& n, int flags, const std::string& path, bool unnamed, bool other);
  void release(int id);  // one handle of the opening less
  bool lock_conflicts(const Node& n, int id, ByteLock kind, off_t at) const;
  bool mark_conflicts(const Node& n, int id, bool exclusive) const;

  // What the handles of an opening call.
  IoResult read_at(int id, int64_t off, void* buf, size_t len);
  IoResult write_at(int id, int64_t off, const void* buf, size_t len);
  int sync(int id);
  int fstat(int id, struct stat& st);
  int truncate(int id, uint64_t len);
  int chmod(int id, mode_t mode);
  int chown(int id, uid_t uid, gid_t gid);
  int set_blocking(int id);
  int mark_busy(int id);
  int lock(int id, off_t at, ByteLock kind);
  void unlock(int id, off_t at);
  bool locked_elsewhere(int id, off_t at);
  int duplicate(int id);
  int close(int id);

  mutable std::mutex mu_;
  NodePtr root_;
  std::map<int, std::unique_ptr<Opening>> open_;
  int next_opening_ = 1;
  ino_t next_ino_ = 2;
  unsigned next_temporary_ = 0;
  std::time_t now_ = 0;
  mode_t umask_ = 022;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool unnamed_files_ = true;

  std::vector<Call> calls_;
  size_t fail_at_ = 0;  // the call, counted from the first; 0: none
  int fail_err_ = 0;
  size_t crash_at_ = 0;
  Crash crash_how_ = Crash::kill;
  bool crashed_ = false;
};

}  // namespace platform
