// Files that appear under their name only when they are whole and on disk:
// a kill at any moment leaves the old file or the new one, never a part.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/fs.h"
#include "platform/lock.h"
#include "platform/status.h"

namespace platform {

/// Writes all of `content` into the new file `f`, gives it `mode` and
/// makes it durable. Fault::sys with the errno, and no message, on failure.
Status fill(Handle& f, std::string_view content, mode_t mode);

/// Replaces the file `path`, which the caller holds exclusively as `old`,
/// by one holding `content`: written beside it without a name (a
/// temporary name where the system has no such files) and locked, synced,
/// renamed over `path`, then the folder synced. Where `path` is a symbolic
/// link, the file it leads to is replaced, in that file's own folder, and
/// the link stays. Leftovers of a writer killed between naming its new
/// file and the rename are removed first. The new file gets the old one's
/// permissions and, as far as this process may, its owner and group, and
/// stays locked in `held` (so nothing else starts on it before the caller
/// is done); `old` is left open. The replaced
/// file, no longer reachable, is cut to one byte: a process that opened
/// it just before the rename and gets its lock afterwards finds a file of
/// the wrong length and refuses it, rather than working on a lost copy.
Status replace_locked(const std::string& path, LockedFile& old, std::string_view content,
                      std::unique_ptr<LockedFile>& held);

/// Makes a new file holding `content` in the folder `dir`, named
/// `name_for(0)`, or `name_for(1)`, `name_for(2)`, … while the name is
/// taken; an existing file is never replaced. Written without a name (or
/// under a temporary one) with the permissions `mode` and, where `owner`
/// is given, that file's owner and group as far as this process may;
/// synced, named, then the folder synced. `made` gets the path it was
/// given.
Status create_new(const std::string& dir, const std::function<std::string(int)>& name_for,
                  std::string_view content, mode_t mode, const struct stat* owner,
                  std::string& made);

}  // namespace platform
