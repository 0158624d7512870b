#include "platform/modes.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace platform {

mode_t current_umask() {
  // The kernel tells it since Linux 4.7; umask() itself can only be read by
  // setting it, which another thread could see.
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f))
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(f);
    if (found) return static_cast<mode_t>(mask & 0777);
  }
  mode_t m = ::umask(022);
  ::umask(m);
  return m;
}

mode_t copy_mode(mode_t of) { return of & 0666 & ~current_umask(); }

mode_t folder_mode(mode_t of) {
  mode_t rw = of & 0666;
  return ((rw | (of & 0444) >> 2) & ~current_umask()) | 0700;
}

void take_owner(int fd, const struct stat& like) {
  struct stat now;
  if (fstat(fd, &now) != 0) return;
  if (now.st_uid == like.st_uid && now.st_gid == like.st_gid) return;
  if (fchown(fd, like.st_uid, like.st_gid) == 0) return;
  // Not root: the group is still worth keeping, where we are in it.
  if (now.st_gid != like.st_gid) (void)fchown(fd, static_cast<uid_t>(-1), like.st_gid);
}

}  // namespace platform
