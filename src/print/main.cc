// lumi-print: a report's UTF-8 text on standard input, the PostScript to print
// on standard output. lumi starts it for the printer and hands its output
// to lp, so that CUPS gets finished pages and lumi itself stays small.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "print/grid.h"
#include "print/paper.h"
#include "print/render.h"

// Fontconfig keeps its caches to the end of the process on purpose; the
// leak checker of a sanitizer build is not to report them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace {

int fail(const std::string& why) {
  fprintf(stderr, "lumi-print: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main() {
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n > 0)
      text.append(buf, n);
    else if (n == 0)
      break;
    else if (errno != EINTR)
      return fail(std::string("reading the report: ") + strerror(errno));
  }
  const print::Paper paper = print::default_paper();
  const print::Geometry grid = print::fit(paper);
  std::string ps, error;
  if (!print::render(print::lay_out(text, grid.columns, grid.lines), paper, grid, ps, error))
    return fail(error);
  for (size_t done = 0; done < ps.size();) {
    ssize_t n = write(STDOUT_FILENO, ps.data() + done, ps.size() - done);
    if (n > 0)
      done += n;
    else if (n < 0 && errno != EINTR)
      return fail(std::string("writing the PostScript: ") + strerror(errno));
  }
  return 0;
}
