#include "platform/sink.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/console.h"
#include "platform/encoding.h"
#include "platform/file.h"
#include "platform/progpath.h"
#include "platform/spawn.h"

namespace platform {

namespace {

void ignore_sigpipe() {
  static bool done = false;
  if (!done) {
    signal(SIGPIPE, SIG_IGN);
    done = true;
  }
}

// Says on the console why the printer program `name` failed; true when
// it did not.
bool went_well(const char* name, const ProgramEnd& e) {
  if (e.ok()) return true;
  if (e.spawn_err)
    outf("\nプリンタに出力できません（%s を起動できません: %s）\n", name,
         errtext(e.spawn_err).c_str());
  else if (WIFEXITED(e.status) && WEXITSTATUS(e.status) != 0)
    outf("\nプリンタに出力できません（%s が終了コード %d で終わりました）\n", name,
         WEXITSTATUS(e.status));
  else if (WIFSIGNALED(e.status))
    outf("\nプリンタに出力できません（%s がシグナル %d で終わりました）\n", name,
         WTERMSIG(e.status));
  else
    outf("\nプリンタに出力できません: %s\n", errtext(e.io_err).c_str());
  return false;
}

// The report is rendered by lumi-print, which lies beside the program and
// reads UTF-8 whatever the locale, into pages in a fixed-width Japanese
// font; lp hands them to CUPS.
bool to_printer(std::string_view sjis) {
  ignore_sigpipe();
  const std::string self = program_path(nullptr);
  const std::string renderer = self.substr(0, self.rfind('/') + 1) + "lumi-print";
  std::string pages;
  return went_well("lumi-print",
                   run_program(renderer, {"lumi-print"}, cp932_to_utf8(sjis), &pages)) &&
         went_well("lp", run_program("lp", {"lp", "-s"}, pages, nullptr));
}

bool to_file(const std::string& path, const char* mode, std::string_view sjis) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (strcmp(mode, "a") == 0 ? O_APPEND : O_TRUNC);
  int fd = ::open(path.c_str(), flags, 0644);
  std::string shown = console_to_cp932_lossy(path);
  if (fd < 0) {
    outf("\nファイル'%s'に出力できません: %s\n", shown.c_str(), errtext(errno).c_str());
    return false;
  }
  int err = write_all(fd, sjis);
  if (::close(fd) != 0 && !err) err = errno;
  if (err) {
    outf("\nファイル'%s'への出力に失敗しました: %s\n", shown.c_str(), errtext(err).c_str());
    return false;
  }
  return true;
}

}  // namespace

bool emit(const std::string& name, const char* mode, std::string_view sjis) {
  if (name == "CON") {
    out(sjis);
    return true;
  }
  if (name == "PRN") return to_printer(sjis);
  return to_file(name, mode, sjis);
}

}  // namespace platform
