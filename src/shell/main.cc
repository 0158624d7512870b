#include <csignal>

#include "shell/menu.h"

int main(int argc, char** argv) {
  // Past a file size limit a write then fails (EFBIG) and is reported like
  // any other, where the signal would end the program without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  return shell::run(argc, argv);
}
