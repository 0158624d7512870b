#include "lumi_data/output.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/file.h"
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
  struct stat a, b;
  if (::stat(dir.c_str(), &a) != 0 || ::stat(of.c_str(), &b) != 0) return false;
  if (platform::same_file(a, b)) return true;
  std::unique_ptr<char, decltype(&free)> real_dir(realpath(dir.c_str(), nullptr), &free);
  std::unique_ptr<char, decltype(&free)> real_of(realpath(of.c_str(), nullptr), &free);
  return real_dir && real_of &&
         std::string(real_dir.get()).starts_with(std::string(real_of.get()) + "/");
}

// Whether the regular file `st` is one of the files in the folder `dir`.
bool one_of(const struct stat& st, const std::string& dir) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    struct stat here;
    if (::stat(e.path().c_str(), &here) == 0 && platform::same_file(here, st)) return true;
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
  if (t.kind != OutputKind::absent && held.file && held.file->handle().stat(data) &&
      platform::same_file(t.st, data))
    return refuse("はデータファイルです");
  // The safety copies are what the player falls back on: no output lands
  // among them, whatever it is called.
  const std::string copies = store::backup_dir(held.path);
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
