// lumi-print: a report's UTF-8 text on standard input, the PostScript to print
// on standard output. lumi starts it for the printer and hands its output
// to lp, so that CUPS gets finished pages and lumi itself stays small.
#include <cups/cups.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

#ifndef LUMI_VERSION
#define LUMI_VERSION "unknown"
#endif

namespace {

// How long CUPS may take to say which paper the job goes on. Less than
// lumi waits for the whole of lumi-print, so that lumi hears why. Only a
// build made for the tests waits less.
#ifdef LUMI_CUPS_WAIT_MS
constexpr std::chrono::milliseconds kCupsWait(LUMI_CUPS_WAIT_MS);
#else
constexpr std::chrono::milliseconds kCupsWait = std::chrono::seconds(25);
#endif

const char kUsage[] =
    "Usage: lumi-print [--help] [--version]\n"
    "\n"
    "The printer's renderer of lumi: reads a report as UTF-8 text on standard\n"
    "input and writes it as PostScript to standard output, laid out in the\n"
    "IPAGothic font on a grid of 80 columns (a full-width character takes two)\n"
    "on the paper CUPS would print on (lpoptions' media, else the printer's\n"
    "default, else A4); a form feed starts a new sheet. lumi starts it for\n"
    "every printed report and hands its output to lp. Exit status 0, or 1\n"
    "with the reason on standard error.\n";

int fail(const std::string& why) {
  fprintf(stderr, "lumi-print: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--help") == 0) {
      fputs(kUsage, stdout);
      return fflush(stdout) == 0 ? 0 : 1;
    }
    if (strcmp(argv[i], "--version") == 0) {
      fputs("lumi-print " LUMI_VERSION "\n", stdout);
      return fflush(stdout) == 0 ? 0 : 1;
    }
    fprintf(stderr, "lumi-print: unknown argument '%s' (see lumi-print --help)\n", argv[i]);
    return 2;
  }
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
  print::Paper paper;
  if (!print::default_paper_within(kCupsWait, paper)) {
    fail(std::string("the printing system (CUPS at ") + cupsServer() + ") does not answer");
    // The query still waits on its thread: ended here, not unwound.
    _exit(1);
  }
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
