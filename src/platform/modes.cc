#include "platform/modes.h"

#include "platform/fs.h"

namespace platform {

mode_t current_umask() { return fs().umask(); }

mode_t copy_mode(mode_t of) { return of & 0666 & ~current_umask(); }

mode_t folder_mode(mode_t of) {
  mode_t rw = of & 0666;
  return ((rw | (of & 0444) >> 2) & ~current_umask()) | 0700;
}

void take_owner(Handle& f, const struct stat& like) {
  struct stat now;
  if (!f.stat(now)) return;
  if (now.st_uid == like.st_uid && now.st_gid == like.st_gid) return;
  if (f.chown(like.st_uid, like.st_gid)) return;
  // Not root: the group is still worth keeping, where we are in it.
  if (now.st_gid != like.st_gid) (void)f.chown(static_cast<uid_t>(-1), like.st_gid);
}

}  // namespace platform
