/*
 * Runs the built binaries in a throwaway folder, with a faked clock and a UTF-8 locale, and builds
 * or reads data file bytes in memory. A Sandbox puts together the command line and environment,
 * start_child wraps the new process in a Proc, and the Proc takes keys and gives output back
 * converted to Shift-JIS. run does start, send and finish in that order; finish also searches
 * standard error for sanitizer reports. The data file helpers index a plain string at fixed
 * offsets, so they need one of full size, such as fresh_dat gives.
 */
#include "harness.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "store/packed.h"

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

// A line end at the very end adds no empty line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream ss(s);
  for (std::string l; std::getline(ss, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    v.push_back(l);
  }
  return v;
}

void expect_no_sanitizer_report(const std::string& err) {
  // UndefinedBehaviorSanitizer's messages say "runtime error:" and need not hold the word
  // "Sanitizer", hence two marks.
  for (const char* mark : {"Sanitizer", "runtime error:"})
    if (err.find(mark) != std::string::npos) {
      ADD_FAILURE() << "sanitizer report from lumi:\n" << err;
      return;
    }
}

// Converts the whole output again at each call; the reference shows the new text after the next
// call, so copy it to compare two moments.
const std::string& Proc::out() {
  conv_ = sjis(child_.output());
  return conv_;
}

// Counts from the start of the output in every round, so `times` is a total and not what came
// since the last call. The count is taken before the end of output is tested, so text in the last
// piece still counts.
bool Proc::wait_for(std::string_view text, int times, int timeout_ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const std::string& o = out();
    int found = 0;
    for (size_t p = o.find(text); p != std::string::npos; p = o.find(text, p + text.size()))
      ++found;
    if (found >= times) return true;
    if (child_.output_ended() || std::chrono::steady_clock::now() > until) return false;
    child_.pump(50);
  }
}

void Proc::signal(int sig) { kill(child_.pid(), sig); }

Result Proc::finish(int timeout_ms) {
  Outcome o = child_.finish(timeout_ms);
  expect_no_sanitizer_report(o.err);
  return {o.status, out(), o.err};
}

Sandbox::Sandbox(const std::string& base) {
  std::string tmpl = base + "/lumitest-XXXXXX";
  // mkdtemp writes the final name into `tmpl` itself.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  dir = tmpl;
  exe = dir + "/lumi";
  dat = dir + "/LUMI.DAT";
  // mkdtemp makes the folder with mode 0700; without this, a program started through the
  // unprivileged() prefix could not enter it.
  chmod(dir.c_str(), 0755);
  std::filesystem::copy_file(LUMI_BINARY, exe);
  chmod(exe.c_str(), 0755);
  // The printer's renderer, which lumi looks for beside itself.
  std::filesystem::copy_file(LUMI_PRINT_BINARY, dir + "/lumi-print");
  chmod((dir + "/lumi-print").c_str(), 0755);
}

Sandbox::~Sandbox() {
  // With an error_code, remove_all reports a failed removal there instead of throwing out of the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

std::string Sandbox::path(const std::string& f) const {
  return f.starts_with("/") ? f : dir + "/" + f;
}

// A missing file reads as "", just like an empty one; exists() tells them apart.
std::string Sandbox::read(const std::string& f) const {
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

std::unique_ptr<Proc> start_child(const std::function<void()>& child) {
  return std::make_unique<Proc>(Child::fork_exec(child));
}

std::unique_ptr<Proc> Sandbox::start(const char* when, const std::vector<std::string>& args,
                                     const std::vector<std::string>& env, const std::string& cwd) {
  return start_program(exe, when, args, env, cwd);
}

std::unique_ptr<Proc> Sandbox::start_program(const std::string& program, const char* when,
                                             const std::vector<std::string>& args,
                                             const std::vector<std::string>& env,
                                             const std::string& cwd) {
  return start_child([&] {
    if (chdir(cwd.empty() ? dir.c_str() : cwd.c_str()) != 0) _exit(126);
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("LANG");
    // putenv keeps the pointer it gets, so each entry needs a copy that stays. These come after
    // LC_ALL is set, so a test can override the locale.
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    std::vector<std::string> argv_s = prefix;
    std::vector<std::string> vars = fake_time_vars(when);
    // The extra library joins the same LD_PRELOAD entry, behind what fake_time_vars put there,
    // since a second entry would replace the first.
    for (std::string& kv : vars)
      if (!preload.empty() && kv.starts_with("LD_PRELOAD=")) kv += ":" + preload;
    if (prefix.empty()) {
      for (const std::string& kv : vars) putenv(strdup(kv.c_str()));
    } else {
      // Only lumi gets the preload: libfaketime in the prefix command would
      // set up a shared clock lumi, as another user, may not open.
      argv_s.push_back("env");
      // The command becomes, for example, setpriv ... env LD_PRELOAD=... program args, so the
      // variables take effect only after setpriv has switched user.
      for (const std::string& kv : vars) argv_s.push_back(kv);
    }
    argv_s.push_back(program);
    for (const std::string& a : args) argv_s.push_back(a);
    std::vector<char*> argv;
    // These pointers lead into the strings of `argv_s`, which must not change from here on.
    for (std::string& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
  });
}

Result Sandbox::run(std::string_view keys, const char* when, const std::vector<std::string>& args,
                    const std::vector<std::string>& env, const std::string& cwd) {
  std::unique_ptr<Proc> p = start(when, args, env, cwd);
  p->send(keys);
  // No time limit is given, so lumi has to end by itself once its keys are used up and input is
  // closed.
  return p->finish();
}

// Failure is not reported by a throw: without a folder `dir` stays empty, and without a mount
// `dir` is an ordinary folder, so tests must look at `mounted`.
Tmpfs::Tmpfs(const std::string& options, unsigned long flags) {
  char tmpl[] = "/tmp/lumitest-tmpfs-XXXXXX";
  if (!mkdtemp(tmpl)) return;
  dir = tmpl;
  mounted = mount("lumitest", dir.c_str(), "tmpfs", flags, options.c_str()) == 0;
}

Tmpfs::~Tmpfs() {
  // MNT_DETACH takes the mount away even while a file on it is open; rmdir works only after that.
  if (mounted) umount2(dir.c_str(), MNT_DETACH);
  if (!dir.empty()) rmdir(dir.c_str());
}

std::vector<std::string> unprivileged() {
  if (geteuid() != 0) return {};
  return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

bool can_run_unprivileged() {
  return geteuid() != 0 || system("setpriv --version >/dev/null 2>&1") == 0;
}

size_t count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  // Moving on by one byte counts overlaps: "aa" stands twice in "aaa", where wait_for would count
  // it once.
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

std::string fresh_dat() {
  // Two 0xFF bytes read back through value() as -1, a day without an entry.
  std::string s(kDatSize, '\xFF');
  for (int m = 0; m < 66; ++m) memcpy(&s[kNamesAt + m * 22], "______________________", 22);
  return s;
}

int16_t value(const std::string& dat, uint32_t day, int m) {
  // A day takes 132 bytes, two for each of 66 machines: day 2, machine 3 starts at 2 * 132 + 6 =
  // 270.
  size_t o = size_t{day} * 132 + m * 2;
  // Low byte first. Without the unsigned casts a low byte of 0x80 or more would be sign-extended
  // and overwrite the high one.
  return static_cast<int16_t>(static_cast<unsigned char>(dat[o]) |
                              (static_cast<unsigned char>(dat[o + 1]) << 8));
}

void set_value(std::string& dat, uint32_t day, int m, int16_t v) {
  size_t o = size_t{day} * 132 + m * 2;
  // 300 is 0x012C and is stored as 2C 01.
  dat[o] = static_cast<char>(static_cast<uint16_t>(v) & 0xFF);
  dat[o + 1] = static_cast<char>(static_cast<uint16_t>(v) >> 8);
}

std::string name_of(const std::string& dat, int m) { return dat.substr(kNamesAt + m * 22, 22); }

void set_name(std::string& dat, int m, std::string_view n) {
  std::string padded(n);
  // Pads with blanks or cuts to exactly 22 bytes, counted in bytes and not characters, so the next
  // name stays untouched.
  padded.resize(22, ' ');
  memcpy(&dat[kNamesAt + m * 22], padded.data(), 22);
}

PutValue values_into(std::string& dat) {
  // Holds a reference to `dat`, which must outlive the returned function.
  return [&dat](uint32_t day, int m, int16_t v) { set_value(dat, day, m, v); };
}

std::string copy_content(const Sandbox& sb, const std::string& file) {
  std::string bytes = sb.read(file);
  if (!store::is_packed(bytes)) return bytes;
  std::string plain;
  // A copy that fails to unpack fails the test but does not stop it; the caller still gets
  // whatever `plain` holds.
  if (!store::unpack(bytes, uint64_t{1} << 30, "", plain)) ADD_FAILURE() << file << ": not whole";
  return plain;
}

}  // namespace lumitest
