#include "platform/stdfds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool fill_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is `fd` itself, the ones below being open by now.
    int n = open("/dev/null", O_RDWR);
    if (n < 0) return false;
    if (n != fd) {
      int d = dup2(n, fd);
      close(n);
      if (d != fd) return false;
    }
  }
  return true;
}

}  // namespace platform
