/*
 * Runs the program in a temporary folder under a faked date, with its standard input and output on
 * pipes, and builds and decodes the bytes of its data file. Sandbox::start forks the child and
 * hands the parent's pipe ends to a Proc, which feeds keys and gathers raw UTF-8 output. Texts are
 * compared in CP932, so the output is converted when asked for. Proc::finish must come last, since
 * it closes the input and reaps the child.
 */
#include "harness.h"

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lumitest {

namespace {

std::string iconv_all(const char* to, const char* from, std::string_view in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open");
  std::string out;
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char buf[4096];
  while (il > 0) {
    char* op = buf;
    size_t ol = sizeof buf;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    out.append(buf, op - buf);
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // Keep going past a byte that does not convert.
      out += '?';
      ++ip;
      --il;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string sjis(std::string_view u) { return iconv_all("CP932", "UTF-8", u); }
std::string utf8(std::string_view s) { return iconv_all("UTF-8", "CP932", s); }

Proc::~Proc() {
  if (in_ >= 0) close(in_);
  // A negative status means finish() has not reaped the child yet. Once it has, the pid may belong
  // to another process and must not be killed.
  if (status_ < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
}

void Proc::send(std::string_view keys) {
  size_t off = 0;
  while (off < keys.size()) {
    ssize_t n = write(in_, keys.data() + off, keys.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // The input pipe is full. Reading output here frees a program that is itself stuck on a full
      // output pipe and so takes no keys.
      pump(10);
      continue;
    }
    if (n <= 0) return;  // the program is gone
    off += n;
  }
}

void Proc::pump(int timeout_ms) {
  if (eof_) return;
  struct pollfd p = {out_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return;
  char buf[65536];
  ssize_t n = read(out_, buf, sizeof buf);
  if (n <= 0) {
    eof_ = true;
    return;
  }
  raw_.append(buf, n);
}

const std::string& Proc::out() {
  // Converts everything from the start, so a character split between two reads comes out whole
  // once its rest arrives. The next call overwrites the returned string.
  conv_ = sjis(raw_);
  return conv_;
}

bool Proc::wait_for(std::string_view text, int times, int timeout_ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const std::string& o = out();
    // Counts from the beginning of the run, not from the last call: to await a prompt's second
    // showing, pass 2.
    int found = 0;
    for (size_t p = o.find(text); p != std::string::npos; p = o.find(text, p + text.size())) ++found;
    if (found >= times) return true;
    if (eof_ || std::chrono::steady_clock::now() > until) return false;
    pump(50);
  }
}

void Proc::signal(int sig) { kill(pid_, sig); }

void Proc::close_input() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

Result Proc::finish() {
  // End of input comes first, then output is drained before waitpid, because a program blocked on
  // a full pipe would never exit. Death by signal 13 gives 141.
  close_input();
  while (!eof_) pump(1000);
  int st = 0;
  waitpid(pid_, &st, 0);
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return {status_, out()};
}

Sandbox::Sandbox() {
  char tmpl[] = "/tmp/lumitest-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  dir = tmpl;
  exe = dir + "/lumi";
  dat = dir + "/LUMI.DAT";
  std::filesystem::copy_file(LUMI_BINARY, exe);
  chmod(exe.c_str(), 0755);
}

Sandbox::~Sandbox() {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

std::string Sandbox::path(const std::string& f) const { return f.starts_with("/") ? f : dir + "/" + f; }

std::string Sandbox::read(const std::string& f) const {
  // A file that cannot be opened reads as "", just like an empty one; exists() tells them apart.
  std::ifstream in(path(f), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Sandbox::write(const std::string& f, std::string_view bytes) const {
  std::ofstream o(path(f), std::ios::binary | std::ios::trunc);
  o.write(bytes.data(), bytes.size());
}

bool Sandbox::exists(const std::string& f) const {
  struct stat st;
  return ::stat(path(f).c_str(), &st) == 0;
}

Proc* Sandbox::start(const char* when, const std::vector<std::string>& args,
                     const std::vector<std::string>& env, const std::string& cwd) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    if (chdir(cwd.empty() ? dir.c_str() : cwd.c_str()) != 0) _exit(126);
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("LANG");
    // Keep real time for the program's own timing; only the date is faked.
    setenv("FAKETIME_DONT_FAKE_MONOTONIC", "1", 1);
    // faketime preloads its library ahead of a sanitized build's runtime,
    // which AddressSanitizer would refuse at start.
    setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 0);
    // Applied after the defaults so the caller's entries win, and before execvp, which looks for
    // faketime in the resulting PATH.
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    std::vector<std::string> argv_s = {"faketime", when, exe};
    for (const std::string& a : args) argv_s.push_back(a);
    std::vector<char*> argv;
    for (std::string& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);
    execvp("faketime", argv.data());
    _exit(127);
  }
  close(in[0]);
  // While the parent held this write end, pump() would never see the end of the output.
  close(out[1]);
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  // Writing to a program that has ended then fails in send() instead of killing the test.
  signal(SIGPIPE, SIG_IGN);
  return new Proc(pid, in[1], out[0]);
}

Result Sandbox::run(std::string_view keys, const char* when, const std::vector<std::string>& args,
                    const std::vector<std::string>& env, const std::string& cwd) {
  Proc* p = start(when, args, env, cwd);
  p->send(keys);
  Result r = p->finish();
  delete p;
  return r;
}

std::string fresh_dat() {
  // Bytes FF FF read back as -1, so each day starts with that value for each machine.
  std::string s(kDatSize, '\xFF');
  for (int m = 0; m < 66; ++m) memcpy(&s[kNamesAt + m * 22], "______________________", 22);
  return s;
}

int16_t value(const std::string& dat, uint32_t day, int m) {
  // A day takes 66 two-byte values, low byte first: day 2, machine 5 is at 2 * 132 + 10 = 274.
  size_t o = size_t{day} * 132 + m * 2;
  return static_cast<int16_t>(static_cast<unsigned char>(dat[o]) |
                              (static_cast<unsigned char>(dat[o + 1]) << 8));
}

void set_value(std::string& dat, uint32_t day, int m, int16_t v) {
  size_t o = size_t{day} * 132 + m * 2;
  dat[o] = static_cast<char>(static_cast<uint16_t>(v) & 0xFF);
  dat[o + 1] = static_cast<char>(static_cast<uint16_t>(v) >> 8);
}

std::string name_of(const std::string& dat, int m) { return dat.substr(kNamesAt + m * 22, 22); }

void set_name(std::string& dat, int m, std::string_view n) {
  std::string padded(n);
  // Counts bytes, not characters: a longer name is cut at 22, a shorter one filled with spaces.
  padded.resize(22, ' ');
  memcpy(&dat[kNamesAt + m * 22], padded.data(), 22);
}

}  // namespace lumitest
