/*
 * Registers the backup subcommand, whose callback only reports a failure.
 */
#include "lumi_data/commands.h"

namespace lumi_data {

void add_backup(CLI::App& app, Context& ctx) {
  CLI::App* sub = app.add_subcommand("backup", "");
  sub->callback([&ctx] { ctx.fail("未実装です"); });
}

}  // namespace lumi_data
