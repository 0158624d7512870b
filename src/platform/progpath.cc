#include "platform/progpath.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace platform {

std::string program_path(const char* argv0) {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) return std::string(buf, n);
  if (argv0) {
    if (char* r = realpath(argv0, nullptr)) {
      std::string s(r);
      free(r);
      return s;
    }
    if (argv0[0] == '/') return argv0;
    if (getcwd(buf, sizeof buf)) return std::string(buf) + "/" + argv0;
  }
  return "lumi";
}

}  // namespace platform
