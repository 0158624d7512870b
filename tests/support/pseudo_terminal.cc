/*
 * Opens a terminal pair and notes its settings at once, so that a later reading through the same
 * slave end shows whether a program left them changed.
 */
#include "pseudo_terminal.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace lumitest {

bool same_settings(const struct termios& a, const struct termios& b) {
  // Compared field by field: memcmp over the whole struct would take in the line speeds and any
  // padding too.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

Pty::Pty(unsigned short rows, unsigned short cols) {
  struct winsize ws = {rows, cols, 0, 0};
  if (openpty(&master_, &slave_, nullptr, nullptr, rows || cols ? &ws : nullptr) != 0)
    throw std::runtime_error("openpty");
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  tcgetattr(slave_, &before);
}

Pty::~Pty() {
  close(master_);
  close(slave_);
}

struct termios Pty::settings() const {
  struct termios t;
  tcgetattr(slave_, &t);
  return t;
}

}  // namespace lumitest
