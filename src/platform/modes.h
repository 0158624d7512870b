// Permissions and owners of the files made beside the data file: a copy of
// the player's figures is never more open than the data file itself, and
// new files follow the umask as every Linux program's do.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

class Handle;

/// The process's umask, read without changing it for other threads.
mode_t current_umask();

/// The permissions of a new copy of a file whose mode is `of`: at most its
/// read and write bits, within the umask.
mode_t copy_mode(mode_t of);

/// The permissions of a new folder for copies of a file whose mode is `of`:
/// searchable where the file is readable, within the umask, and always
/// open to its owner, who must be able to add copies.
mode_t folder_mode(mode_t of);

/// Gives the open file `f` the owner and group of `like`, as far as
/// this process may (root may give any; others at most the group, when
/// they belong to it). Nothing to do when they are already the same.
void take_owner(Handle& f, const struct stat& like);

}  // namespace platform
