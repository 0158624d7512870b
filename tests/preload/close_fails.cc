// Preloaded into lumi by a test: every close of a descriptor on a file
// named LUMI.ALL closes it and then fails with EIO, as on NFS when the
// writes it held back do not get to the server.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" int close(int fd) {
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "close"));
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  bool report = false;
  if (n > 0) {
    target[n] = 0;
    const char* base = strrchr(target, '/');
    // A removed file's link ends in " (deleted)".
    report = base && strncmp(base + 1, "LUMI.ALL", 8) == 0 &&
             (base[9] == 0 || strcmp(base + 9, " (deleted)") == 0);
  }
  int r = real(fd);
  if (r == 0 && report) {
    errno = EIO;
    return -1;
  }
  return r;
}
