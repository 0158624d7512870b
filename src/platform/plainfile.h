// Opening a name only when it is a plain (regular) file. The open never
// blocks: a FIFO without a writer or reader, or a device, would hold open()
// up for ever, and neither a report nor the old data file is such a thing.
#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "platform/fs.h"

namespace platform {

/// What stands at a name.
enum class Found {
  file,       // a regular file, now open
  missing,    // nothing of that name
  link,       // a symbolic link, which was not to be followed
  directory,  // a folder
  other,      // a FIFO, a device or a socket: never opened
  failed,     // looking or opening failed otherwise (`failure`)
};

/// A name looked at, and opened when it is a regular file; closed with the
/// object.
class PlainFile {
 public:
  Found found = Found::missing;
  Status failure;       // of the look or the open, when it failed (Fault::sys, no message)
  struct stat st = {};  // of the open file

  bool open() const { return file_ != nullptr; }
  Handle& handle() const { return *file_; }
  /// The descriptor, -1 when none is open (or the file system has none).
  int fd() const { return file_ ? file_->fd() : -1; }
  /// Reads up to `len` bytes from the current position, looping over
  /// partial reads and EINTR; a short count is the end of the file.
  IoResult read(void* buf, size_t len) { return file_->read_at(-1, buf, len); }
  /// Closes the file, for the close's own error.
  Status close();
  /// Hands the open file over to the caller.
  std::unique_ptr<Handle> release() { return std::move(file_); }

 private:
  friend PlainFile open_plain(const std::string& path, int flags, bool follow);
  std::unique_ptr<Handle> file_;
};

/// Looks at `path` and opens it with `flags` (O_RDONLY, or O_WRONLY with
/// O_APPEND, say; no O_CREAT) only when it is a regular file. A final
/// symbolic link is followed only with `follow`. The open is close-on-exec,
/// takes no controlling terminal and does not block; the file is then
/// switched back to blocking transfers.
PlainFile open_plain(const std::string& path, int flags, bool follow);

}  // namespace platform
