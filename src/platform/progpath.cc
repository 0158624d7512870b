/*
 * Finds the running program's own file. program_path asks the kernel through /proc first; failing
 * that, it gives find_command the current folder, PATH and a check on real files, then resolves
 * the hit with realpath. find_command itself reads no environment and no file, so its result
 * depends on its arguments alone.
 */
#include "platform/progpath.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// What execvp searches when PATH is unset.
constexpr const char* kDefaultPath = "/bin:/usr/bin";

// A searchable folder passes X_OK too, hence the regular-file check. AT_EACCESS asks for the
// effective user, as exec does.
bool is_executable_file(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         faccessat(AT_FDCWD, p.c_str(), X_OK, AT_EACCESS) == 0;
}

std::string join(std::string_view dir, std::string_view name) {
  std::string s(dir);
  // Keeps "/" and "lumi" from becoming "//lumi".
  if (!s.ends_with('/')) s += '/';
  s += name;
  return s;
}

// `p` against `cwd`; the empty path is `cwd` itself.
std::optional<std::string> absolute(std::string_view p, std::string_view cwd) {
  if (p.starts_with('/')) return std::string(p);
  if (cwd.empty()) return std::nullopt;
  return p.empty() ? std::string(cwd) : join(cwd, p);
}

}  // namespace

std::optional<std::string> find_command(std::string_view argv0, std::string_view cwd,
                                        const char* path,
                                        const std::function<bool(const std::string&)>& is_program) {
  if (argv0.empty()) return std::nullopt;
  if (argv0.find('/') != std::string_view::npos) {
    std::optional<std::string> p = absolute(argv0, cwd);
    if (p && is_program(*p)) return p;
    return std::nullopt;
  }
  std::string_view rest = path ? path : kDefaultPath;
  // "/a::/c" yields "/a", "" and "/c". The last entry has no colon after it and is tried before
  // the loop gives up.
  for (;;) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (std::optional<std::string> d = absolute(dir, cwd)) {
      std::string p = join(*d, argv0);
      if (is_program(p)) return p;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

std::optional<std::string> program_path(const char* argv0) {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink writes no terminating NUL, so the length must come from n.
  if (n > 0) return std::string(buf, n);
  if (!argv0) return std::nullopt;
  std::string cwd;
  // On failure cwd stays empty, and relative entries are passed over.
  if (getcwd(buf, sizeof buf)) cwd = buf;
  std::optional<std::string> found = find_command(argv0, cwd, getenv("PATH"), is_executable_file);
  if (!found) return std::nullopt;
  char* r = realpath(found->c_str(), nullptr);
  if (!r) return std::nullopt;
  std::string s(r);
  free(r);
  return s;
}

}  // namespace platform
