/*
 * Goes upward from 0, so the lowest free number open returns is normally the gap itself.
 */
#include "platform/std_fds.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

void open_std_fds() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    int n = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (n >= 0 && n != fd) {
      dup2(n, fd);
      ::close(n);
    }
  }
}

}  // namespace platform
