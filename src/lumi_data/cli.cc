#include "lumi_data/cli.h"

#include <signal.h>

#include <optional>
#include <sstream>
#include <string_view>

#include "lumi_data/cli_messages.h"
#include "lumi_data/commands/commands.h"
#include "platform/encoding.h"
#include "platform/progpath.h"
#include "platform/stdfds.h"

namespace lumi_data {

int run(int argc, char** argv) {
  // A closed descriptor must never become the data file; without /dev/null
  // to fill it there is nowhere safe to say why.
  if (!platform::fill_standard_descriptors()) return 1;
  platform::init_locale();
  platform::speak_japanese_errors();
  // A file size limit makes a write fail (and be reported) instead of
  // killing the program half way.
  signal(SIGXFSZ, SIG_IGN);

  Context ctx;
  std::optional<std::string> program = platform::program_path(argc > 0 ? argv[0] : nullptr);
  if (program) {
    ctx.program = *program;
  } else {
    // Without its own place the program cannot know which LUMI.DAT is meant;
    // only a file named with --file may then be used.
    bool named = false;
    for (int i = 1; i < argc; ++i)
      if (std::string_view(argv[i]) == "--file" || std::string_view(argv[i]).starts_with("--file="))
        named = true;
    if (!named) {
      err("このプログラムのファイルの場所が分からないため、データファイルが決まりません"
          "（--file で指定して下さい）\n");
      return kFailed;
    }
  }

  CLI::App app("lumi のデータファイルの書き出し、読み込み、安全コピー、点検", "lumi-data");
  // Set before the commands are added, which take them over.
  app.option_defaults()->group("オプション");
  app.set_help_flag("-h,--help", "この説明を表示して終わります")->group("オプション");
  app.get_formatter()->label("Usage", "使い方");
  app.get_formatter()->label("REQUIRED", "（必須）");
  app.get_formatter()->label("Positionals", "引数");
  app.get_formatter()->label("OPTIONS", "オプション");
  app.get_formatter()->label("SUBCOMMAND", "コマンド");
  app.get_formatter()->label("Excludes", "併用不可");
  app.get_formatter()->label("Needs", "必要");
  app.failure_message([](const CLI::App* parsed, const CLI::Error& e) {
    return "コマンドラインが正しくありません: " + japanese_parse_error(e, parsed->remaining()) +
           "\n説明は lumi-data --help（コマンドごとに lumi-data コマンド --help）\n";
  });
  app.add_option("--file", ctx.file,
                 "データファイル（既定: このプログラムと同じフォルダの LUMI.DAT）")
      ->type_name("PATH");
  app.require_subcommand(1);
  app.fallthrough();
  for (AddCommand add : all_commands) add(app, ctx);
  for (CLI::App* sub : app.get_subcommands({})) {
    sub->group("コマンド");
    if (CLI::Option* help = sub->get_help_ptr()) help->group("オプション");
  }

  try {
    app.parse(argc, argv);
  } catch (const std::bad_alloc&) {
    err("メモリが足りません\n");
    return kFailed;
  } catch (const CLI::ParseError& e) {
    // CLI11 writes help and its own messages to streams: they are taken
    // here and converted like every other text.
    std::ostringstream o, er;
    int code = app.exit(e, o, er);
    out(o.str());
    err(er.str());
    return code == 0 ? kOk : kUsage;
  }
  return ctx.status;
}

}  // namespace lumi_data
