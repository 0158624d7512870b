// The disk behind one small interface, so the store can run on an
// in-memory file with injected faults in tests.
#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fs.h"
#include "platform/mapped.h"
#include "platform/status.h"

namespace platform {

/// A file held open for the whole run.
class File {
 public:
  virtual ~File() = default;
  /// Reads up to `len` bytes at `off`, looping over partial reads and EINTR.
  virtual IoResult read_at(uint64_t off, void* buf, size_t len) = 0;
  /// Writes `len` bytes at `off`, looping over partial writes and EINTR.
  virtual IoResult write_at(uint64_t off, const void* buf, size_t len) = 0;
  /// Makes what was written durable (fsync).
  virtual Status sync() = 0;
  /// The file's length in bytes, in `len`.
  virtual Status size(uint64_t& len) = 0;
  /// Whether the path it was opened by still names this file. False once
  /// it was removed or another file was moved into its place: what is
  /// written then reaches a file no one opens again. A file without a
  /// path is always in place.
  virtual bool in_place() { return true; }
  /// The first `len` bytes mapped read-only, or nullptr where the file
  /// cannot be mapped: they must then be read.
  virtual std::unique_ptr<Mapped> map(size_t) { return nullptr; }
  /// Around the writes of one change: readers of the file in other
  /// processes see none of it or all of it. begin_change waits for those
  /// reading now; ok when the change may go ahead. A file no one else
  /// reads needs neither.
  virtual Status begin_change() { return Status::ok(); }
  virtual void end_change() {}
};

/// Whether two stat results are of one file.
bool same_file(const struct stat& a, const struct stat& b);

/// Whether `path`, links followed, names the open file `f`.
bool names(const std::string& path, Handle& f);

/// Writes all of `s` to the descriptor, looping over partial writes and
/// EINTR. Returns errno, 0 on success.
int write_all(int fd, std::string_view s);

/// Reads up to `len` bytes at `off` (or, when `off` is negative, at the
/// descriptor's own position), looping over partial reads and EINTR; a
/// short count with no error is the end of the file. For a descriptor
/// that is not a file of fs() (a standard one); files read through their
/// Handle.
IoResult read_full(int fd, int64_t off, void* buf, size_t len);

class LockedFile;

/// Creates `path` with `content` atomically, with the permissions the
/// umask leaves of rw-rw-rw-: written as a file without a
/// name in the same folder (a temporary name beside it where the system
/// has no such files), synced, then linked into place, so an interrupted
/// start leaves either no file or the whole file, and no half-made one. A
/// file that appeared there in the meantime is left alone (EEXIST) unless
/// `replace` is set (an empty file, say, that holds nothing). Fault::sys
/// with the errno, and no message, on failure.
Status create_atomically(const std::string& path, const std::string& content, bool replace = false);

/// The same, and the new file stays open for update in `out` with lumi's
/// run lock: the lock is taken before the file has a name, so no other
/// process can lock it first. With `replacing` (an empty file, say, that
/// the caller holds open and locked) the new file takes its place as long
/// as the path still names it, so the lock is held across the
/// replacement; without, a file that appeared there meanwhile is left
/// alone (EEXIST).
Status create_locked(const std::string& path, const std::string& content, File* replacing,
                     std::unique_ptr<LockedFile>& out);

/// What stands between a file's name and the six letters or digits of a
/// temporary name beside it: the one a creation writes where the new file
/// cannot be made without a name, and the one a replaced report file is
/// written under before it takes the report's name.
inline constexpr std::string_view creation_mark = ".new-";
inline constexpr std::string_view replacement_mark = ".tmp-";

/// Whether the file name `name` is `base` (a file name too), `mark` and
/// six ASCII letters or digits: a temporary name as mkstemp makes it
/// beside the file `base`.
bool is_temporary_name(std::string_view name, std::string_view base, std::string_view mark);

/// A leftover that could not be removed: its path (the bare name where
/// its folder is ".") and the failure, Fault::sys with the errno and no
/// message.
struct KeptLeftover {
  std::string path;
  Status why;
};

/// Removes from the folder `dir` what interrupted writers left: the
/// regular files whose names `left` accepts, except one a running writer
/// still holds locked. A symbolic link is never followed, and a link, a
/// folder or any other thing is left alone. The ones that could not be
/// removed, in the order of their names.
std::vector<KeptLeftover> remove_leftovers_in(const std::string& dir,
                                              const std::function<bool(std::string_view)>& left);

/// Removes what interrupted creations of `path` left beside it: regular
/// files by the temporary name a creation uses where the new file cannot
/// be made without a name (`path` + ".new-" + six letters or digits),
/// except one a running creation still holds locked. The ones that could
/// not be removed.
std::vector<KeptLeftover> remove_leftovers(const std::string& path);

}  // namespace platform
