/*
 * Drives a tmux server by building shell command lines. Input goes from line(), send() and keys()
 * through sh() as send-keys commands, while screen() reads the pane back over a pipe and
 * wait_for() polls it. Each of these commands names the socket in sock_, so they all reach the
 * server the constructor started, until the destructor kills it.
 */
#include "tmux.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "harness.h"

namespace lumitest {

bool have_tmux() { return system("tmux -V >/dev/null 2>&1") == 0; }

Tmux::Tmux(const std::string& dir) : sock_("lumitest-" + std::to_string(getpid())) {
  sh("new-session -d -x 120 -y 50 -c " + dir + " 'env -i PATH=/usr/bin:/bin TERM=xterm HOME=" +
     dir + " PS1=\"$ \" bash --norc --noprofile -i'");
}

Tmux::~Tmux() { sh("kill-server"); }

int Tmux::sh(const std::string& args) {
  return system(("tmux -L " + sock_ + " " + args + " >/dev/null 2>&1").c_str());
}

void Tmux::keys(const std::string& k) { sh("send-keys -t 0 " + k); }

void Tmux::line(const std::string& text) {
  send(text);
  keys("Enter");
}

// For example, "6\r" becomes the arguments 36 0d.
void Tmux::send(std::string_view bytes) {
  // As hexadecimal bytes: no quoting, and control bytes arrive as typed.
  if (bytes.empty()) return;
  std::string hex;
  char b[4];
  for (unsigned char c : bytes) {
    // A space, two digits and the terminating null fill the four bytes of b exactly.
    snprintf(b, sizeof b, " %02x", c);
    hex += b;
  }
  keys("-H" + hex);
}

std::string Tmux::screen() {
  std::string cmd = "tmux -L " + sock_ + " capture-pane -p -t 0";
  FILE* p = popen(cmd.c_str(), "r");
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) s.append(buf, n);
  pclose(p);
  return s;
}

bool Tmux::wait_for(std::string_view text, int times, int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // Only what the pane shows now is counted, so text cleared or scrolled away no longer counts.
  while (count(screen(), std::string(text)) < static_cast<size_t>(times)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace lumitest
