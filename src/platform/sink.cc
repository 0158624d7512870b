#include "platform/sink.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/console.h"
#include "platform/encoding.h"
#include "platform/file.h"

extern char** environ;

namespace platform {

namespace {

void ignore_sigpipe() {
  static bool done = false;
  if (!done) {
    signal(SIGPIPE, SIG_IGN);
    done = true;
  }
}

bool to_printer(std::string_view sjis) {
  ignore_sigpipe();
  // CUPS' text filter reads the console's encoding (UTF-8), like the screen.
  std::string text = cp932_to_console(sjis, false, nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    outf("\nプリンタに出力できません: %s\n", errtext(errno).c_str());
    return false;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[0], STDIN_FILENO);
  char arg0[] = "lp", arg1[] = "-s";
  char* argv[] = {arg0, arg1, nullptr};
  pid_t pid;
  int err = posix_spawnp(&pid, "lp", &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[0]);
  if (err != 0) {
    ::close(fds[1]);
    outf("\nプリンタに出力できません（lp を起動できません: %s）\n", errtext(err).c_str());
    return false;
  }
  int werr = write_all(fds[1], text);
  ::close(fds[1]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && werr == 0) return true;
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    outf("\nプリンタに出力できません（lp が終了コード %d で終わりました）\n", WEXITSTATUS(status));
  else if (WIFSIGNALED(status))
    outf("\nプリンタに出力できません（lp がシグナル %d で終わりました）\n", WTERMSIG(status));
  else
    outf("\nプリンタに出力できません: %s\n", errtext(werr).c_str());
  return false;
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
