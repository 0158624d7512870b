/*
 * Turns --help or --version into text for the caller to print in place of a run. The arguments
 * alone pick the text; the help then fills one format string with the version and with file names
 * derived from the program's path, so what it lists follows the paths the store uses. With an
 * empty path the default names stand in.
 */
#include "shell/usage.h"

#include <cstring>

#include "platform/encoding.h"
#include "platform/text.h"
#include "store/backup.h"
#include "store/program_files.h"

#ifndef LUMI_VERSION
#define LUMI_VERSION "unknown"
#endif

namespace shell {

namespace {

// With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path comes back.
std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string help(const std::string& program_path) {
  std::string folder = "プログラムファイルと同じフォルダ";
  std::string data = "LUMI.DAT", first = "LUMI.000", last = "LUMI.065", all = "LUMI.ALL";
  std::string backup = "backup";
  if (!program_path.empty()) {
    const store::ProgramFiles files(program_path);
    folder +=
        "（" +
        platform::console_to_cp932_lossy(program_path.substr(0, program_path.rfind('/') + 1)) +
        "）";
    data = base_name(files.data());
    first = base_name(files.machine_report(0));
    last = base_name(files.machine_report(65));
    all = base_name(files.all_report());
    backup = base_name(store::backup_dir(files.data()));
  }
  // The arguments must keep the order of the %s marks. The joined temporaries live until the call
  // returns, so their c_str() pointers hold.
  return platform::format(
      "lumi %s - パチンコ予想ソフト\n"
      "台ごとの大当り確率（1/N の N）を日ごとに記録し、参照し、予想します（66台まで、\n"
      "1995/01/01～2099/12/31）。メニューと質問にキーボードで答えて使います。\n"
      "\n"
      "使い方: lumi [/L]\n"
      "  /L         プリンタに出力するレポートごとに、終わりで改ページする\n"
      "  --help     この説明を表示して終了する\n"
      "  --version  版を表示して終了する\n"
      "\n"
      "ファイルは%sにあります:\n"
      "  %-20s データファイル（最初の起動で作られます）\n"
      "  %-20s 台ごとのレポートファイル（データ参照・予想のファイル出力）\n"
      "  %-20s 全台予想のレポートファイル\n"
      "  %-20s データファイルの安全コピー\n"
      "\n"
      "データの CSV への書き出しと取り込み、安全コピーの一覧と復元、予想の成績は\n"
      "同じフォルダの lumi-data で行います（lumi-data --help）。\n",
      LUMI_VERSION, folder.c_str(), data.c_str(), (first + "～" + last).c_str(), all.c_str(),
      (backup + "/").c_str());
}

}  // namespace

std::optional<std::string> info_asked(int argc, char** argv, const std::string& program_path) {
  for (int i = 1; i < argc; ++i) {
    // The match is exact and starts after the program's own name; other arguments are passed over.
    if (strcmp(argv[i], "--help") == 0) return help(program_path);
    if (strcmp(argv[i], "--version") == 0) return std::string("lumi ") + LUMI_VERSION + "\n";
  }
  return std::nullopt;
}

}  // namespace shell
