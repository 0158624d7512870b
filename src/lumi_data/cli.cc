#include "lumi_data/cli.h"

#include <signal.h>

#include <sstream>

#include "lumi_data/commands.h"
#include "platform/encoding.h"
#include "platform/progpath.h"
#include "platform/std_fds.h"

namespace lumi_data {

int run(int argc, char** argv) {
  platform::open_std_fds();
  platform::init_locale();
  // A file size limit makes a write fail (and be reported) instead of
  // killing the program half way.
  signal(SIGXFSZ, SIG_IGN);

  Context ctx;
  ctx.program = platform::program_path(argc > 0 ? argv[0] : nullptr);

  CLI::App app("lumi のデータファイルの書き出し、読み込み、安全コピー、点検", "lumi-data");
  app.add_option("--file", ctx.file,
                 "データファイル（既定: このプログラムと同じフォルダの LUMI.DAT）")
      ->type_name("PATH");
  app.require_subcommand(1);
  app.fallthrough();
  for (AddCommand add : all_commands) add(app, ctx);

  try {
    app.parse(argc, argv);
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
