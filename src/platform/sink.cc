#include "platform/sink.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/charset.h"
#include "platform/console.h"
#include "platform/encoding.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/plainfile.h"
#include "platform/progpath.h"
#include "platform/spawn.h"

namespace platform {

namespace {

// The data file's identity, once the store has opened it.
bool guarded = false;
dev_t guard_dev = 0;
ino_t guard_ino = 0;

void ignore_sigpipe() {
  static bool done = false;
  if (!done) {
    signal(SIGPIPE, SIG_IGN);
    done = true;
  }
}

// The report as the printer's renderer is given it: every control byte
// shown as on the console, and the page end "/L" asks for.
std::string for_printer(std::string_view sjis, bool page_feed) {
  std::string text = visible(sjis);
  if (page_feed) text += '\f';
  return text;
}

// How long lumi-print and lp each may take: CUPS takes a job at once when
// it can, and a printer system that does not answer must not hold the
// player up for good.
int printer_wait_ms = default_printer_wait_ms;

bool (*printer_stand_in)(std::string_view text) = nullptr;

// The helper's own word on what went wrong, as the console shows it: its
// first line of error text, in the locale's encoding like all it says,
// named after the helper unless it names itself.
std::string reason(const char* name, const std::string& said) {
  std::string line = console_to_cp932_lossy(said);
  const std::string own = std::string(name) + ":";
  return line.starts_with(own) ? line : std::string(name) + ": " + line;
}

// Says on the console why the printer program `name` failed; true when
// it did not.
bool went_well(const char* name, const ProgramEnd& e) {
  if (e.ok()) return true;
  if (e.spawn_err)
    outf("\nプリンタに出力できません（%s を起動できません: %s）\n", name,
         errtext(e.spawn_err).c_str());
  else if (e.timed_out)
    outf("\nプリンタが応答しません（%s が %d 秒たっても終わらないため止めました）\n", name,
         printer_wait_ms / 1000);
  else if (!e.said.empty() && !(WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0))
    outf("\nプリンタに出力できません（%s）\n", reason(name, e.said).c_str());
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
// font; lp hands them to CUPS. Neither writes to the screen: what they
// say goes into the message.
bool to_printer(std::string_view sjis, bool page_feed) {
  if (printer_stand_in) return printer_stand_in(for_printer(sjis, page_feed));
  ignore_sigpipe();
  const std::string self = program_path(nullptr).value_or("");
  const std::string renderer = self.substr(0, self.rfind('/') + 1) + "lumi-print";
  std::string pages, lp_out;
  return went_well("lumi-print", run_program(renderer, {"lumi-print"},
                                             cp932_to_utf8_lossy(for_printer(sjis, page_feed)),
                                             &pages, printer_wait_ms)) &&
         went_well("lp", run_program("lp", {"lp", "-s"}, pages, &lp_out, printer_wait_ms));
}

// Why the report file `f` found may not be written, or "" when it may
// (a regular file other than the data file, or none yet).
std::string refusal(const PlainFile& f) {
  switch (f.found) {
    case Found::file:
      if (guarded && f.st.st_dev == guard_dev && f.st.st_ino == guard_ino)
        return "データファイルと同じファイルです";
      return "";
    case Found::missing:
      return "";
    case Found::link:
      return "シンボリックリンクには出力しません";
    case Found::directory:
      return errtext(EISDIR);
    case Found::other:
      return "通常のファイルではありません";
    case Found::failed:
      break;
  }
  return errtext(f.failure.err());
}

void cannot_open(const std::string& shown, const std::string& why) {
  outf("\nファイル'%s'に出力できません: %s\n", shown.c_str(), why.c_str());
}

// `why` writing the report failed; `undo` from putting the file back as it
// was (ok: it is as before the report).
void failed(const std::string& shown, const Status& why, const Status& undo) {
  outf("\nファイル'%s'への出力に失敗しました: %s\n", shown.c_str(), errtext(why.err()).c_str());
  if (!undo)
    outf("ファイルを出力前の状態に戻せません: %s\n", errtext(undo.err()).c_str());
  else
    out("ファイルは出力前のままです\n");
}

// "w": the report under a temporary name beside the file, then renamed over
// it, so the old report stays whole until the new one is.
bool replace(const std::string& path, std::string_view sjis, const std::string& shown) {
  // The old file is opened only to learn that it may be written.
  PlainFile old = open_plain(path, O_WRONLY, false);
  std::string why = refusal(old);
  if (!why.empty()) {
    cannot_open(shown, why);
    return false;
  }
  std::string tmp = path + std::string(replacement_mark) + "XXXXXX";
  std::unique_ptr<Handle> f;
  if (Status s = fs().create_temporary(tmp, f); !s) {
    cannot_open(shown, errtext(s.err()));
    return false;
  }
  mode_t mode;
  if (old.open()) {
    mode = old.st.st_mode & 07777;
    // Not ours to give away when that fails: the new file stays the writer's.
    (void)f->chown(old.st.st_uid, old.st.st_gid);
  } else {
    mode = 0644 & ~fs().umask();
  }
  (void)old.close();  // opened only to be looked at
  Status s = f->chmod(mode);
  if (s) {
    IoResult w = f->write_at(-1, sjis.data(), sjis.size());
    if (w.err) s = sys_error(w.err);
  }
  if (s) s = f->sync();  // whole on disk before it takes the name
  s.then(f->close());
  if (s) s = fs().rename(tmp, path);
  if (!s) {
    (void)fs().unlink(tmp);
    failed(shown, s, Status::ok());
    return false;
  }
  return true;
}

}  // namespace

Appender::Appender(std::string path) : path_(std::move(path)) {}

Appender::~Appender() { (void)finish(); }

bool Appender::open() {
  PlainFile f = open_plain(path_, O_WRONLY | O_APPEND, false);
  std::string why = refusal(f);
  if (!why.empty()) {
    cannot_open(console_to_cp932_lossy(path_), why);
    return false;
  }
  made_ = !f.open();
  if (made_) {
    if (Status s = fs().open(path_, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY,
                             0644, file_);
        !s) {
      cannot_open(console_to_cp932_lossy(path_), errtext(s.err()));
      return false;
    }
    start_ = 0;
  } else {
    start_ = f.st.st_size;
    file_ = f.release();
  }
  end_ = start_;
  return true;
}

bool Appender::add(std::string_view sjis) {
  if (failed_) return false;
  if (!file_ && !open()) {
    failed_ = true;
    return false;
  }
  // A full local disk says so at the write; what got in of the report is
  // cut off again.
  if (IoResult w = file_->write_at(-1, sjis.data(), sjis.size()); w.err)
    return close(sys_error(w.err), end_);
  end_ += static_cast<off_t>(sjis.size());
  return true;
}

bool Appender::finish() {
  if (!file_) return !failed_;
  return close(Status::ok(), end_);
}

bool Appender::close(Status why, off_t keep) {
  // A second opening still reaches the file after the close, to cut it
  // back.
  std::unique_ptr<Handle> spare;
  (void)file_->duplicate(spare);
  Status closed = file_->close();
  file_.reset();
  // A close that fails tells that some of what the run wrote did not get
  // there, not which: all of it goes.
  if (!closed) keep = start_;
  why.then(closed);
  if (!why) {
    failed(console_to_cp932_lossy(path_), why, cut_back(spare.get(), keep));
    failed_ = true;
  }
  return why.is_ok();
}

Status Appender::cut_back(Handle* spare, off_t keep) const {
  if (made_ && keep == 0) {
    // Made by this run and nothing of it kept: removed, unless the name
    // has been given to another file meanwhile, which is left alone.
    struct stat mine, named;
    if (spare && spare->stat(mine)) {
      if (Status s = fs().lstat(path_, named); !s) return s.err() == ENOENT ? Status::ok() : s;
      if (!same_file(named, mine)) return spare->truncate(0);
    }
    return fs().unlink(path_);
  }
  if (!spare) return sys_error(EBADF);
  return spare->truncate(static_cast<uint64_t>(keep));
}

void set_printer(bool (*print)(std::string_view text)) { printer_stand_in = print; }

void set_printer_wait(int wait_ms) { printer_wait_ms = wait_ms; }

void protect_file(const std::string& path) {
  struct stat st;
  guarded = fs().stat(path, st).is_ok();
  if (guarded) {
    guard_dev = st.st_dev;
    guard_ino = st.st_ino;
  }
}

bool emit(const std::string& name, const char* mode, std::string_view sjis, bool page_feed) {
  if (name == "CON") {
    out(sjis);
    return true;
  }
  if (name == "PRN") return to_printer(sjis, page_feed);
  if (strcmp(mode, "a") == 0) {
    Appender file(name);
    bool ok = file.add(sjis);
    return file.finish() && ok;
  }
  return replace(name, sjis, console_to_cp932_lossy(name));
}

}  // namespace platform
