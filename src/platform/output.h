// Where a program's output goes when the player names a path: a regular
// file is replaced whole, while a device, a pipe or a standard descriptor
// is written straight into, as a shell's redirection would.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/status.h"

namespace platform {

/// What an output path names, symbolic links followed.
enum class OutputKind {
  absent,      // nothing yet: a new file is made
  regular,     // replaced whole by rename
  stream,      // a character device or a FIFO: written into
  descriptor,  // standard output or error ("-", /dev/stdout): written into
  folder,      // refused, as are the three below
  socket,
  block_device,
  other,
};

struct OutputTarget {
  OutputKind kind = OutputKind::absent;
  /// The path to write: the file a chain of links ends at, so that a
  /// replaced file keeps the link that leads to it.
  std::string path;
  int fd = -1;          // for `descriptor`: 1 or 2
  struct stat st = {};  // of what is there (of the descriptor for `descriptor`)
};

/// Looks at the output path `path`: "-" is standard output, and
/// /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N for N of 1 or 2
/// are that descriptor, whatever it is open on. Fault::sys with the errno,
/// and no message, on failure (ELOOP for a chain of links that does not
/// end).
Status examine_output(const std::string& path, OutputTarget& t);

/// Writes `content` to an examined target of kind absent, regular, stream
/// or descriptor (EINVAL for the others): a new or replaced file through
/// write_replacing, a stream opened and written without truncation, a
/// descriptor written at its position. A write that fails (a full device)
/// is its errno. Fault::sys with the errno, and no message, on failure.
Status write_output(const OutputTarget& t, std::string_view content);

/// The permissions a new file gets under the process's umask (0666 less
/// what the umask takes away), read without changing the umask.
mode_t new_file_mode();

/// Puts a regular file holding `content` at `path`: written beside it
/// without a name (a temporary name where the system has none), synced,
/// then renamed over whatever file is there, and the folder synced. A new
/// file gets new_file_mode(); a replaced one keeps its permissions and,
/// where the process may set them, its owner and group. Fault::sys with
/// the errno, and no message, on failure; nothing is left behind then.
Status write_replacing(const std::string& path, std::string_view content);

}  // namespace platform
