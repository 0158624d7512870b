/*
 * Decides where a command's output may go and writes it there. prepare_output() fills the target
 * and goes through its refusals without writing content, so it has to succeed before
 * write_output() gets that same target. Files and folders are compared by identity and not just by
 * path, so a link or a second name for the data file is recognised too.
 */
#include "lumi_data/output.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/fs.h"
#include "platform/lock.h"
#include "store/backup.h"

namespace lumi_data {

namespace {

std::string shown_target(const std::string& path, const platform::OutputTarget& t) {
  if (t.kind == platform::OutputKind::descriptor) return t.fd == 2 ? "標準エラー出力" : "標準出力";
  return "ファイル" + store::shown_path(path);
}

// Whether the folder `dir` is the folder `of` or lies inside it, links
// followed.
bool within(const std::string& dir, const std::string& of) {
  platform::Fs& fs = platform::fs();
  struct stat a, b;
  // A folder that cannot be looked up counts as not inside, which is also the answer while no
  // folder of safety copies exists.
  if (!fs.stat(dir, a) || !fs.stat(of, b)) return false;
  if (platform::same_file(a, b)) return true;
  std::string real_dir, real_of;
  const bool dir_found = fs.realpath(dir, real_dir).is_ok();
  const bool of_found = fs.realpath(of, real_of).is_ok();
  // The added slash keeps siblings apart: /d/backup/old lies in /d/backup, /d/backup2 does not.
  return dir_found && of_found && real_dir.starts_with(real_of + "/");
}

// Whether the regular file `st` is one of the files in the folder `dir`.
bool one_of(const struct stat& st, const std::string& dir) {
  platform::Fs& fs = platform::fs();
  std::vector<std::string> names;
  if (!fs.list(dir, names)) return false;
  for (const std::string& name : names) {
    struct stat here;
    if (fs.stat(dir + "/" + name, here) && platform::same_file(here, st)) return true;
  }
  return false;
}

}  // namespace

platform::Status prepare_output(const std::string& path, const store::HeldData& held,
                                platform::OutputTarget& t) {
  using platform::OutputKind;
  const std::string shown = store::shown_path(path);
  if (platform::Status e = platform::examine_output(path, t); !e)
    return platform::Status::sys(e.err(), "書き出し先" + shown + "を調べられません");
  auto refuse = [&](const std::string& what) {
    return platform::Status::of(platform::Fault::refused, 0,
                                "書き出し先" + shown + what + "。何も書き出していません");
  };
  switch (t.kind) {
    case OutputKind::folder:
      return refuse("はフォルダです");
    case OutputKind::socket:
      return refuse("はソケットです");
    case OutputKind::block_device:
      return refuse("はブロックデバイスです");
    case OutputKind::other:
      return refuse("は書き出せる種類のファイルではありません");
    default:
      break;
  }
  struct stat data;
  // An absent target has no file to compare, and held.file may be null, so both are tested first;
  // stat() fills `data` before same_file() reads it.
  if (t.kind != OutputKind::absent && held.file && held.file->handle().stat(data) &&
      platform::same_file(t.st, data))
    return refuse("はデータファイルです");
  // The safety copies are what the player falls back on: no output lands
  // among them, whatever it is called.
  const std::string copies = store::backup_dir(held.path);
  // A descriptor comes without a folder to test, so a regular file behind it, as with redirected
  // output, is looked for among the copies themselves; a pipe or a terminal is not. For a path the
  // folder decides, which also covers a file that does not exist yet.
  const bool in_copies = t.kind == OutputKind::descriptor
                             ? S_ISREG(t.st.st_mode) && one_of(t.st, copies)
                             : within(platform::dir_of(t.path), copies);
  if (in_copies) return refuse("は安全コピーのフォルダ" + store::shown_path(copies) + "の中です");
  return platform::Status::ok();
}

platform::Status write_output(const std::string& path, const platform::OutputTarget& t,
                              std::string_view content) {
  if (platform::Status e = platform::write_output(t, content); !e)
    return platform::Status::sys(e.err(), shown_target(path, t) + "に書き出せません");
  return platform::Status::ok();
}

bool csv_on_stdout(const platform::OutputTarget& t) {
  return t.kind == platform::OutputKind::descriptor && t.fd == 1;
}

}  // namespace lumi_data
