#include <csignal>

#include "platform/fatal.h"
#include "platform/sink.h"
#include "platform/stdfds.h"
#include "shell/menu.h"

int main(int argc, char** argv) {
  // First of all: no file opened later may become standard input, output or error.
  if (!platform::fill_standard_descriptors()) {
    platform::report_fatal("\n/dev/null を開けないため終了します。\n");
    return 1;
  }
  platform::end_quietly_on_terminate();
  // Past a file size limit a write then fails (EFBIG) and is reported like
  // any other, where the signal would end the program without a word.
  std::signal(SIGXFSZ, SIG_IGN);
#ifdef LUMI_PRINTER_WAIT_MS
  // Only a build made for the tests waits less for the printer.
  platform::set_printer_wait(LUMI_PRINTER_WAIT_MS);
#endif
  return shell::run(argc, argv);
}
